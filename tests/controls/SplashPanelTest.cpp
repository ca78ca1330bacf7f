/*
 * Checks a panel that, when its click area is pressed, takes the display rectangle as its bounds,
 * becomes the frame's modal view and shows its bitmap; a press on the picture hides it and
 * restores the click area. Each test first places a counting control under where the picture will
 * appear, then the panel, so presses and repaints reaching the control can be counted. Presses go
 * through the bench's real mouse input, and the shown pixels are read back from the frame's own
 * window.
 */
#include "SplashPanel.h"
#include "Bitmap.h"
#include "ControlBench.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int32_t PanelTag = 9;
// The click area lies wholly above the counting control, so presses on it can never land on that
// control.
constexpr Rect ClickArea{0, 0, 279, 19};
// The whole 40 x 10 gradient bitmap: a bitmap fills width x height pixels from the top left.
constexpr Rect DisplayRect{100, 60, 140, 70};

bool sameRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A control under the picture that counts what reaches it.
class CountingControl : public Control {
public:
    using Control::Control;
    void paint(DrawSurface*) override {
        ++paints;
        setNeedsRedraw(false);
    }
    void onMouseDown(DrawSurface*, Point&) override { ++presses; }
    int paints{0};
    int presses{0};
};

// What the frame's window shows at (x, y), read back from its own context.
Color windowPixel(HWND window, int x, int y) {
    HDC dc = GetDC(window);
    COLORREF pixel = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    // Alpha is set to zero, matching every Color the tests build, so the comparisons look only at
    // red, green and blue.
    return {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel), 0};
}

// Red rises 6 per column and green 20 per row, so the bottom-right pixel (39, 9) is {234, 180,
// 90}; both stay within a byte over the 40 x 10 bitmap.
Color gradientAt(int x, int y) { return {std::uint8_t(x * 6), std::uint8_t(y * 20), 90, 0}; }

class SplashPanelTest : public ControlBench {
protected:
    void SetUp() override {
        ControlBench::SetUp();
        under = place(new CountingControl({90, 50, 160, 80}, &listener, 1, nullptr));
        auto* picture = new Bitmap(GradientBitmap);
        panel = place(new SplashPanel(ClickArea, &listener, PanelTag, picture, DisplayRect, {}));
        picture->release();
    }
    void showPanel() {
        pressAt(50, 10);
        // A failed ASSERT here returns only from this helper, not from the test that called it.
        ASSERT_EQ(panel->getValue(), 1.0f);
        // Paints counted while showing are cleared, so later checks count only repaints made after
        // hiding.
        under->paints = 0;
    }

    CountingControl* under{nullptr};
    SplashPanel* panel{nullptr};
};

} // namespace

TEST_F(SplashPanelTest, ClickOnTheAreaShowsThePictureAsTheModalView) {
    pressAt(50, 10);
    EXPECT_EQ(panel->getValue(), 1.0f);
    EXPECT_TRUE(sameRect(panel->getBounds(), DisplayRect));
    EXPECT_EQ(frame()->getModalView(), panel);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].tag, PanelTag);
    EXPECT_EQ(listener.reports[0].value, 1.0f);
    HWND window = frame()->getWindow();
    // Window (100, 60) is the bitmap's (0, 0) and (139, 69) its (39, 9): the picture's two corners
    // sit exactly on the display rectangle.
    EXPECT_EQ(windowPixel(window, 100, 60), gradientAt(0, 0));
    EXPECT_EQ(windowPixel(window, 139, 69), gradientAt(39, 9));
    EXPECT_EQ(under->presses, 0);
}

TEST_F(SplashPanelTest, ClickOnThePictureHidesItAndRepaintsEverything) {
    showPanel();
    pressAt(120, 65);
    EXPECT_EQ(panel->getValue(), 0.0f);
    EXPECT_TRUE(sameRect(panel->getBounds(), ClickArea));
    EXPECT_EQ(frame()->getModalView(), nullptr);
    // Hiding repaints the whole frame, so the control under the picture is painted exactly once
    // more.
    EXPECT_EQ(under->paints, 1) << "the frame painted every control again";
    ASSERT_EQ(listener.reports.size(), 2u);
    EXPECT_EQ(listener.reports[1].tag, PanelTag);
    EXPECT_EQ(listener.reports[1].value, 0.0f);
    EXPECT_EQ(under->presses, 0);

    pressAt(50, 10);
    EXPECT_EQ(panel->getValue(), 1.0f) << "shown again from the click area";
}

TEST_F(SplashPanelTest, WhileShownAClickOutsideThePictureReachesNobody) {
    showPanel();
    // (95, 55) is inside the counting control but outside the picture, so only the modal view
    // could have received it.
    pressAt(95, 55); // on the control under the picture
    pressAt(50, 10); // on the click area
    EXPECT_EQ(panel->getValue(), 1.0f);
    EXPECT_EQ(frame()->getModalView(), panel);
    EXPECT_EQ(under->presses, 0);
    // The single report is the one from showing; neither outside press produced another.
    EXPECT_EQ(listener.reports.size(), 1u);
}

TEST_F(SplashPanelTest, RightClickDoesNothing) {
    clickAt(50, 10, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    EXPECT_EQ(panel->getValue(), 0.0f);
    EXPECT_EQ(frame()->getModalView(), nullptr);
    showPanel();
    clickAt(120, 65, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    EXPECT_EQ(panel->getValue(), 1.0f);
    EXPECT_EQ(listener.reports.size(), 1u);
}

// Another modal view holds the frame, so presses never reach the panel through it: the panel
// is pressed directly, with the left button really down (over the host window, outside the
// editor).
TEST_F(SplashPanelTest, RefusedModalRoleLeavesThePanelHidden) {
    // This control lives on the stack, so it is uninstalled below before the test ends and it goes
    // out of scope.
    CountingControl other({0, 0, 10, 10}, &listener, 2, nullptr);
    ASSERT_TRUE(frame()->installModalView(&other));
    panel->setNeedsRedraw(false);
    // The button is pressed over the host window at (350, 250), outside the editor, so the frame
    // sees no press while the button is really down.
    movePointerTo(window.handle(), 350, 250);
    sendInput({mouseButton(MOUSEEVENTF_LEFTDOWN)});
    pumpMessages();
    ASSERT_TRUE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);
    Point where{50, 10};
    // onMouseDown is called directly, inside a drawing pass, because the other modal view would
    // swallow a real press.
    frame()->drawNow([&](DrawSurface& surface) { panel->onMouseDown(&surface, where); });
    sendInput({mouseButton(MOUSEEVENTF_LEFTUP)});
    pumpMessages();

    EXPECT_EQ(panel->getValue(), 0.0f);
    EXPECT_TRUE(sameRect(panel->getBounds(), ClickArea));
    EXPECT_EQ(frame()->getModalView(), &other);
    EXPECT_TRUE(listener.reports.empty());
    EXPECT_FALSE(panel->needsRedraw());
    frame()->installModalView(nullptr);

    // Once the modal role is free, a show and hide cycle still returns the panel to its click
    // area.
    pressAt(50, 10);
    pressAt(120, 65);
    EXPECT_TRUE(sameRect(panel->getBounds(), ClickArea)) << "the click area survived";
}
