/*
 * Wraps a Windows device context for drawing in frame coordinates: every shape and text call adds
 * the surface's offset, and the pen, brush and font it selects are its own, made through GdiLedger
 * and swapped in by adopt. The constructor remembers the context's original brush, pen and font
 * and the window's screen origin, then applies the current colours and pen pattern. The destructor
 * puts the originals back before deleting its own objects. Mouse state comes from the system's
 * asynchronous key state and cursor position, converted to window pixels.
 */
#include "DrawSurface.h"

#include "Conversions.h"
#include "GdiLedger.h"

#include <cstring>
#include <initializer_list>

namespace {

// Pairs a virtual key with the bit that buttonState sets while that key is down.
struct KeyBit {
    int virtualKey;
    std::int32_t bit;
};

constexpr KeyBit ButtonKeys[] = {
    {VK_LBUTTON, ButtonLeft}, {VK_MBUTTON, ButtonMiddle}, {VK_RBUTTON, ButtonRight},
    {VK_SHIFT, ModShift},     {VK_CONTROL, ModControl},   {VK_MENU, ModAlt},
};

// Text is one line, centred vertically in its rectangle, and '&' prints as itself instead of
// marking a mnemonic.
constexpr UINT TextFlags = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

} // namespace

DrawSurface::DrawSurface(EditorFrame* owner, NativeContext dc, NativeWindow window)
    : dc(dc), window(window), owner(owner) {
    if (dc) {
        savedBrush = GetCurrentObject(dc, OBJ_BRUSH);
        savedPen = GetCurrentObject(dc, OBJ_PEN);
        savedFont = GetCurrentObject(dc, OBJ_FONT);
        SetBkMode(dc, TRANSPARENT);
    }
    RECT area;
    if (window && GetWindowRect(window, &area)) windowOrigin = {area.left, area.top};
    // Without a context there is nothing to select into; the window origin taken above still lets
    // pointerPosition work.
    if (!dc) return;
    setStrokeColor(strokeColor);
    setPenPattern(penPattern);
    setPaintColor(paintColor);
    setTextColor(textColor);
}

DrawSurface::~DrawSurface() {
    // The context goes back to its own objects before ours are deleted: an object still selected
    // into a context must not be deleted.
    for (HGDIOBJ saved : {savedBrush, savedPen, savedFont})
        if (saved) SelectObject(dc, saved);
    for (HGDIOBJ own : {pen, brush, font})
        GdiLedger::deleteObject(own);
}

// Takes over a newly created object. When creation fails or the context refuses it, the old object
// stays selected and owned. Otherwise the old one is deleted only after the new one has replaced
// it in the context, so it is never deleted while selected.
void DrawSurface::adopt(HGDIOBJ& own, HGDIOBJ created) {
    if (!GdiLedger::made(created)) return;
    if (!SelectObject(dc, created)) {
        GdiLedger::deleteObject(created);
        return;
    }
    GdiLedger::deleteObject(own);
    own = created;
}

POINT DrawSurface::translated(const Point& p) const { return {p.h + offset.h, p.v + offset.v}; }

RECT DrawSurface::translated(const Rect& r) const {
    return {r.left + offset.h, r.top + offset.v, r.right + offset.h, r.bottom + offset.v};
}

void DrawSurface::movePenTo(const Point& p) {
    POINT at = translated(p);
    MoveToEx(dc, at.x, at.y, nullptr);
}

void DrawSurface::drawLineTo(const Point& p) {
    POINT at = translated(p);
    LineTo(dc, at.x, at.y);
}

void DrawSurface::fillRectangle(const Rect& r) {
    // The left and top edges are skipped, and FillRect leaves out the right and bottom edges
    // itself, so {0,0,10,10} fills pixels 1 to 9 in both directions.
    RECT inside = translated(Rect{r.left + 1, r.top + 1, r.right, r.bottom});
    FillRect(dc, &inside, static_cast<HBRUSH>(brush));
}

void DrawSurface::rebuildPen() {
    // Only PenDotted gives a dotted pen; every other pattern draws solid. LOGPEN reads the width
    // from the point's x.
    const UINT style = penPattern == PenDotted ? PS_DOT : PS_SOLID;
    LOGPEN description{style, {penWidth, penWidth}, colorValue(strokeColor)};
    adopt(pen, CreatePenIndirect(&description));
}

void DrawSurface::setPaintColor(Color c) {
    paintColor = c;
    // The background colour is also what opaque text fills behind its glyphs once drawText turns
    // the opaque mode on.
    SetBkColor(dc, colorValue(c));
    LOGBRUSH description{BS_SOLID, colorValue(c), 0};
    adopt(brush, CreateBrushIndirect(&description));
}

void DrawSurface::setTextColor(Color c) {
    textColor = c;
    SetTextColor(dc, colorValue(c));
}

void DrawSurface::applyFont(std::int32_t style) {
    LOGFONTA description{};
    description.lfHeight = -fontSize; // the character height, without internal leading
    description.lfWeight = (style & StyleBold) ? FW_BOLD : FW_NORMAL;
    description.lfItalic = (style & StyleItalic) ? 1 : 0;
    description.lfUnderline = (style & StyleUnderline) ? 1 : 0;
    copyText(description.lfFaceName, LF_FACESIZE, fontFace(fontId).face);
    description.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    // The symbol font is marked decorative, which drops the variable-pitch and Swiss bits. The
    // bold title font is bold whatever the style asks.
    if (fontId == FontSymbols)
        description.lfPitchAndFamily = FF_DECORATIVE;
    else if (fontId == FontBoldTitle)
        description.lfWeight = FW_BOLD;
    description.lfCharSet = ANSI_CHARSET;
    description.lfOutPrecision = OUT_STRING_PRECIS;
    description.lfClipPrecision = CLIP_STROKE_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    adopt(font, CreateFontIndirectA(&description));
}

void DrawSurface::drawText(const char* text, const Rect& r, bool opaque, std::int32_t align) {
    RECT area = translated(r);
    UINT flags = TextFlags;
    // Any align value other than centre or right is left-aligned and moves one pixel in from the
    // left edge.
    if (align == AlignCenter)
        flags |= DT_CENTER;
    else if (align == AlignRight)
        flags |= DT_RIGHT;
    else
        area.left += 1;
    // Opaque text fills its cell with the paint colour. The mode goes back to transparent
    // afterwards, the state the constructor set.
    SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
    DrawTextA(dc, text, int(std::strlen(text)), &area, flags);
    SetBkMode(dc, TRANSPARENT);
}

std::int32_t DrawSurface::textWidth(const char* text) {
    SIZE extent{0, 0};
    // Measures with whichever font is selected in the context at this moment.
    GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &extent);
    return extent.cx;
}

std::int32_t DrawSurface::buttonState() {
    std::int32_t state = 0;
    for (const KeyBit& key : ButtonKeys)
        if (GetAsyncKeyState(key.virtualKey) & 0x8000) state |= key.bit;
    return state;
}

Point& DrawSurface::pointerPosition(Point& out) {
    POINT screen{0, 0};
    GetCursorPos(&screen);
    // The origin is the window's screen position taken when the surface was made, not read again
    // here.
    out = {screen.x - windowOrigin.h, screen.y - windowOrigin.v};
    return out;
}
