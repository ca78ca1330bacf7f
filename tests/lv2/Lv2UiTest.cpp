// The plug-in's X11 UI as an LV2 host loads it: from the bundle's UI library, inside a window
// of the host's on a private X server, driven by the host's idle calls, with a drag on the Hold
// knob played as real pointer input through XTest while the knob tracks it.

#include "ControlPort.h"

// GoogleTest before Xlib, whose macros (None, Bool) would break its names.
#include <gtest/gtest.h>

#include "SuiteDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Write {
    std::uint32_t port;
    float value;
};

struct Touch {
    std::uint32_t port;
    bool grabbed;
};

// What the UI told its host.
struct HostLog {
    std::vector<Write> writes;
    std::vector<Touch> touches;
    int width{0};
    int height{0};
};

void recordWrite(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                 std::uint32_t format, const void* buffer) {
    auto* log = static_cast<HostLog*>(controller);
    ASSERT_EQ(format, 0u);
    ASSERT_EQ(size, sizeof(float));
    float value = 0;
    std::memcpy(&value, buffer, sizeof value);
    log->writes.push_back({port, value});
}

void recordTouch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
    static_cast<HostLog*>(handle)->touches.push_back({port, grabbed});
}

int recordSize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* log = static_cast<HostLog*>(handle);
    log->width = width;
    log->height = height;
    return 0;
}

constexpr std::uint32_t HoldPort = PortFirstControl + 1;

class Lv2Ui : public SuiteDisplayTest {
protected:
    static void SetUpTestSuite() {
        SuiteDisplayTest::SetUpTestSuite();
        if (HasFatalFailure()) return;
        library = dlopen(TESSALY_LV2_BUNDLE "/tessaly_ui.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(std::uint32_t)>(
            dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
    }

    void SetUp() override {
        ASSERT_NE(descriptor, nullptr);
        ASSERT_NE(x, nullptr);
        parent = shownWindow(280, 198);
    }
    void TearDown() override {
        if (ui) descriptor->cleanup(ui);
        if (parent) XDestroyWindow(x, parent);
        XSync(x, False);
    }

    LV2UI_Handle instantiate(bool withParent) {
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(std::uintptr_t(parent))};
        touchFeature = {LV2_UI__touch, &touch};
        resizeFeature = {LV2_UI__resize, &resize};
        const LV2_Feature* features[] = {withParent ? &parentFeature : &touchFeature, &touchFeature,
                                         &resizeFeature, nullptr};
        ui = descriptor->instantiate(descriptor, "urn:korvane:tessaly", TESSALY_LV2_BUNDLE,
                                     recordWrite, &log, &widget, features);
        return ui;
    }

    int idle() {
        auto* idling = static_cast<const LV2UI_Idle_Interface*>(
            descriptor->extension_data(LV2_UI__idleInterface));
        return idling->idle(ui);
    }

    static inline void* library{nullptr};
    static inline const LV2UI_Descriptor* descriptor{nullptr};
    Window parent{0};
    HostLog log;
    LV2UI_Touch touch{&log, recordTouch};
    LV2UI_Resize resize{&log, recordSize};
    LV2_Feature parentFeature{};
    LV2_Feature touchFeature{};
    LV2_Feature resizeFeature{};
    LV2UI_Widget widget{nullptr};
    LV2UI_Handle ui{nullptr};
};

// A hand on its own display connection: down on the Hold knob's centre, a few moves right and
// then down past the knob's maximum at its lower right, and up. The knob tracks the moves in its
// own loop inside an idle.
void dragHoldKnob(Window parent) {
    Display* hand = XOpenDisplay(nullptr);
    auto moveTo = [&](int px, int py) {
        int sx = 0;
        int sy = 0;
        Window child = 0;
        XTranslateCoordinates(hand, parent, DefaultRootWindow(hand), px, py, &sx, &sy, &child);
        XTestFakeMotionEvent(hand, DefaultScreen(hand), sx, sy, CurrentTime);
        XSync(hand, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    };
    moveTo(110, 60);
    XTestFakeButtonEvent(hand, 1, True, CurrentTime);
    XSync(hand, False);
    for (int h = 115; h <= 125; h += 5)
        moveTo(h, 60);
    for (int v = 65; v <= 80; v += 5)
        moveTo(125, v);
    XTestFakeButtonEvent(hand, 1, False, CurrentTime);
    XSync(hand, False);
    XCloseDisplay(hand);
}

} // namespace

TEST_F(Lv2Ui, OpensInTheHostsWindowAtTheEditorsSize) {
    ASSERT_NE(instantiate(true), nullptr);
    EXPECT_EQ(log.width, 280);
    EXPECT_EQ(log.height, 198);
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(x, parent, &root, &up, &children, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Window(reinterpret_cast<std::uintptr_t>(widget)), children[0]);
    XFree(children);
    EXPECT_EQ(idle(), 0);
}

TEST_F(Lv2Ui, RefusesAHostWithoutAParentWindow) { EXPECT_EQ(instantiate(false), nullptr); }

// The drag is one touch gesture, and every value on the way is written to the Hold port in
// seconds, the port's unit.
TEST_F(Lv2Ui, ADragWritesTheControlPortInsideATouchGesture) {
    ASSERT_NE(instantiate(true), nullptr);
    const float hold = 1.5f; // the middle of Hold's 0 to 3 seconds
    descriptor->port_event(ui, HoldPort, sizeof hold, 0, &hold);
    idle(); // the first idle paints; a press waits for the window's first paint
    std::atomic<bool> letGo{false};
    std::thread hand([&] {
        dragHoldKnob(parent);
        letGo = true;
    });
    // The host's idles go on while the hand moves; the idle that takes the press returns only
    // once the button is up.
    while (!letGo) {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    hand.join();
    idle();
    ASSERT_EQ(log.touches.size(), 2u);
    EXPECT_EQ(log.touches[0].port, HoldPort);
    EXPECT_TRUE(log.touches[0].grabbed);
    EXPECT_EQ(log.touches[1].port, HoldPort);
    EXPECT_FALSE(log.touches[1].grabbed);
    ASSERT_FALSE(log.writes.empty());
    for (const Write& w : log.writes)
        EXPECT_EQ(w.port, HoldPort);
    // Past the lower right end the knob stays at its maximum: 3 seconds.
    EXPECT_EQ(log.writes.back().value, 3.0f);
}
