#pragma once

// An X server of zubhost's own (Xvfb) for a window nobody is meant to see: started when a
// picture of an editor is asked for and there is no display, stopped when the object goes, or
// by the system when zubhost ends without stopping it.

#include <string>
#include <sys/types.h>

class PrivateDisplay {
public:
    static constexpr double StartTimeLimit = 10.0; // seconds

    // Throws std::runtime_error when Xvfb is missing or does not start in time.
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // What DISPLAY names it by, e.g. ":3".
    const std::string& name() const { return display; }

private:
    pid_t server{-1};
    std::string display;
};
