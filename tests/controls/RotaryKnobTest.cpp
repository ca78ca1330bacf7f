#include "RotaryKnob.h"
#include "Bitmap.h"
#include "ControlBench.h"
#include "DrawSurface.h"
#include "Opcodes.h"
#include "ToolkitEditor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr std::int32_t KnobTag = 4;
// A 26 x 26 knob: radius 13, indicator 10 pixels from the centre (13, 13).
constexpr Rect KnobArea{27, 47, 53, 73};
constexpr int CentreX = 40;
constexpr int CentreY = 60;

RotaryKnob makeKnob() { return RotaryKnob({0, 0, 26, 26}, nullptr, 0, nullptr, nullptr, {0, 0}); }

} // namespace

// Default arc: the minimum at the lower left (225 degrees), three quarters of a turn clockwise
// through the top to the lower right.
TEST(RotaryKnobGeometry, IndicatorPointsFollowTheArc) {
    struct Case {
        float value;
        int h, v;
    };
    RotaryKnob knob = makeKnob();
    for (Case c : {Case{0.0f, 6, 20}, Case{0.5f, 13, 3}, Case{1.0f, 20, 20}, Case{1.0f / 3, 6, 6},
                   Case{2.0f / 3, 20, 6}}) {
        knob.setValue(c.value);
        Point p;
        knob.indicatorPointForValue(p);
        EXPECT_EQ(p.h, c.h) << "value " << c.value;
        EXPECT_EQ(p.v, c.v) << "value " << c.value;
    }
}

// Below the centre lies the dead zone; each half snaps to the nearer end, and the exact middle
// goes to the end the sweep's sign names.
TEST(RotaryKnobGeometry, ValueForPointSplitsTheDeadZoneAtItsMiddle) {
    struct Case {
        float arcStart, arcSweep;
        int h, v;
        float value;
    };
    const float clockwise = -3 * Pi / 2, counterClockwise = 3 * Pi / 2;
    for (Case c : {
             Case{5 * Pi / 4, clockwise, 13, 0, 0.5f},      // straight up
             Case{5 * Pi / 4, clockwise, 26, 13, 5.0f / 6}, // right: 225 - 0 degrees of 270
             Case{5 * Pi / 4, clockwise, 0, 26, 0.0f},      // the minimum's own angle
             Case{5 * Pi / 4, clockwise, 12, 25, 0.0f},     // dead zone, left of the middle
             Case{5 * Pi / 4, clockwise, 14, 25, 1.0f},     // dead zone, right of the middle
             Case{5 * Pi / 4, clockwise, 13, 25, 0.0f},     // the middle, clockwise sweep
             Case{-Pi / 4, counterClockwise, 13, 0, 0.5f},  // straight up
             Case{-Pi / 4, counterClockwise, 14, 25, 0.0f}, // next to the minimum
             Case{-Pi / 4, counterClockwise, 12, 25, 1.0f}, // next to the maximum
             Case{-Pi / 4, counterClockwise, 13, 25, 1.0f}, // the middle, counter-clockwise
         }) {
        RotaryKnob knob = makeKnob();
        knob.setArcStart(c.arcStart);
        knob.setArcSweep(c.arcSweep);
        EXPECT_NEAR(knob.valueForPoint({c.h, c.v}), c.value, 1e-6)
            << "sweep " << c.arcSweep << " at (" << c.h << ", " << c.v << ")";
    }
}

// Nothing to divide by: the indicator rests at the minimum and points leave the value alone.
TEST(RotaryKnobGeometry, EmptyRangeOrZeroSweepKeepsTheIndicatorAtTheMinimum) {
    RotaryKnob emptyRange = makeKnob();
    emptyRange.setMaximum(0.0f);
    emptyRange.setArcSweep(-3 * Pi / 2);
    RotaryKnob noSweep = makeKnob();
    noSweep.setArcSweep(0.0f);
    for (RotaryKnob* knob : {&emptyRange, &noSweep}) {
        knob->setValue(0.3f);
        Point p;
        knob->indicatorPointForValue(p);
        EXPECT_EQ(p.h, 6);
        EXPECT_EQ(p.v, 20);
        EXPECT_EQ(knob->valueForPoint({20, 5}), 0.3f);
    }
}

TEST(RotaryKnobGeometry, IndicatorBitmapSetsTheInset) {
    auto* indicator = new Bitmap(KeyedBitmap); // 12 pixels wide: 12 x 0.5 + 2.5 = 8
    RotaryKnob knob({0, 0, 26, 26}, nullptr, 0, nullptr, indicator, {0, 0});
    EXPECT_EQ(indicator->referenceCount(), 2);
    knob.setValue(0.5f);
    Point p;
    knob.indicatorPointForValue(p);
    EXPECT_EQ(p.v, 8) << "13.5 - (13 - 8)";
    knob.setIndicatorBitmap(nullptr);
    knob.indicatorPointForValue(p);
    EXPECT_EQ(p.v, 8) << "taking the bitmap away leaves the inset";
    EXPECT_EQ(indicator->referenceCount(), 1);
    indicator->release();
}

// Two lines of the indicator: the shadow one pixel left of the main line, both ending next to
// the centre; the background part comes from the offset.
TEST(RotaryKnobPainting, DrawsItsBackgroundPartAndTheTwoIndicatorLines) {
    auto* background = new Bitmap(GradientBitmap);
    RotaryKnob knob({2, 0, 28, 26}, nullptr, 0, background, nullptr, {3, 0});
    background->release();
    knob.setValue(0.5f);
    PixelCanvas canvas(40, 30, ColorBlack);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    knob.paint(&surface);

    EXPECT_EQ(canvas.at(2, 5), (Color{18, 100, 90, 0})) << "bitmap pixel (3, 5)";
    // Main line from (15, 2) up to the centre (15, 12); shadow from (14, 3) to (14, 13).
    EXPECT_EQ(canvas.count(ColorWhite, 15, 2, 16, 12), 10);
    EXPECT_EQ(canvas.count(ColorGrey, 14, 3, 15, 13), 10);
    EXPECT_FALSE(knob.needsRedraw());
}

namespace {

class KnobDrag : public ControlBench {
protected:
    void SetUp() override {
        ControlBench::SetUp();
        knob = place(new RotaryKnob(KnobArea, &listener, KnobTag, nullptr, nullptr, {0, 0}));
        watched = knob;
    }
    void TearDown() override {
        knobBehaviour = 0;
        ControlBench::TearDown();
    }
    void startAt(float value) {
        knob->setValue(value);
        knob->setNeedsRedraw(false);
    }
    // Window coordinates of the point at `degrees` on a circle of 12 pixels around the centre.
    static Point atAngle(double degrees) {
        const double radians = degrees * Pi / 180.0;
        return {CentreX + int(std::lround(12 * std::cos(radians))),
                CentreY - int(std::lround(12 * std::sin(radians)))};
    }

    RotaryKnob* knob{nullptr};
};

} // namespace

// From 0.9 through the dead zone toward 0.1: the value stays pinned at the maximum until the
// pointer comes back within half a range of the last value accepted.
TEST_F(KnobDrag, CircularDragPinsAtTheMaximumAcrossTheDeadZone) {
    const Point start = atAngle(225 - 0.9 * 270), low = atAngle(225 - 0.1 * 270);
    thenMoveTo(CentreX + 1, CentreY + 12); // dead zone, maximum half
    thenMoveTo(CentreX - 1, CentreY + 12); // dead zone, minimum half
    thenMoveTo(low.h, low.v);
    thenMoveTo(CentreX + 3, CentreY - 12); // back near the top: just past 0.5
    pressAt(start.h, start.v);

    ASSERT_GE(seen.size(), 5u);
    EXPECT_NEAR(seen[0], 0.9f, 0.01f) << "a click moves the value to the clicked angle";
    EXPECT_EQ(seen[1], 1.0f);
    EXPECT_EQ(seen[2], 1.0f) << "pinned, not jumped to the minimum";
    EXPECT_EQ(seen[3], 1.0f) << "still more than half a range away";
    EXPECT_NEAR(seen[4], 0.55f, 0.03f) << "followed again";
    EXPECT_EQ(gestureOpcodes().front(), 43); // begin edit
    EXPECT_EQ(gestureOpcodes().back(), 44);  // end edit
}

struct LinearCase {
    bool shift;
    int pixels; // moved right, then as many more up: the value covers the range after `pixels`
};

class LinearDrag : public KnobDrag, public testing::WithParamInterface<LinearCase> {};

// 200 pixels of movement right plus up cover the whole range; 300 with Shift held throughout.
TEST_P(LinearDrag, CoversTheRangeInItsPixels) {
    const LinearCase c = GetParam();
    knobBehaviour = 2;
    startAt(0.0f);
    thenMoveTo(CentreX + c.pixels / 4, CentreY);
    thenMoveTo(CentreX + c.pixels / 2, CentreY - c.pixels / 4);
    thenMoveTo(CentreX + c.pixels / 2, CentreY - c.pixels / 2);
    thenMoveTo(CentreX + c.pixels / 2 + 20, CentreY - c.pixels / 2);
    thenMoveTo(CentreX - c.pixels / 2, CentreY);
    if (c.shift)
        pressAt(CentreX, CentreY, {VK_SHIFT});
    else
        pressAt(CentreX, CentreY);

    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen[0], 0.0f) << "a click without movement changes nothing";
    EXPECT_NEAR(seen[1], 0.25f, 1e-6);
    EXPECT_NEAR(seen[2], 0.75f, 1e-6);
    EXPECT_NEAR(seen[3], 1.0f, 1e-6);
    EXPECT_EQ(seen[4], 1.0f) << "clamped";
    EXPECT_EQ(seen[5], 0.0f) << "clamped at the other end";
}

INSTANTIATE_TEST_SUITE_P(Speeds, LinearDrag,
                         testing::Values(LinearCase{false, 200}, LinearCase{true, 300}));

// Shift changes the speed from where it is pressed or let go, without a jump: the pixels moved
// since the last position still go at the old speed.
TEST_F(KnobDrag, ShiftMidDragChangesTheSpeedWithoutAJump) {
    knobBehaviour = 2;
    startAt(0.0f);
    thenMoveTo(CentreX + 100, CentreY); // 0.5
    thenKey(VK_SHIFT, true);
    thenMoveTo(CentreX + 110, CentreY); // still 1 / 200 a pixel up to here: 0.55
    thenMoveTo(CentreX + 140, CentreY); // 30 more at 1 / 300: 0.65
    thenKey(VK_SHIFT, false);
    thenMoveTo(CentreX + 160, CentreY); // 20 more, still at 1 / 300
    thenMoveTo(CentreX + 180, CentreY); // 20 more at 1 / 200
    pressAt(CentreX, CentreY);

    ASSERT_GE(seen.size(), 8u);
    EXPECT_NEAR(seen[1], 0.5f, 1e-6);
    EXPECT_NEAR(seen[3], 0.55f, 1e-6);
    EXPECT_NEAR(seen[4], 0.65f, 1e-6);
    EXPECT_NEAR(seen[6], 0.65f + 20 / 300.0f, 1e-6);
    EXPECT_NEAR(seen[7], 0.65f + 20 / 300.0f + 0.1f, 1e-6);
}

// Control alone resets to the reset value, reports once and sends no gesture; with Shift as
// well it is an ordinary drag.
TEST_F(KnobDrag, ControlClickResetsWithoutAGesture) {
    knob->setResetValue(0.3f);
    startAt(0.8f);
    pressAt(CentreX, CentreY - 12, {VK_CONTROL});
    EXPECT_EQ(knob->getValue(), 0.3f);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].value, 0.3f);
    EXPECT_EQ(gestureOpcodes(), std::vector<std::int32_t>{0}); // automate only

    host.requests.clear();
    knobBehaviour = 2;
    startAt(0.8f);
    thenMoveTo(CentreX + 20, CentreY - 12);
    pressAt(CentreX, CentreY - 12, {VK_CONTROL, VK_SHIFT});
    EXPECT_NEAR(knob->getValue(), 0.8f + 20 / 300.0f, 1e-6) << "a fine linear drag";
    EXPECT_EQ(requestsOf(43).size(), 1u); // begin edit
    EXPECT_EQ(requestsOf(44).size(), 1u); // end edit
}

struct ModeCase {
    std::int32_t behaviour;
    bool alt;
    bool circular;
};

class DragMode : public KnobDrag, public testing::WithParamInterface<ModeCase> {};

// A click without movement on the right of the knob: circular mode takes the clicked angle at
// once, linear mode changes nothing.
TEST_P(DragMode, BehaviourAndAltChooseTheMode) {
    const ModeCase c = GetParam();
    host.dispatch(OpEditorKnobMode, 0, c.behaviour);
    ASSERT_EQ(knobBehaviour, c.behaviour);
    startAt(0.1f);
    if (c.alt)
        pressAt(CentreX + 12, CentreY, {VK_MENU});
    else
        pressAt(CentreX + 12, CentreY);
    EXPECT_NEAR(knob->getValue(), c.circular ? 5.0f / 6 : 0.1f, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Modes, DragMode,
                         testing::Values(ModeCase{0, false, true}, ModeCase{0, true, false},
                                         ModeCase{2, false, false}, ModeCase{2, true, true},
                                         ModeCase{1, false, true}));

// The host hears the drag as one gesture: begin, the automated values, end.
TEST_F(KnobDrag, DragIsBracketedByBeginAndEndEditAroundTheAutomation) {
    knobBehaviour = 2;
    startAt(0.0f);
    thenMoveTo(CentreX + 20, CentreY);
    thenMoveTo(CentreX + 40, CentreY);
    pressAt(CentreX, CentreY);

    const std::vector<std::int32_t> gestures = gestureOpcodes();
    ASSERT_GE(gestures.size(), 4u);
    EXPECT_EQ(gestures.front(), 43); // begin edit
    EXPECT_EQ(gestures.back(), 44);  // end edit
    for (std::size_t i = 1; i + 1 < gestures.size(); ++i)
        EXPECT_EQ(gestures[i], 0);          // automate
    for (std::int32_t opcode : {43, 0, 44}) // begin edit, automate, end edit
        for (const HostRequest& request : requestsOf(opcode))
            EXPECT_EQ(request.index, KnobTag);
    const HostRequest last = requestsOf(0).back(); // the last automate
    EXPECT_NEAR(last.opt, 0.2f, 1e-6);
    EXPECT_GT(requestsOf(3).size(), 2u)
        << "the host is kept alive by idle requests during the drag";
}

// One wheel unit is one wheel step, a tenth of it with Shift; the result stays in range.
TEST_F(KnobDrag, WheelStepsAndFineStepsAreClamped) {
    struct Case {
        float from, distance;
        bool shift;
        float to;
    };
    for (Case c :
         {Case{0.5f, 1, false, 0.6f}, Case{0.5f, 1, true, 0.51f}, Case{0.5f, -2, false, 0.3f},
          Case{0.95f, 1, false, 1.0f}, Case{0.05f, -1, false, 0.0f}}) {
        startAt(c.from);
        if (c.shift) sendInput({key(VK_SHIFT, true)});
        PixelCanvas canvas(4, 4, ColorBlack);
        DrawSurface surface(frame(), canvas.dc(), nullptr);
        Point where{CentreX, CentreY};
        EXPECT_TRUE(knob->onScrollWheel(&surface, where, c.distance));
        if (c.shift) sendInput({key(VK_SHIFT, false)});
        EXPECT_NEAR(knob->getValue(), c.to, 1e-6) << c.from << " + " << c.distance;
    }
    EXPECT_EQ(listener.reports.size(), 5u);
    knob->enableMouse(false);
    PixelCanvas canvas(4, 4, ColorBlack);
    DrawSurface surface(frame(), canvas.dc(), nullptr);
    Point where{CentreX, CentreY};
    EXPECT_FALSE(knob->onScrollWheel(&surface, where, 1));
}
