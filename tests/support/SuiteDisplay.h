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
