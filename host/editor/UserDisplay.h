#pragma once

// The X display the user's DISPLAY names, looked at before Wine is asked to show a window there:
// Wine says nothing useful of a display it cannot open, so an X server that does not listen is
// named here.

#include <string>

class UserDisplay {
public:
    // Throws std::runtime_error when no X server accepts a connection at `name` (":0",
    // "unix:1.0", "host:2"); a name of another shape is left for Wine to judge.
    static void requireReachable(const std::string& name);
};
