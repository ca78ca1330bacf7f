#include "TextEditField.h"

#include "EditorFrame.h"

#include <X11/keysym.h>

#include <cstring>

namespace {

constexpr std::uint32_t SystemDoubleClickTime = 400; // milliseconds, as X11 toolkits use

} // namespace

std::uint32_t TextEditField::systemDoubleClickTime() { return SystemDoubleClickTime; }

// An open entry means the frame still exists: the frame ends it before it lets go of its views.
TextEditField::~TextEditField() {
    if (!entryOpen) return;
    closeEntry();
    if (frame->getFocusView() == this) frame->setFocusView(nullptr);
}

// The entry starts with the whole text selected, as the Windows edit window does.
void TextEditField::enterFocus(DrawSurface* s) {
    if (!frame || !frame->getWindow() || !s) return;
    std::memcpy(entryText, text, TextCapacity);
    entryCaret = std::strlen(entryText);
    entryAllSelected = true;
    entryOpen = true;
    frame->takeKeyboardFocus();
    drawEntry(s);
}

void TextEditField::leaveFocus(DrawSurface* s) {
    if (!entryOpen || !frame || frame->getFocusView() != this) return;
    frame->setFocusView(nullptr); // calls made while the entry goes return above
    char before[TextCapacity];
    std::memcpy(before, text, TextCapacity);
    std::memcpy(text, entryText, TextCapacity);
    closeEntry();
    finishEntry(s, before);
}

void TextEditField::closeEntry() {
    entryOpen = false;
    entryAllSelected = false;
}

void TextEditField::entryFocusLost() { endEntry(); }

// Return ends the entry and Escape ends it with the text it started with. Editing keys move
// the caret; a typed character replaces the selection, or goes in at the caret while the text
// is below the field's length limit.
void TextEditField::entryKey(unsigned long keySymbol, const char* typed) {
    if (!entryOpen) return;
    const std::size_t length = std::strlen(entryText);
    switch (keySymbol) {
    case XK_Return:
    case XK_KP_Enter: endEntry(); return;
    case XK_Escape:
        std::memcpy(entryText, text, TextCapacity);
        endEntry();
        return;
    case XK_BackSpace:
    case XK_Delete:
        if (entryAllSelected) {
            entryText[0] = '\0';
            entryCaret = 0;
        } else if (keySymbol == XK_BackSpace ? entryCaret > 0 : entryCaret < length) {
            const std::size_t at = keySymbol == XK_BackSpace ? --entryCaret : entryCaret;
            std::memmove(entryText + at, entryText + at + 1, length - at);
        }
        break;
    case XK_Left:
        if (entryCaret > 0 && !entryAllSelected) --entryCaret;
        if (entryAllSelected) entryCaret = 0;
        break;
    case XK_Right:
        if (entryCaret < length) ++entryCaret;
        break;
    case XK_Home: entryCaret = 0; break;
    case XK_End: entryCaret = length; break;
    default: {
        const auto character = static_cast<unsigned char>(typed[0]);
        if (character < 0x20 || character == 0x7F || typed[1] != '\0') return;
        if (entryAllSelected) {
            entryText[0] = '\0';
            entryCaret = 0;
        }
        const std::size_t now = std::strlen(entryText);
        if (now >= TextCapacity - 1) break;
        std::memmove(entryText + entryCaret + 1, entryText + entryCaret, now - entryCaret + 1);
        entryText[entryCaret++] = char(character);
    }
    }
    entryAllSelected = false;
    frame->drawNow([this](DrawSurface& surface) { drawEntry(&surface); });
}

// The entry covers the field and one more pixel right and below, as the edit window does: its
// box colour, the text in the label colour and font, the selection inverted, a one-pixel caret.
void TextEditField::drawEntry(DrawSurface* s) {
    const Rect box{bounds.left - 1, bounds.top - 1, bounds.right + 1, bounds.bottom + 1};
    s->setPaintColor(entryBackgroundColor());
    s->fillRectangle(box);
    s->selectFont(fontId, 0, 0);
    const Color textColour = entryTextColor();
    const Color background = entryBackgroundColor();
    if (entryAllSelected && entryText[0]) {
        s->setPaintColor({std::uint8_t(255 - background.red), std::uint8_t(255 - background.green),
                          std::uint8_t(255 - background.blue), 0});
        s->setTextColor({std::uint8_t(255 - textColour.red), std::uint8_t(255 - textColour.green),
                         std::uint8_t(255 - textColour.blue), 0});
        s->drawText(entryText, bounds, true, alignment);
        return;
    }
    s->setTextColor(textColour);
    s->drawText(entryText, bounds, false, alignment);
    char before[TextCapacity];
    std::memcpy(before, entryText, entryCaret);
    before[entryCaret] = '\0';
    const std::int32_t whole = s->textWidth(entryText);
    std::int32_t x = bounds.left + 1;
    if (alignment == AlignCenter)
        x = bounds.left + (bounds.width() - whole) / 2;
    else if (alignment == AlignRight)
        x = bounds.right - whole;
    x += s->textWidth(before);
    s->setPenWidth(1);
    s->setStrokeColor(textColour);
    s->movePenTo({x, bounds.top + 1});
    s->drawLineTo({x, bounds.bottom - 1});
}
