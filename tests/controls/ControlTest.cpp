/*
 * Tests the Control base through the smallest subclass. Redraw need is tracked by comparing the
 * value with the painted value. Asking for a redraw moves the painted value away from the value.
 * clampValue limits the value to the minimum and 1, and NaN becomes the minimum. Background
 * bitmaps are counted references shared between controls.
 */
#include "Control.h"
#include "Bitmap.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The smallest concrete control: painting only marks the value as painted.
class PlainControl : public Control {
public:
    using Control::Control;
    // Clearing the redraw need is what records the current value as painted.
    void paint(DrawSurface*) override { setNeedsRedraw(false); }
};

} // namespace

TEST(Control, NewControlNeedsARedrawAndPaintingSettlesIt) {
    PlainControl control({0, 0, 10, 10}, nullptr, 3, nullptr);
    EXPECT_EQ(control.tag, 3);
    EXPECT_FALSE(control.isTransparent());
    EXPECT_TRUE(control.acceptsMouse());
    // A new control starts with painted 1.0 against the value 0.0, so it needs a redraw from the
    // start.
    EXPECT_FLOAT_EQ(control.getPaintedValue(), 1.0f);
    EXPECT_FLOAT_EQ(control.getResetValue(), 0.5f);
    EXPECT_FLOAT_EQ(control.getWheelStep(), 0.1f);
    EXPECT_TRUE(control.needsRedraw());

    control.refresh(nullptr);
    EXPECT_FALSE(control.needsRedraw());
    // refresh painted the value 0.0, so the painted value now equals it.
    EXPECT_FLOAT_EQ(control.getPaintedValue(), 0.0f);
    control.setValue(0.25f);
    EXPECT_TRUE(control.needsRedraw()) << "a value that differs from the painted one";
    control.setValue(0.0f);
    EXPECT_FALSE(control.needsRedraw()) << "a value back at the painted one";
}

// Asking for a redraw must make the painted value differ from any value, -1.0 included.
TEST(Control, RequestedRedrawMovesThePaintedValueAwayFromTheValue) {
    struct Case {
        float value;
        float painted;
    };
    // The painted value becomes -1.0 unless the value is itself -1.0, in which case it becomes
    // 0.0.
    for (Case c : {Case{0.3f, -1.0f}, Case{-1.0f, 0.0f}, Case{0.0f, -1.0f}}) {
        PlainControl control({0, 0, 10, 10}, nullptr, 0, nullptr);
        control.setValue(c.value);
        control.setNeedsRedraw(false);
        ASSERT_FALSE(control.needsRedraw());
        control.setNeedsRedraw(true);
        EXPECT_EQ(control.getPaintedValue(), c.painted) << "value " << c.value;
        EXPECT_TRUE(control.needsRedraw());
    }
}

TEST(Control, ClampValueKeepsTheRangeAndTurnsNaNIntoTheMinimum) {
    PlainControl unclamped({0, 0, 10, 10}, nullptr, 0, nullptr);
    unclamped.setValue(2.0f);
    EXPECT_EQ(unclamped.getValue(), 2.0f) << "setValue stores as given";

    struct Case {
        float value;
        float clamped;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // With minimum 0.2, -0.5 and -inf both become 0.2, inf becomes 1.0, and NaN also falls to the
    // minimum 0.2.
    for (Case c : {Case{2.0f, 1.0f}, Case{-0.5f, 0.2f}, Case{0.7f, 0.7f}, Case{nan, 0.2f},
                   Case{inf, 1.0f}, Case{-inf, 0.2f}, Case{0.2f, 0.2f}, Case{1.0f, 1.0f}}) {
        PlainControl control({0, 0, 10, 10}, nullptr, 0, nullptr);
        control.setMinimum(0.2f);
        control.setValue(c.value);
        control.clampValue();
        EXPECT_EQ(control.getValue(), c.clamped) << "value " << c.value;
    }
}

// One bitmap shared by several controls lives as long as any of them holds it.
TEST(Control, SharesItsBackgroundBitmapByReference) {
    auto* bitmap = new Bitmap(GradientBitmap);
    auto* first = new PlainControl({0, 0, 10, 10}, nullptr, 0, bitmap);
    auto* second = new PlainControl({0, 0, 10, 10}, nullptr, 0, bitmap);
    // One reference comes from new Bitmap and one from each control.
    EXPECT_EQ(bitmap->referenceCount(), 3);
    bitmap->release();
    first->release();
    EXPECT_EQ(bitmap->referenceCount(), 1);

    // Setting the bitmap the control already holds leaves the count at 1.
    second->setBackgroundBitmap(bitmap); // the same again must not free it
    EXPECT_EQ(bitmap->referenceCount(), 1);
    EXPECT_NE(bitmap->handle(), nullptr);
    HBITMAP picture = bitmap->handle();
    second->setBackgroundBitmap(nullptr);
    EXPECT_EQ(second->getBackgroundBitmap(), nullptr);
    // A return of 0 from GetObjectType shows that the GDI bitmap was deleted once its last holder
    // let go.
    EXPECT_EQ(GetObjectType(picture), 0u) << "the last reference went";
    second->release();
}
