/*
 * Routes X errors to a handler that only sets a flag while the trap lives. Each step first syncs,
 * so errors of earlier requests are not counted, and the old handler is put back afterwards.
 */
#include "X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace {

bool errorSeen = false;

int recordError(Display*, XErrorEvent*) {
    errorSeen = true;
    return 0;
}

} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display(display) {
    // Errors of earlier requests reach the old handler before the flag clears.
    XSync(display, False);
    errorSeen = false;
    previous = reinterpret_cast<int (*)(Display*, void*)>(XSetErrorHandler(recordError));
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous));
}

bool X11ErrorTrap::failed() {
    XSync(display, False);
    return errorSeen;
}
