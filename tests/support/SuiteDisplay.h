#pragma once

// A private X server for one test suite, named in DISPLAY for everything the suite opens, with
// one connection to it held for the whole suite: an X server resets itself whenever its last
// client goes, and refuses connections meanwhile. Include GoogleTest before this header: Xlib's
// macros (None, Bool) would break its names.

#include "PrivateDisplay.h"

#include <X11/Xlib.h>

#include <cstdlib>

class SuiteDisplay {
public:
    SuiteDisplay() {
        setenv("DISPLAY", server.name().c_str(), 1);
        held = XOpenDisplay(nullptr);
    }
    ~SuiteDisplay() {
        if (held) XCloseDisplay(held);
    }
    SuiteDisplay(const SuiteDisplay&) = delete;
    SuiteDisplay& operator=(const SuiteDisplay&) = delete;

    // Null when the server took no connection.
    Display* connection() const { return held; }

private:
    PrivateDisplay server;
    Display* held{nullptr};
};

// A test suite on a private X server, with `x` its connection held through the suite.
class SuiteDisplayTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        display = new SuiteDisplay();
        x = display->connection();
        ASSERT_NE(x, nullptr);
    }
    static void TearDownTestSuite() {
        x = nullptr;
        delete display;
        display = nullptr;
    }

    // A top-level window of the given size, shown on the server before this returns.
    static Window shownWindow(unsigned width, unsigned height) {
        const Window made =
            XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, 0);
        XMapWindow(x, made);
        XSync(x, False);
        return made;
    }

    static inline SuiteDisplay* display{nullptr};
    static inline Display* x{nullptr};
};
