/*
 * Holds the part of the text edit field shared by both window systems: the text, how it is shown,
 * when a click opens the entry and what follows once the entry closes. onMouseDown gives the
 * frame's focus to the field and calls enterFocus, written per window system. endEntry calls
 * leaveFocus, which passes the text held before the entry to finishEntry to compare, report and
 * repaint. As in ValueDisplay, the formatter with data wins over the plain one.
 */
#include "TextEditField.h"

#include "Conversions.h"
#include "EditorFrame.h"
#include "ToolkitEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Some systems allow double clicks so quick that nobody makes them on purpose.
constexpr std::uint32_t ShortestDoubleClickTime = 250; // milliseconds

} // namespace

// The double-click time is never below 250 ms: a system value of 100 becomes 250.
TextEditField::TextEditField(const Rect& bounds, ControlListener* listener, std::int32_t tag,
                             const char* initialText, Bitmap* background, std::int32_t style)
    : ValueDisplay(bounds, background, style),
      doubleClickTime(std::max(systemDoubleClickTime(), ShortestDoubleClickTime)) {
    this->listener = listener;
    this->tag = tag;
    if (initialText) ::copyText(text, TextCapacity, initialText);
}

void TextEditField::setText(const char* newText) {
    // The comparison stops at the TextCapacity - 1 characters the field keeps, so a longer text
    // whose kept part already matches changes nothing.
    if (!newText || std::strncmp(text, newText, TextCapacity - 1) == 0) return;
    ::copyText(text, TextCapacity, newText);
    setNeedsRedraw(true);
}

void TextEditField::copyText(char* out) {
    if (out) std::memcpy(out, text, TextCapacity);
}

void TextEditField::setTextFormatterWithData(TextFormatterWithData f, void* data) {
    textFormatterWithData = f;
    formatterData = data;
}

void TextEditField::displayText(char* out) {
    if (textFormatterWithData)
        textFormatterWithData(text, out, formatterData);
    else if (textFormatter)
        textFormatter(text, out);
    else
        std::snprintf(out, TextCapacity, "%s", text);
}

void TextEditField::onMouseDown(DrawSurface* s, Point&) {
    if (!acceptsMouse() || !(s->buttonState() & ButtonLeft)) return;
    // A click on the field while it is being edited is left to the entry.
    if (!frame || frame->getFocusView() == this) return;
    if ((getBoxStyle() & StyleDoubleClickEdit) && !isDoubleClick()) return;
    frame->setFocusView(this);
    enterFocus(s);
}

bool TextEditField::isDoubleClick() {
    ToolkitEditor* editor = frame ? frame->getEditor() : nullptr;
    if (!editor) return true;
    const std::uint32_t now = editor->tickCount();
    // The difference stays right across the tick count's wrap.
    if (lastClickTime && now - *lastClickTime < doubleClickTime) {
        lastClickTime.reset(); // a third click starts a new pair
        return true;
    }
    lastClickTime = now;
    return false;
}

void TextEditField::endEntry() {
    // leaveFocus returns early when there is no entry or the field has lost the focus; the next
    // line then clears a focus left with the field.
    leaveFocus(nullptr);
    if (frame && frame->getFocusView() == this) frame->setFocusView(nullptr);
}

void TextEditField::finishEntry(DrawSurface* s, const char* before) {
    const bool changed = std::strcmp(before, text) != 0;
    auto finish = [&](DrawSurface& surface) {
        if (changed) listener->controlChanged(&surface, this);
        // The repaint shows the new text even when the listener hears nothing.
        paint(&surface);
    };
    if (s)
        finish(*s);
    else
        frame->drawNow(finish); // nothing to draw on, or report to, once the editor is gone
}
