/*
 * Gives the frame a child window of the host's window on Windows and routes that window's messages
 * to it. A window class named after the module handle is registered by the first frame and
 * unregistered by the last, counted in frameClassUsers. Each window stores its frame in
 * GWLP_USERDATA so the static window procedure can find it. Paints, mouse presses and edit-colour
 * requests become view calls through a DrawSurface over the paint or window context, and OLE drag
 * and drop stays registered while the window is open. WM_DESTROY from the host marks the window
 * closed so that later calls leave it alone.
 */
#include "EditorFrame.h"

#include "DrawSurface.h"
#include "DropTarget.h"
#include "GdiLedger.h"
#include "ModuleHandle.h"
#include "TextEntryHolder.h"

#include <ole2.h>

#include <cstdio>

namespace {

// "Plugin" and up to 16 hexadecimal digits of a 64-bit module handle.
char frameWindowClassName[24];
// Frames that use the window class; the last one to go unregisters it.
std::int32_t frameClassUsers = 0;

HINSTANCE moduleInstance() { return static_cast<HINSTANCE>(moduleHandle); }

void registerWindowClass(WNDPROC procedure) {
    // %08llx pads to at least eight digits but prints all sixteen of a large handle, and the
    // 24-byte name holds "Plugin", sixteen digits and the terminator.
    std::snprintf(frameWindowClassName, sizeof frameWindowClassName, "Plugin%08llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(moduleHandle)));
    WNDCLASSA windowClass{};
    windowClass.style = CS_GLOBALCLASS; // no CS_DBLCLKS: a double click arrives as two presses
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = moduleInstance();
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // The system owns this colour brush, so the class never deletes it.
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = frameWindowClassName;
    RegisterClassA(&windowClass);
}

void releaseWindowClass() {
    // Only the last frame to go unregisters; a failed createWindow undoes its own count through
    // here too.
    if (--frameClassUsers == 0) UnregisterClassA(frameWindowClassName, moduleInstance());
}

} // namespace

EditorFrame::EditorFrame(const Rect& bounds, void* parentWindow, ToolkitEditor* editor)
    : View(bounds), editor(editor), parentWindow(parentWindow) {
    // This OleInitialize is matched by the OleUninitialize in the destructor, even when no window
    // was made.
    OleInitialize(nullptr);
    createWindow(parentWindow);
}

EditorFrame::~EditorFrame() {
    // Drag and drop is revoked first, while the window may still exist and before the views a drop
    // would reach are removed.
    enableDropTarget(false);
    removeAllChildren(true);
    setBackdrop(nullptr);
    OleUninitialize();
    // Without a window the class was never counted, or its count was already given back, so there
    // is nothing to release.
    if (!window) return;
    // A window that the host already destroyed is not touched again: its handle is dead.
    if (windowOpen) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0); // late messages find no frame
        DestroyWindow(window);
    }
    releaseWindowClass();
}

const char* EditorFrame::windowClassName() { return frameWindowClassName; }

bool EditorFrame::createWindow(void* parent) {
    if (!parent) return false;
    // The class is registered on the first frame only, under a name built from the module handle.
    if (++frameClassUsers == 1) registerWindowClass(windowProcedure);
    // The window sits at the parent's origin and takes the frame's size.
    window = CreateWindowExA(0, frameWindowClassName, "Window", WS_CHILD | WS_VISIBLE, 0, 0,
                             bounds.width(), bounds.height(), static_cast<HWND>(parent), nullptr,
                             moduleInstance(), nullptr);
    if (!window) {
        releaseWindowClass();
        return false;
    }
    // Messages sent during CreateWindowExA find no frame yet and go to DefWindowProcA.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    enableDropTarget(true);
    return true;
}

bool EditorFrame::enableDropTarget(bool on) {
    // A call that repeats the current state does nothing, so the destructor and windowDestroyed
    // can both revoke.
    if (on == dropEnabled) return true;
    if (!window) return false;
    if (on) {
        // The registration holds the only reference; if it fails, the target goes at once.
        DropTarget* target = new DropTarget(this);
        target->AddRef();
        RegisterDragDrop(window, target);
        target->Release();
    } else {
        // Revoking gives up the registration's reference, which deletes the target.
        RevokeDragDrop(window);
    }
    dropEnabled = on;
    return true;
}

LRESULT CALLBACK EditorFrame::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    auto* frame = reinterpret_cast<EditorFrame*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // A zero user-data slot, before createWindow stores the frame or after the destructor clears
    // it, sends every message to the default procedure.
    if (frame) {
        switch (message) {
        case WM_PAINT:
            // With nothing to update, the message goes on to DefWindowProcA, which validates the
            // window.
            if (!GetUpdateRect(window, nullptr, FALSE)) break;
            frame->paintMessage();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        // Left, right and middle presses share one handler; the message's button is not passed on.
        case WM_MBUTTONDOWN: frame->pressMessage(lParam); return 0;
        case WM_CTLCOLOREDIT:
            // The edit window gets the holder's colours only while the focus view is a text entry
            // holder; otherwise it keeps the default colours.
            if (auto* holder = dynamic_cast<TextEntryHolder*>(frame->focusView))
                return reinterpret_cast<LRESULT>(frame->colorEntry(holder, HDC(wParam)));
            break;
        case WM_DESTROY: frame->windowDestroyed(); break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void EditorFrame::paintMessage() {
    PAINTSTRUCT painting;
    // The surface lives in an inner scope so that it puts the context's own objects back before
    // EndPaint ends the paint.
    HDC dc = BeginPaint(window, &painting);
    {
        DrawSurface surface(this, dc, window);
        paint(&surface);
    }
    EndPaint(window, &painting);
}

void EditorFrame::pressMessage(LPARAM where) {
    // The press arrives in client pixels, the window coordinates the views use.
    Point at{LOWORD(where), HIWORD(where)};
    drawNow([&](DrawSurface& surface) { onMouseDown(&surface, at); });
}

// The host destroyed its window, and ours with it: the window is still valid here, for the last
// time, so the drop registration goes now.
void EditorFrame::windowDestroyed() {
    enableDropTarget(false);
    // From here on drawNow and getPointerPosition no longer use the window, and the destructor
    // skips DestroyWindow.
    windowOpen = false;
    parentWindow = nullptr;
}

bool EditorFrame::drawNow(const std::function<void(DrawSurface&)>& action) {
    // Draws nothing and returns false when no window was made or the host has destroyed it.
    if (!window || !windowOpen) return false;
    HDC dc = GdiLedger::windowContext(window);
    {
        DrawSurface surface(this, dc, window);
        action(surface);
    }
    GdiLedger::releaseWindowContext(window, dc);
    return true;
}

// Each request makes a new brush and deletes the previous one, so the slot holds the brush last
// handed to the edit window.
HBRUSH EditorFrame::colorEntry(TextEntryHolder* holder, HDC dc) {
    const Color background = holder->entryBackgroundColor();
    SetTextColor(dc, colorValue(holder->entryTextColor()));
    SetBkColor(dc, colorValue(background));
    HBRUSH& brush = holder->entryBrushSlot();
    GdiLedger::deleteObject(brush);
    brush = GdiLedger::made(CreateSolidBrush(colorValue(background)));
    return brush;
}

bool EditorFrame::getPointerPosition(Point& out) {
    POINT screen{0, 0};
    GetCursorPos(&screen);
    // Without an open window the screen position is returned unchanged; the result is true in
    // every case.
    out = {screen.x, screen.y};
    RECT area;
    // The origin is read from the window's current screen rectangle on each call.
    if (window && windowOpen && GetWindowRect(window, &area))
        out = {out.h - area.left, out.v - area.top};
    return true;
}
