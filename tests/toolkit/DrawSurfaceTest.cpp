/*
 * Tests DrawSurface on Windows GDI. Each test draws through a surface onto a PixelCanvas's device
 * context, then checks the pixels or the GDI objects left selected in that context. The tests
 * cover a new surface's default colours, drawing under an offset, text placement against
 * DrawTextA's own, font and pen tables read back from the context, the return of the context's
 * original objects, and the pointer and button state read from real input.
 */
#include "DrawSurface.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// None of these colours is white or black, the colours a new surface uses, so a drawn pixel can
// never be mistaken for the background.
constexpr Color Grey{90, 90, 90, 0};
constexpr Color Blue{0, 0, 255, 0};
constexpr Color Green{0, 200, 0, 0};

// The zeroed result means a failing GetObjectA yields an all-zero description, which fails the
// comparisons.
LOGFONTA selectedFont(HDC dc) {
    LOGFONTA font{};
    GetObjectA(GetCurrentObject(dc, OBJ_FONT), sizeof font, &font);
    return font;
}

LOGPEN selectedPen(HDC dc) {
    LOGPEN pen{};
    GetObjectA(GetCurrentObject(dc, OBJ_PEN), sizeof pen, &pen);
    return pen;
}

} // namespace

TEST(DrawSurface, NewSurfaceDrawsWhiteLinesFillsBlackAndWritesWhite) {
    PixelCanvas canvas(80, 30, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    surface.movePenTo({2, 2});
    surface.drawLineTo({20, 2});
    surface.fillRectangle({30, 2, 40, 12});
    surface.selectFont(FontHuge);
    surface.drawText("WWW", {0, 12, 80, 30});

    // The line from (2, 2) to (20, 2) lights columns 2 to 19 of row 2, which is 18 pixels.
    EXPECT_EQ(canvas.count(ColorWhite, 2, 2, 20, 3), 18);
    EXPECT_EQ(canvas.at(20, 2), Grey) << "the end pixel of a line is not drawn";
    // Only the 9 x 9 block starting one pixel in from the left and top edges is checked, the part
    // that StrokeAndFill counts as a rectangle's inside.
    EXPECT_EQ(canvas.count(ColorBlack, 31, 3, 40, 12), 9 * 9);
    EXPECT_GT(canvas.count(ColorWhite, 0, 12, 80, 30), 0);
}

class StrokeAndFill : public testing::TestWithParam<Point> {};

// The outline and the fill of one rectangle meet without a gap or an overlap, wherever the
// surface's offset moves them.
TEST_P(StrokeAndFill, FillCoversExactlyTheInsideOfTheOutline) {
    const Point offset = GetParam();
    PixelCanvas canvas(40, 40, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    surface.setOffset(offset);
    surface.setStrokeColor(ColorRed);
    surface.setPaintColor(Blue);
    const Rect r{5, 6, 20, 16};
    surface.strokeRect(r);
    surface.fillRectangle(r);

    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            // Each canvas pixel is mapped back into the surface's coordinates. With offset (3, 4),
            // pixel (9, 11) becomes (6, 7), strictly inside r, so it must be Blue.
            const int h = x - offset.h, v = y - offset.v;
            const bool inside = r.left < h && h < r.right && r.top < v && v < r.bottom;
            // The outline is whatever Rect::containsPoint accepts that is not strictly inside, so
            // this check follows that method's edge rules.
            const bool outline = r.containsPoint({h, v}) && !inside;
            const Color expected = outline ? ColorRed : inside ? Blue : Grey;
            ASSERT_EQ(canvas.at(x, y), expected) << "at " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, StrokeAndFill, testing::Values(Point{0, 0}, Point{3, 4}));

struct AlignmentCase {
    std::int32_t align;
    UINT systemFlags; // what DrawTextA is given for the same rectangle
    int shift;        // columns the toolkit's text lies right of that
};

class TextAlignment : public testing::TestWithParam<AlignmentCase> {};

// Left text starts one pixel right of the rectangle's left edge; centred and right-aligned text
// use the rectangle as it is. An unknown alignment draws left-aligned.
TEST_P(TextAlignment, PlacesTextAgainstTheRectangle) {
    // The black background makes the first non-black column the text's left edge. AlignLeft, and
    // the unknown value 9, must start one column later than DrawTextA's DT_LEFT.
    const AlignmentCase c = GetParam();
    const Rect r{10, 2, 90, 22};
    PixelCanvas toolkit(100, 24, ColorBlack);
    PixelCanvas system(100, 24, ColorBlack);
    DrawSurface drawn(nullptr, toolkit.dc(), nullptr);
    DrawSurface reference(nullptr, system.dc(), nullptr);
    drawn.selectFont(FontLarge);
    reference.selectFont(FontLarge);
    drawn.drawText("Hi", r, false, c.align);
    RECT area{r.left, r.top, r.right, r.bottom};
    // Both canvases are centred vertically on a single line, and only the horizontal start is
    // compared.
    DrawTextA(system.dc(), "Hi", 2, &area, c.systemFlags | DT_VCENTER | DT_SINGLELINE);

    // Without this guard, a reference that drew nothing would give -1, and the comparison would be
    // meaningless.
    ASSERT_NE(system.firstColumnNot(ColorBlack), -1);
    EXPECT_EQ(toolkit.firstColumnNot(ColorBlack), system.firstColumnNot(ColorBlack) + c.shift);
}

INSTANTIATE_TEST_SUITE_P(Alignments, TextAlignment,
                         testing::Values(AlignmentCase{AlignLeft, DT_LEFT, 1},
                                         AlignmentCase{AlignCenter, DT_CENTER, 0},
                                         AlignmentCase{AlignRight, DT_RIGHT, 0},
                                         AlignmentCase{9, DT_LEFT, 1}));

TEST(DrawSurface, OpaqueTextFillsItsCellWithThePaintColourThenTransparencyReturns) {
    PixelCanvas canvas(100, 40, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    surface.selectFont(FontMedium);
    surface.setPaintColor(Green);
    surface.drawText("ab", {0, 0, 50, 20}, true);
    // The background mode returns to TRANSPARENT after the opaque call. That is why the plain call
    // at 802 leaves no green.
    EXPECT_EQ(GetBkMode(canvas.dc()), TRANSPARENT);
    EXPECT_GT(canvas.count(Green, 0, 0, 50, 20), 0);

    surface.drawText("ab", {50, 20, 100, 40});
    EXPECT_EQ(canvas.count(Green, 50, 20, 100, 40), 0);
    // The white found there is the default text colour of a new surface.
    EXPECT_GT(canvas.count(ColorWhite, 50, 20, 100, 40), 0);
}

TEST(DrawSurface, EmptyTextDrawsNothingAndMeasuresZero) {
    PixelCanvas canvas(40, 20, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    // Even opaque and centred, an empty string paints no cell: all 800 pixels stay grey.
    surface.drawText("", {0, 0, 40, 20}, true, AlignCenter);
    EXPECT_EQ(canvas.count(Grey, 0, 0, 40, 20), 40 * 20);
    EXPECT_EQ(surface.textWidth(""), 0);
    surface.selectFont(FontMedium);
    EXPECT_GT(surface.textWidth("W"), 0);
    // Width grows exactly with the characters, so any fixed per-string overhead would fail this
    // check.
    EXPECT_EQ(surface.textWidth("WW"), 2 * surface.textWidth("W"));
}

// The first three fields are what selectFont is asked for. The rest are the expected description,
// plus the id and size that the surface reports.
struct FontCase {
    std::int32_t id, size, style;
    const char* face;
    std::int32_t fontId, height, weight;
    bool italic, underline;
    BYTE pitchAndFamily;
};

class FontTable : public testing::TestWithParam<FontCase> {};

// The description of the font the context holds afterwards, as Windows reports it.
TEST_P(FontTable, SelectsTheDescribedFont) {
    const FontCase c = GetParam();
    PixelCanvas canvas(4, 4, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    surface.selectFont(c.id, c.size, c.style);
    LOGFONTA font = selectedFont(canvas.dc());

    EXPECT_STREQ(font.lfFaceName, c.face);
    // GDI reads a negative lfHeight as the character height. The table holds the positive value,
    // which getFontSize also reports.
    EXPECT_EQ(font.lfHeight, -c.height);
    EXPECT_EQ(font.lfWeight, c.weight);
    EXPECT_EQ(font.lfItalic != 0, c.italic);
    EXPECT_EQ(font.lfUnderline != 0, c.underline);
    EXPECT_EQ(font.lfPitchAndFamily, c.pitchAndFamily);
    EXPECT_EQ(font.lfCharSet, ANSI_CHARSET);
    EXPECT_EQ(font.lfOutPrecision, OUT_STRING_PRECIS);
    EXPECT_EQ(font.lfClipPrecision, CLIP_STROKE_PRECIS);
    EXPECT_EQ(surface.getFontId(), c.fontId);
    EXPECT_EQ(surface.getFontSize(), c.height);
}

constexpr BYTE Swiss = VARIABLE_PITCH | FF_SWISS;

// FontBoldTitle, 8 and -1 all give the same 12-pixel bold Arial with id 0. A size of 0 keeps the
// font's own height, while 20 replaces it. Style bits add to the font's own settings, so Symbol
// becomes FW_BOLD with StyleBold.
INSTANTIATE_TEST_SUITE_P(
    Fonts, FontTable,
    testing::Values(
        FontCase{FontBoldTitle, 0, 0, "Arial", 0, 12, FW_BOLD, false, false, Swiss},
        FontCase{8, 0, 0, "Arial", 0, 12, FW_BOLD, false, false, Swiss},
        FontCase{-1, 0, 0, "Arial", 0, 12, FW_BOLD, false, false, Swiss},
        FontCase{FontMedium, 0, 0, "Arial", 3, 12, FW_NORMAL, false, false, Swiss},
        FontCase{FontMedium, 20, StyleItalic, "Arial", 3, 20, FW_NORMAL, true, false, Swiss},
        FontCase{FontHuge, 0, StyleBold | StyleUnderline, "Arial", 1, 18, FW_BOLD, false, true,
                 Swiss},
        FontCase{FontTiny, 0, 0, "Arial", 6, 9, FW_NORMAL, false, false, Swiss},
        FontCase{FontSymbols, 0, 0, "Symbol", 7, 13, FW_NORMAL, false, false, FF_DECORATIVE},
        FontCase{FontSymbols, 0, StyleBold, "Symbol", 7, 13, FW_BOLD, false, false,
                 FF_DECORATIVE}));

// The pattern and width are what the surface is asked for. The GDI style is what the selected pen
// must then report.
struct PenCase {
    std::int32_t pattern, width;
    UINT gdiStyle;
    bool dotted;
    int rows; // rows a horizontal line covers
};

class PenSettings : public testing::TestWithParam<PenCase> {};

TEST_P(PenSettings, BuildThePenThatDraws) {
    const PenCase c = GetParam();
    PixelCanvas canvas(60, 20, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    surface.setStrokeColor(Blue);
    surface.setPenPattern(c.pattern);
    surface.setPenWidth(c.width);
    surface.movePenTo({10, 10});
    surface.drawLineTo({50, 10});

    LOGPEN pen = selectedPen(canvas.dc());
    EXPECT_EQ(pen.lopnStyle, c.gdiStyle);
    EXPECT_EQ(pen.lopnWidth.x, c.width);
    EXPECT_EQ(pen.lopnColor, RGB(0, 0, 255));
    // Row 10, columns 10 to 49: the 40 pixels of the line without its end pixel.
    const int onMiddleRow = canvas.count(Blue, 10, 10, 50, 11);
    if (c.dotted) {
        EXPECT_GT(onMiddleRow, 0);
        EXPECT_LT(onMiddleRow, 40) << "a dotted line leaves gaps";
    } else {
        EXPECT_EQ(onMiddleRow, 40);
        // Column 20 is a vertical cut through the line, so a width-3 pen must light 3 of its rows.
        EXPECT_EQ(canvas.count(Blue, 20, 0, 21, 20), c.rows);
    }
}

// The unknown pattern 5 must build a plain solid pen.
INSTANTIATE_TEST_SUITE_P(Pens, PenSettings,
                         testing::Values(PenCase{PenSolid, 1, PS_SOLID, false, 1},
                                         PenCase{PenDotted, 1, PS_DOT, true, 1},
                                         PenCase{5, 1, PS_SOLID, false, 1},
                                         PenCase{PenSolid, 3, PS_SOLID, false, 3}));

// The context gets its own objects back before the surface deletes the ones it made.
TEST(DrawSurface, GivesTheContextItsObjectsBackAndDeletesItsOwn) {
    PixelCanvas canvas(4, 4, Grey);
    // These are recorded before any surface touches the context, so they are the context's own
    // objects.
    HGDIOBJ originalPen = GetCurrentObject(canvas.dc(), OBJ_PEN);
    HGDIOBJ originalBrush = GetCurrentObject(canvas.dc(), OBJ_BRUSH);
    HGDIOBJ originalFont = GetCurrentObject(canvas.dc(), OBJ_FONT);
    HGDIOBJ ownPen, ownBrush, ownFont;
    {
        DrawSurface surface(nullptr, canvas.dc(), nullptr);
        surface.selectFont(FontSmall);
        surface.setPenWidth(2);
        surface.setPaintColor(Blue);
        // Choosing a font, a pen width and a paint colour made the surface select objects it built
        // itself.
        ownPen = GetCurrentObject(canvas.dc(), OBJ_PEN);
        ownBrush = GetCurrentObject(canvas.dc(), OBJ_BRUSH);
        ownFont = GetCurrentObject(canvas.dc(), OBJ_FONT);
        EXPECT_NE(ownPen, originalPen);
        EXPECT_NE(ownBrush, originalBrush);
        EXPECT_NE(ownFont, originalFont);
    }
    // The surface was destroyed at the closing brace, so the originals must be back in the context
    // by now.
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PEN), originalPen);
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_BRUSH), originalBrush);
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_FONT), originalFont);
    // GetObjectType returns 0 for a handle that no longer names a GDI object.
    EXPECT_EQ(GetObjectType(ownPen), 0u);
    EXPECT_EQ(GetObjectType(ownBrush), 0u);
    EXPECT_EQ(GetObjectType(ownFont), 0u);
}

TEST(DrawSurface, PointerPositionIsRelativeToTheWindowOrOnTheScreenWithout) {
    HostWindow host;
    RECT area;
    GetWindowRect(host.handle(), &area);
    // The cursor is placed 37 and 21 pixels in from the corner that GetWindowRect reports.
    SetCursorPos(area.left + 37, area.top + 21);
    PixelCanvas canvas(4, 4, Grey);
    DrawSurface inWindow(nullptr, canvas.dc(), host.handle());
    DrawSurface onScreen(nullptr, canvas.dc(), nullptr);
    Point where;

    // pointerPosition returns the Point it filled.
    EXPECT_EQ(&inWindow.pointerPosition(where), &where);
    // With a window, the position is measured from that window's corner.
    EXPECT_EQ(where.h, 37);
    EXPECT_EQ(where.v, 21);
    onScreen.pointerPosition(where);
    // Without a window, the same cursor reads in screen coordinates.
    EXPECT_EQ(where.h, area.left + 37);
    EXPECT_EQ(where.v, area.top + 21);
}

// Real input through the system's queue, read back live.
TEST(DrawSurface, ButtonStateReportsButtonsAndModifiersDownNow) {
    SetCursorPos(1000, 740); // over no window of the test
    PixelCanvas canvas(4, 4, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    // Before any input is sent, no button or modifier is reported.
    EXPECT_EQ(surface.buttonState(), 0);

    sendInput({key(VK_SHIFT, true), mouseButton(MOUSEEVENTF_LEFTDOWN)});
    // The state reflects input as it is now, with no message handled in between.
    EXPECT_EQ(surface.buttonState(), ButtonLeft | ModShift);
    // Releases go in the reverse order of presses, so no key or button stays down for the cases
    // that follow.
    sendInput({mouseButton(MOUSEEVENTF_LEFTUP), key(VK_SHIFT, false)});

    sendInput({key(VK_CONTROL, true), key(VK_MENU, true), mouseButton(MOUSEEVENTF_RIGHTDOWN)});
    EXPECT_EQ(surface.buttonState(), ButtonRight | ModControl | ModAlt);
    sendInput({mouseButton(MOUSEEVENTF_RIGHTUP), key(VK_MENU, false), key(VK_CONTROL, false)});

    sendInput({mouseButton(MOUSEEVENTF_MIDDLEDOWN)});
    EXPECT_EQ(surface.buttonState(), ButtonMiddle);
    sendInput({mouseButton(MOUSEEVENTF_MIDDLEUP)});
    // Once every release has been sent, the state is empty again.
    EXPECT_EQ(surface.buttonState(), 0);
    pumpMessages();
}
