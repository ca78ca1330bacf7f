/*
 * Tests painting and placement for the gate editor's knob and about panel. Each test paints a
 * GateKnob or AboutPanel through a DrawSurface onto a grey PixelCanvas, then counts or compares
 * pixels to see what was drawn. PaintedKnob builds a 100-pixel knob with one indicator line and
 * counts line-coloured pixels by column, which separates an upright line from a leaning one. The
 * panel tests also read the bounds that painting gives the panel inside its EditorFrame.
 */
#include "AboutPanel.h"
#include "Bitmap.h"
#include "DrawSurface.h"
#include "EditorFrame.h"
#include "GateEditor.h"
#include "GateKnob.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr Color Grey{90, 90, 90, 0};
constexpr Color Line{70, 100, 100, 0};

// A knob 100 pixels wide with the editor's single line, painted at `value` onto a grey canvas:
// wide enough that a line near the middle leans by whole pixels unless it is set upright.
struct PaintedKnob {
    explicit PaintedKnob(float value) : canvas(100, 100, Grey) {
        GateKnob knob({0, 0, 100, 100}, nullptr, 0, nullptr, nullptr, {0, 0});
        knob.setIndicatorLines(false, 2, Line, 2, ColorBlack);
        knob.setValue(value);
        DrawSurface surface(nullptr, canvas.dc(), nullptr);
        knob.paint(&surface);
    }
    // Line pixels outside the columns 49 to 51, where an upright line from the centre lies.
    int offCentre() const {
        // The right edge is exclusive, so this counts columns 0 to 48 and 52 to 99. An upright
        // line through the centre adds nothing to either count.
        return canvas.count(Line, 0, 0, 49, 100) + canvas.count(Line, 52, 0, 100, 100);
    }
    PixelCanvas canvas;
};

} // namespace

// From 0.49 to 0.51 the line stands exactly upright; just outside that band it leans.
TEST(GateKnob, TheLineIsUprightFromPointFortyNineToPointFiftyOne) {
    for (float value : {0.49f, 0.5f, 0.51f}) {
        PaintedKnob knob(value);
        // Columns 49 to 51, from row 3 down to row 49, must hold more than 40 line pixels. That
        // means the line runs most of the way from near the top to the centre.
        EXPECT_GT(knob.canvas.count(Line, 49, 3, 52, 50), 40) << value;
        EXPECT_EQ(knob.offCentre(), 0) << value;
    }
    // These two values lie just outside the 0.49 to 0.51 band, so some of the line must fall
    // outside the central columns.
    EXPECT_GT(PaintedKnob(0.48f).offCentre(), 0);
    EXPECT_GT(PaintedKnob(0.52f).offCentre(), 0);
}

TEST(GateKnob, AnInvisibleKnobPaintsNothing) {
    auto* background = new Bitmap(GateEditor::BackgroundBitmap);
    // A background bitmap and offset are given, yet a hidden knob draws neither them nor its line.
    GateKnob knob({0, 0, 26, 26}, nullptr, 0, background, nullptr, {27, 47});
    background->release();
    knob.setKnobVisible(false);
    PixelCanvas canvas(26, 26, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    knob.paint(&surface);
    EXPECT_EQ(canvas.count(Grey, 0, 0, 26, 26), 26 * 26);
    EXPECT_FALSE(knob.needsRedraw());
}

TEST(AboutPanel, VersionTextNamesMajorMinorSubAndBuildType) {
    struct Case {
        std::int32_t version;
        const char* text;
    };
    // From these cases: major is the upper 16 bits, minor is bits 4 to 11 and sub is the low 4
    // bits, so 65536+35 reads 1.2.3. A sub of 0 is left out. The 4096 bit reads alpha, even with
    // 8192 (beta) also set.
    for (Case c :
         {Case{65536, "Version 1.0 "}, Case{65536 + 2 * 16 + 3, "Version 1.2.3 "},
          Case{65536 + 8192, "Version 1.0 beta"}, Case{65536 + 4096, "Version 1.0 alpha"},
          Case{65536 + 4096 + 8192, "Version 1.0 alpha"}, Case{65536 + 16384, "Version 1.0 RC"},
          Case{0x7FFF0000 + 0xFF0 + 15, "Version 32767.255.15 "}}) {
        char text[64];
        AboutPanel::versionText(c.version, text, sizeof text);
        EXPECT_EQ(std::string(text), c.text) << c.version;
    }
}

// The credits go centred across the frame and a quarter of the free height down, never above
// or left of the frame.
TEST(AboutPanel, PlacesTheCreditsInTheFrame) {
    struct Case {
        Rect frameBounds;
        Rect placed;
    };
    for (Case c :
         {Case{{0, 0, 280, 198}, {0, 0, 280, 198}}, Case{{0, 0, 100, 50}, {0, 0, 280, 198}},
          Case{{0, 0, 280, 298}, {0, 25, 280, 223}}, Case{{0, 0, 300, 198}, {10, 0, 290, 198}}}) {
        EditorFrame frame(c.frameBounds, nullptr, nullptr);
        auto* credits = new Bitmap(GateEditor::CreditsBitmap);
        auto* panel = new AboutPanel({0, 0, 276, 26}, nullptr, GateEditor::AboutTag, credits,
                                     {0, 0, 280, 198}, {0, 0}, {0, 140}, GateEditor::Version);
        credits->release();
        frame.addChild(panel);
        // This test sets the value to 1.0, and the panel then paints. The HiddenItPaintsNothing
        // test never sets it, and its canvas stays grey.
        panel->setValue(1.0f);
        PixelCanvas canvas(300, 300, Grey);
        DrawSurface surface(&frame, canvas.dc(), nullptr);
        panel->paint(&surface);
        const Rect& placed = panel->getBounds();
        EXPECT_EQ(placed.left, c.placed.left);
        EXPECT_EQ(placed.top, c.placed.top);
        EXPECT_EQ(placed.right, c.placed.right);
        EXPECT_EQ(placed.bottom, c.placed.bottom);
        EXPECT_FALSE(canvas.at(c.placed.left + 1, c.placed.top + 1) == Grey) << "drawn there";
        if (c.placed.top > 0) {
            // Checked only when the credits sit below the frame's top, because otherwise no row
            // exists above them.
            EXPECT_EQ(canvas.at(c.placed.left + 1, c.placed.top - 1), Grey) << "and not above";
        }
    }
}

TEST(AboutPanel, HiddenItPaintsNothing) {
    EditorFrame frame({0, 0, 280, 198}, nullptr, nullptr);
    auto* credits = new Bitmap(GateEditor::CreditsBitmap);
    auto* panel = new AboutPanel({0, 0, 276, 26}, nullptr, GateEditor::AboutTag, credits,
                                 {0, 0, 280, 198}, {0, 0}, {0, 140}, GateEditor::Version);
    credits->release();
    frame.addChild(panel);
    PixelCanvas canvas(280, 198, Grey);
    DrawSurface surface(&frame, canvas.dc(), nullptr);
    panel->paint(&surface);
    // All 55440 pixels must still be grey.
    EXPECT_EQ(canvas.count(Grey, 0, 0, 280, 198), 280 * 198);
}
