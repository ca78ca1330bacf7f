#include "ValueDisplay.h"
#include "Bitmap.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr Color Grey{90, 90, 90, 0};
constexpr Color Blue{0, 0, 200, 0};
constexpr Color Yellow{220, 200, 0, 0};
constexpr Color Green{0, 160, 0, 0};

void percent(float value, char* text) { std::snprintf(text, 256, "%d%%", int(value * 100)); }

void withUnit(float value, char* text, void* unit) {
    std::snprintf(text, 256, "%.1f %s", double(value), static_cast<const char*>(unit));
}

// How the display's text must look: drawn straight through a surface, in the display's default
// font and colours, centred, with the shadow first when there is one.
struct LabelLook {
    bool shadow{false};
    bool opaque{false};
};

void drawReferenceLabel(PixelCanvas& canvas, const char* text, const Rect& r, LabelLook look) {
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    surface.selectFont(FontMedium);
    if (look.shadow) {
        surface.setTextColor(ColorRed);
        surface.drawText(text, {r.left + 1, r.top + 1, r.right + 1, r.bottom + 1}, look.opaque,
                         AlignCenter);
    }
    surface.setTextColor(ColorWhite);
    surface.drawText(text, r, look.opaque, AlignCenter);
}

void paintOn(PixelCanvas& canvas, ValueDisplay& display) {
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    display.paint(&surface);
}

::testing::AssertionResult samePixels(const PixelCanvas& a, const PixelCanvas& b) {
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!(a.at(x, y) == b.at(x, y)))
                return ::testing::AssertionFailure() << "first difference at " << x << ", " << y;
    return ::testing::AssertionSuccess();
}

struct TextCase {
    const char* what;
    float value;
    ValueFormatter formatter;
    ValueFormatterWithData formatterWithData;
    const char* shown;
};

} // namespace

// Each display is compared with its expected text drawn directly: a box filled and outlined in
// black, exactly as the canvas starts, with the text in white on top.
TEST(ValueDisplay, ShowsTheValueWithTwoDecimalsOrAsItsFormattersWriteIt) {
    char unit[] = "dB";
    const TextCase cases[] = {
        {"default, half", 0.5f, nullptr, nullptr, "0.50"},
        {"default, rounded", 12.345f, nullptr, nullptr, "12.35"},
        {"default, wide", 1234.5678f, nullptr, nullptr, "1234.57"},
        {"formatter", 0.25f, percent, nullptr, "25%"},
        {"formatter with data wins", 0.3f, percent, withUnit, "0.3 dB"},
    };
    const Rect bounds{0, 0, 69, 19};
    for (const TextCase& c : cases) {
        ValueDisplay display(bounds, nullptr, 0);
        display.setValue(c.value);
        if (c.formatter) display.setFormatter(c.formatter);
        if (c.formatterWithData) display.setFormatterWithData(c.formatterWithData, unit);
        PixelCanvas shown(70, 20, ColorBlack);
        PixelCanvas expected(70, 20, ColorBlack);
        paintOn(shown, display);
        drawReferenceLabel(expected, c.shown, bounds, {});

        ASSERT_GT(expected.count(ColorWhite, 0, 0, 70, 20), 0) << c.what;
        EXPECT_TRUE(samePixels(shown, expected)) << c.what << ": \"" << c.shown << "\"";
        EXPECT_FALSE(display.needsRedraw()) << c.what;
    }
}

// A transparent display draws no box, so the text shows on the canvas as it is; its cell is
// filled (in the surface's paint colour, black) only when the label is not transparent.
TEST(ValueDisplay, DrawsTheShadowOnePixelRightAndDownAndAnOpaqueCellOnlyWhenAskedTo) {
    struct Case {
        std::int32_t style;
        bool labelTransparent;
        LabelLook look;
    };
    const Rect bounds{2, 2, 61, 21};
    for (Case c : {Case{0, true, {false, false}}, Case{StyleTextShadow, true, {true, false}},
                   Case{0, false, {false, true}}, Case{StyleTextShadow, false, {true, true}}}) {
        ValueDisplay display(bounds, nullptr, c.style);
        display.setTransparent(true);
        display.setLabelTransparent(c.labelTransparent);
        display.setValue(0.75f);
        PixelCanvas shown(66, 26, Grey);
        PixelCanvas expected(66, 26, Grey);
        PixelCanvas plain(66, 26, Grey);
        paintOn(shown, display);
        drawReferenceLabel(expected, "0.75", bounds, c.look);
        drawReferenceLabel(plain, "0.75", bounds, {});

        const std::string name = "style " + std::to_string(c.style) + ", label " +
                                 (c.labelTransparent ? "transparent" : "opaque");
        EXPECT_TRUE(samePixels(shown, expected)) << name;
        if (c.look.shadow || c.look.opaque) {
            EXPECT_FALSE(samePixels(shown, plain)) << name;
        }
    }
}

struct BoxCase {
    const char* what;
    std::int32_t style;
    bool transparent;
    Color first;  // left column and top row
    Color second; // right column and bottom row, but for the corners that the first line ends on
    Color inside;
};

class DisplayBox : public testing::TestWithParam<BoxCase> {};

// Box colour blue, edge colour yellow, on a grey canvas; no text. Every pixel is checked.
TEST_P(DisplayBox, PaintsBoxAndEdges) {
    const BoxCase c = GetParam();
    const Rect r{5, 5, 30, 20};
    ValueDisplay display(r, nullptr, c.style | StyleNoText);
    display.setTransparent(c.transparent);
    display.setBoxColor(Blue);
    display.setEdgeColor(Yellow);
    display.setValue(0.5f);
    PixelCanvas canvas(40, 30, Grey);
    paintOn(canvas, display);

    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const bool inBox = r.containsPoint({x, y});
            const bool first = inBox && (x == r.left || y == r.top);
            const bool second = inBox && !first && (x == r.right || y == r.bottom);
            const Color expected = first ? c.first : second ? c.second : inBox ? c.inside : Grey;
            ASSERT_EQ(canvas.at(x, y), expected) << c.what << " at " << x << ", " << y;
        }
    }
    EXPECT_FALSE(display.needsRedraw());
}

INSTANTIATE_TEST_SUITE_P(
    Styles, DisplayBox,
    testing::Values(BoxCase{"outlined in the edge colour", 0, false, Yellow, Yellow, Blue},
                    BoxCase{"sunken", StyleSunken, false, Blue, Yellow, Blue},
                    BoxCase{"raised", StyleRaised, false, Yellow, Blue, Blue},
                    BoxCase{"sunken wins over raised", StyleSunken | StyleRaised, false, Blue,
                            Yellow, Blue},
                    BoxCase{"transparent: no box", 0, true, Grey, Grey, Grey},
                    BoxCase{"transparent: edges only", StyleRaised, true, Yellow, Blue, Grey},
                    BoxCase{"no draw", StyleNoDraw | StyleRaised, false, Grey, Grey, Grey}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::to_string(info.index); });

TEST(ValueDisplay, NoDrawDisplayIsBuiltWithoutAPendingRedraw) {
    ValueDisplay hidden({0, 0, 10, 10}, nullptr, StyleNoDraw);
    EXPECT_FALSE(hidden.needsRedraw());
    ValueDisplay shown({0, 0, 10, 10}, nullptr, 0);
    EXPECT_TRUE(shown.needsRedraw());
}

// The part of the bitmap at the offset fills the box; a bitmap handed to drawLabelBox wins over
// the control's own.
TEST(ValueDisplay, BackgroundBitmapPartFillsTheBox) {
    auto* gradient = new Bitmap(GradientBitmap);
    auto* keyed = new Bitmap(KeyedBitmap);
    ValueDisplay display({0, 0, 12, 4}, gradient, StyleNoText);
    gradient->release();
    display.setBackgroundOffset({5, 2});
    PixelCanvas canvas(14, 6, Grey);
    paintOn(canvas, display);
    EXPECT_EQ(canvas.at(0, 0), (Color{5 * 6, 2 * 20, 90, 0}));
    EXPECT_EQ(canvas.at(11, 3), (Color{16 * 6, 5 * 20, 90, 0}));
    EXPECT_EQ(canvas.at(12, 4), Grey) << "the right column and bottom row are not copied";

    display.setBackgroundOffset({0, 0});
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    display.drawLabelBox(&surface, "", keyed);
    EXPECT_EQ(canvas.at(5, 1), ColorBlack) << "the keyed bitmap's black columns";
    keyed->release();
}

// Colours count as changed only in red, green or blue, yet all four bytes are stored.
TEST(ValueDisplay, ColourSettersAskForARedrawOnlyWhenTheColourLooksDifferent) {
    struct Setter {
        const char* name;
        void (ValueDisplay::*set)(Color);
        Color (ValueDisplay::*get)() const;
    };
    for (Setter s : {Setter{"label", &ValueDisplay::setLabelColor, &ValueDisplay::getLabelColor},
                     Setter{"box", &ValueDisplay::setBoxColor, &ValueDisplay::getBoxColor},
                     Setter{"edge", &ValueDisplay::setEdgeColor, &ValueDisplay::getEdgeColor},
                     Setter{"shadow", &ValueDisplay::setLabelShadowColor,
                            &ValueDisplay::getLabelShadowColor}}) {
        ValueDisplay display({0, 0, 10, 10}, nullptr, 0);
        (display.*s.set)(Green);
        display.setNeedsRedraw(false);
        (display.*s.set)(Color{0, 160, 0, 7});
        EXPECT_FALSE(display.needsRedraw()) << s.name;
        EXPECT_EQ((display.*s.get)().spare, 7) << s.name;
        (display.*s.set)(Color{0, 160, 1, 7});
        EXPECT_TRUE(display.needsRedraw()) << s.name;
    }
}

// Font, alignment, box style and font style: the same value again is no change.
TEST(ValueDisplay, OtherLookSettersAskForARedrawOnlyOnAChange) {
    struct Setter {
        const char* name;
        void (ValueDisplay::*set)(std::int32_t);
        std::int32_t initial;
    };
    for (Setter s : {Setter{"font", &ValueDisplay::setLabelFont, FontMedium},
                     Setter{"alignment", &ValueDisplay::setLabelAlignment, AlignCenter},
                     Setter{"box style", &ValueDisplay::setBoxStyle, StyleSunken},
                     Setter{"font style", &ValueDisplay::setLabelFontStyle, 0}}) {
        ValueDisplay display({0, 0, 10, 10}, nullptr, StyleSunken);
        display.setNeedsRedraw(false);
        (display.*s.set)(s.initial);
        EXPECT_FALSE(display.needsRedraw()) << s.name;
        (display.*s.set)(s.initial + 1);
        EXPECT_TRUE(display.needsRedraw()) << s.name;
    }
}
