#include "EditorFrame.h"

#include "DrawSurface.h"
#include "TextEntryHolder.h"
#include "WindowPicture.h"
#include "X11ErrorTrap.h"
#include "XdndTarget.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

namespace {

constexpr long FrameEvents =
    ExposureMask | ButtonPressMask | KeyPressMask | FocusChangeMask | StructureNotifyMask;

::Window windowId(void* parent) { return ::Window(reinterpret_cast<std::uintptr_t>(parent)); }

} // namespace

EditorFrame::EditorFrame(const Rect& bounds, void* parentWindow, ToolkitEditor* editor)
    : View(bounds), editor(editor), parentWindow(parentWindow) {
    createWindow(parentWindow);
}

EditorFrame::~EditorFrame() {
    enableDropTarget(false);
    removeAllChildren(true);
    setBackdrop(nullptr);
    closeWindow();
}

// The frame's window belongs to its display connection: closing the connection destroys the
// window, and asks nothing of a window the host may have destroyed already.
void EditorFrame::closeWindow() {
    delete picture;
    picture = nullptr;
    if (display) XCloseDisplay(display);
    display = nullptr;
    window = 0;
}

// The parent is the host's X11 window id; a window that does not exist gives no frame window.
bool EditorFrame::createWindow(void* parent) {
    if (!parent) return false;
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    {
        X11ErrorTrap trap(display);
        window = XCreateSimpleWindow(display, windowId(parent), 0, 0, unsigned(bounds.width()),
                                     unsigned(bounds.height()), 0, 0, 0);
        // No background: the frame paints every pixel, and an exposure shows no flash of black.
        XSetWindowBackgroundPixmap(display, window, None);
        XSelectInput(display, window, FrameEvents);
        XMapWindow(display, window);
        if (trap.failed()) {
            closeWindow();
            return false;
        }
    }
    picture = new WindowPicture(display, window, bounds.width(), bounds.height());
    enableDropTarget(true);
    return true;
}

bool EditorFrame::enableDropTarget(bool on) {
    if (on == dropEnabled) return true;
    if (!window) return false;
    delete dropTarget;
    dropTarget = on ? new XdndTarget(display, window, this) : nullptr;
    dropEnabled = on;
    return true;
}

// Inside a press (a knob tracks its drag in a loop of idles) only exposures are handled: a
// second press must wait for the first to end, as it does in a Windows message queue.
void EditorFrame::dispatchEvents(bool paintOnly) {
    if (!display) return;
    XEvent event;
    if (paintOnly || dispatching) {
        while (XCheckTypedWindowEvent(display, window, Expose, &event))
            handleEvent(event);
        return;
    }
    dispatching = true;
    while (display && XPending(display) > 0) {
        XNextEvent(display, &event);
        handleEvent(event);
    }
    dispatching = false;
}

void EditorFrame::handleEvent(XEvent& event) {
    if (event.xany.window != window) return;
    switch (event.type) {
    case Expose:
        if (event.xexpose.count == 0) paintMessage();
        break;
    case ButtonPress:
        if (event.xbutton.button <= Button3) pressMessage({event.xbutton.x, event.xbutton.y});
        break;
    case KeyPress:
        if (auto* holder = dynamic_cast<TextEntryHolder*>(focusView)) {
            char typed[8] = {};
            KeySym symbol = NoSymbol;
            const int length =
                XLookupString(&event.xkey, typed, int(sizeof typed) - 1, &symbol, nullptr);
            typed[length > 0 ? length : 0] = '\0';
            holder->entryKey(symbol, typed);
        }
        break;
    // The window lost the keyboard to another window, not merely the pointer's way of giving
    // it, nor to a grab that gives it back.
    case FocusOut:
        if (event.xfocus.mode != NotifyNormal || event.xfocus.detail == NotifyPointer ||
            event.xfocus.detail == NotifyInferior)
            break;
        if (auto* holder = dynamic_cast<TextEntryHolder*>(focusView)) holder->entryFocusLost();
        break;
    case ClientMessage:
        if (dropTarget) dropTarget->clientMessage(event.xclient);
        break;
    case SelectionNotify:
        if (dropTarget) dropTarget->selectionNotify(event.xselection);
        break;
    case DestroyNotify: windowDestroyed(); break;
    }
}

void EditorFrame::paintMessage() {
    {
        DrawSurface surface(this, picture, window);
        paint(&surface);
    }
    picture->showAll();
}

void EditorFrame::pressMessage(Point where) {
    drawNow([&](DrawSurface& surface) { onMouseDown(&surface, where); });
}

void EditorFrame::windowDestroyed() {
    enableDropTarget(false);
    windowOpen = false;
    parentWindow = nullptr;
}

void EditorFrame::takeKeyboardFocus() {
    if (!display || !windowOpen) return;
    X11ErrorTrap trap(display); // a window not yet viewable cannot take the focus
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
}

bool EditorFrame::drawNow(const std::function<void(DrawSurface&)>& action) {
    if (!window || !windowOpen) return false;
    DrawSurface surface(this, picture, window);
    action(surface);
    return true;
}

bool EditorFrame::getPointerPosition(Point& out) {
    out = {0, 0};
    if (!display) return true;
    ::Window root = 0;
    ::Window child = 0;
    int rootX = 0;
    int rootY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, windowOpen ? window : DefaultRootWindow(display), &root, &child, &rootX,
                  &rootY, &out.h, &out.v, &mask);
    return true;
}
