#include "ToggleSwitch.h"
#include "Bitmap.h"
#include "ControlBench.h"
#include "DrawSurface.h"

#include <gtest/gtest.h>

namespace {

constexpr Color Off{150, 20, 20, 0}; // the upper picture of the two-state test bitmap
constexpr Color On{20, 150, 20, 0};
constexpr Color Backdrop{0, 0, 90, 0};
constexpr Rect SwitchArea{240, 132, 256, 165};

class ToggleSwitchTest : public ControlBench {
protected:
    void SetUp() override {
        ControlBench::SetUp();
        auto* pictures = new Bitmap(TwoStateBitmap);
        toggle = place(new ToggleSwitch(SwitchArea, &listener, 3, pictures));
        pictures->release();
    }
    // Paints the switch onto a fresh canvas; opaque or keyed.
    Color paintedCentre(float value, bool transparent) {
        toggle->setValue(value);
        toggle->setTransparent(transparent);
        PixelCanvas canvas(280, 198, Backdrop);
        DrawSurface surface(frame(), canvas.dc(), nullptr);
        toggle->paint(&surface);
        corner = canvas.at(SwitchArea.left, SwitchArea.top);
        return canvas.at(248, 148);
    }

    ToggleSwitch* toggle{nullptr};
    Color corner;
};

} // namespace

// The upper picture for exactly 0, the lower one for anything else; keyed drawing lets the
// backdrop through the pictures' white frame.
TEST_F(ToggleSwitchTest, PaintsTheUpperPictureForZeroOnly) {
    EXPECT_EQ(paintedCentre(0.0f, false), Off);
    EXPECT_EQ(corner, ColorWhite);
    EXPECT_FALSE(toggle->needsRedraw());
    EXPECT_EQ(paintedCentre(1.0f, false), On);
    EXPECT_EQ(paintedCentre(0.5f, false), On);
    EXPECT_EQ(paintedCentre(1.0f, true), On);
    EXPECT_EQ(corner, Backdrop);
}

struct ClickCase {
    DWORD down, up;
    float from, to;
    bool reported;
};

class SwitchClick : public ToggleSwitchTest, public testing::WithParamInterface<ClickCase> {};

// Every left press flips and reports, even when the new value is the one already painted (0.5
// shows the lower picture and becomes 1); the other buttons do nothing.
TEST_P(SwitchClick, FlipsOnEveryLeftPress) {
    const ClickCase c = GetParam();
    toggle->setValue(c.to);
    toggle->setNeedsRedraw(false); // painted already as the click leaves it
    toggle->setValue(c.from);
    movePointerTo(frame()->getWindow(), 248, 148);
    sendInput({mouseButton(c.down)});
    if (c.reported)
        pumpUntil([&] { return !listener.reports.empty(); });
    else
        pumpFor(50);
    EXPECT_EQ(toggle->getValue(), c.to) << "from " << c.from;
    ASSERT_EQ(listener.reports.size(), c.reported ? 1u : 0u);
    if (c.reported) {
        EXPECT_EQ(listener.reports[0].value, c.to);
    }
    sendInput({mouseButton(c.up)});
    pumpMessages();
    EXPECT_EQ(toggle->getValue(), c.to) << "nothing happens on the release";
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, SwitchClick,
    testing::Values(ClickCase{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0.0f, 1.0f, true},
                    ClickCase{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1.0f, 0.0f, true},
                    ClickCase{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0.5f, 1.0f, true},
                    ClickCase{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1.7f, 0.0f, true},
                    ClickCase{MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 0.0f, 0.0f, false},
                    ClickCase{MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 1.0f, 1.0f, false}));
