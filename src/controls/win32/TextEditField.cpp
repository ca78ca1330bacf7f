#include "TextEditField.h"

#include "Conversions.h"
#include "EditorFrame.h"
#include "GdiLedger.h"
#include "ModuleHandle.h"

#include <cstdio>
#include <cstring>

namespace {

// The edit window's own procedure, which the entry procedure hands every message on to. One
// variable serves the whole process: only one entry is open at a time, and every edit window
// has the same class procedure.
WNDPROC previousEntryProcedure = nullptr;

DWORD alignmentStyle(std::int32_t alignment) {
    if (alignment == AlignLeft) return ES_LEFT;
    if (alignment == AlignRight) return ES_RIGHT;
    return ES_CENTER;
}

} // namespace

// An open edit window means the frame's window, its parent, still exists, and with it the frame.
TextEditField::~TextEditField() {
    if (!entryWindow) return;
    SetWindowLongPtrA(entryWindow, GWLP_USERDATA, 0); // its last messages find no field
    closeEntryWindow();
    if (frame->getFocusView() == this) frame->setFocusView(nullptr);
}

void TextEditField::enterFocus(DrawSurface* s) {
    if (!frame || !frame->getWindow()) return;
    entryWindow = createEntryWindow(s);
    if (!entryWindow) return; // the next press on the frame ends the entry
    entryFont = createEntryFont();
    SendMessageA(entryWindow, WM_SETFONT, WPARAM(entryFont), TRUE);
    releaseEntryBrush(); // the frame makes a new one when the window first asks for colours
    SetWindowLongPtrA(entryWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SendMessageA(entryWindow, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    // No more than the field keeps, so nothing typed is lost silently.
    SendMessageA(entryWindow, EM_LIMITTEXT, TextCapacity - 1, 0);
    SendMessageA(entryWindow, EM_SETSEL, 0, -1);
    SetFocus(entryWindow);
    previousEntryProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(entryWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entryProcedure)));
}

HWND TextEditField::createEntryWindow(DrawSurface* s) {
    Point origin = s ? s->getOffset() : Point{};
    return CreateWindowExA(
        0, "EDIT", text, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | alignmentStyle(alignment),
        bounds.left + origin.h, bounds.top + origin.v, bounds.width() + 1, bounds.height() + 1,
        frame->getWindow(), nullptr, static_cast<HINSTANCE>(moduleHandle), nullptr);
}

HFONT TextEditField::createEntryFont() {
    const FontFace& font = DrawSurface::fontFace(fontId);
    LOGFONTA description{};
    description.lfHeight = -font.height;
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = ANSI_CHARSET;
    description.lfOutPrecision = OUT_STRING_PRECIS;
    description.lfClipPrecision = CLIP_STROKE_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    description.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    ::copyText(description.lfFaceName, LF_FACESIZE, font.face);
    return GdiLedger::made(CreateFontIndirectA(&description));
}

void TextEditField::leaveFocus(DrawSurface* s) {
    if (!entryWindow || !frame || frame->getFocusView() != this) return;
    frame->setFocusView(nullptr); // calls made while the window goes return above
    char before[TextCapacity];
    std::memcpy(before, text, TextCapacity);
    GetWindowTextA(entryWindow, text, TextCapacity);
    closeEntryWindow();
    finishEntry(s, before);
}

void TextEditField::closeEntryWindow() {
    HWND window = entryWindow;
    entryWindow = nullptr;
    DestroyWindow(window);
    freeEntryObjects();
}

void TextEditField::releaseEntryBrush() {
    GdiLedger::deleteObject(entryBrush);
    entryBrush = nullptr;
}

// Only once the window is gone: it draws with both.
void TextEditField::freeEntryObjects() {
    releaseEntryBrush();
    GdiLedger::deleteObject(entryFont);
    entryFont = nullptr;
}

void TextEditField::cancelEntry() {
    SetWindowTextA(entryWindow, text);
    endEntry();
}

void TextEditField::entryWindowGone(HWND window) {
    if (window != entryWindow) return;
    entryWindow = nullptr;
    freeEntryObjects();
    if (frame->getFocusView() == this) frame->setFocusView(nullptr);
}

TextEditField* TextEditField::fieldOf(HWND window) {
    return reinterpret_cast<TextEditField*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT CALLBACK TextEditField::entryProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    const WNDPROC previous = previousEntryProcedure;
    TextEditField* field = fieldOf(window);
    switch (message) {
    case WM_KEYDOWN:
        if (field && wParam == VK_RETURN) field->endEntry();
        if (field && wParam == VK_ESCAPE) field->cancelEntry();
        break;
    case WM_KILLFOCUS:
        if (field) field->endEntry();
        break;
    case WM_NCDESTROY:
        // The last message, also when the host destroys the editor's windows around an open
        // entry: the window gets its own procedure back and the field forgets it.
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        if (field) field->entryWindowGone(window);
        break;
    }
    if (!IsWindow(window)) return 0; // this very message ended the entry and the window
    return CallWindowProcA(previous, window, message, wParam, lParam);
}

std::uint32_t TextEditField::systemDoubleClickTime() { return GetDoubleClickTime(); }
