#pragma once

// Catches the errors of the X requests made while it lives, instead of the default handler,
// which ends the whole process (and with it the host) on a window that is already gone. The
// handler is the process's one and only: it is put back as it was when the trap goes.

using Display = struct _XDisplay;

class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;
    ~X11ErrorTrap();

    // Waits for the server to answer every request so far; true when one of them failed.
    bool failed();

private:
    Display* display;
    int (*previous)(Display*, void*);
};
