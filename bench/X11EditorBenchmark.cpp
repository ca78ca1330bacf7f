// What the editor of TESSALY.so costs a Linux host on X11, measured as the Windows editor
// benchmark measures the DLLs' editors: opening the editor to its first full paint, an idle with
// nothing to repaint, a full repaint (the window exposed again, and the idle that paints it),
// and a knob step (the host moves a knob, and the next idle repaints it). Each figure is the
// median of its repetitions, in milliseconds, wall-clock time, printed as a row of the Windows
// benchmark's table; scripts/bench-editor runs both on one X server.
//   x11_editor_benchmark [TESSALY.so]

#include "EditorInterface.h"
#include "EditorTiming.h"
#include "Opcodes.h"
#include "PluginRecord.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

std::intptr_t TESSALY_CDECL host(PluginRecord*, std::int32_t opcode, std::int32_t, std::intptr_t,
                                 void*, float) {
    return opcode == ReqVersion ? 2400 : 0;
}

// The editor's own window: the one child of the host's window.
Window childOf(Display* display, Window parent) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, parent, &root, &up, &children, &count);
    const Window child = count > 0 ? children[0] : 0;
    if (children) XFree(children);
    return child;
}

} // namespace

int main(int argc, char** argv) {
    const char* library = argc > 1 ? argv[1] : TESSALY_PLUGIN_SO;
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    auto entry =
        handle
            ? reinterpret_cast<PluginRecord*(TESSALY_CDECL*)(HostCallback)>(dlsym(handle, "main"))
            : nullptr;
    PluginRecord* record = entry ? entry(host) : nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!record || !display) {
        std::fprintf(stderr, "x11_editor_benchmark: %s\n",
                     display ? "the library made no instance" : "no X display");
        return 1;
    }
    auto dispatch = [&](std::int32_t opcode, void* ptr = nullptr) {
        return record->dispatchProc(record, opcode, 0, 0, ptr, 0.0f);
    };
    dispatch(OpOpen);
    EditorRect* rect = nullptr;
    dispatch(OpEditorRect, &rect);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                              unsigned(rect->right - rect->left),
                                              unsigned(rect->bottom - rect->top), 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    void* parentId = reinterpret_cast<void*>(std::uintptr_t(parent));

    // The first idle after opening handles the editor window's first exposure and paints it.
    const double open = medianMilliseconds(
        20,
        [&] {
            dispatch(OpEditorOpen, parentId);
            dispatch(OpEditorIdle);
        },
        [&] { dispatch(OpEditorClose); });
    dispatch(OpEditorIdle);
    const double idle = medianMilliseconds(1000, [&] { dispatch(OpEditorIdle); });
    const Window editor = childOf(display, parent);
    const double repaint = medianMilliseconds(
        100, [&] { dispatch(OpEditorIdle); },
        [&] {
            XClearArea(display, editor, 0, 0, 0, 0, True);
            XSync(display, False);
        });
    int step = 0;
    const double knobStep = medianMilliseconds(
        200, [&] { dispatch(OpEditorIdle); },
        [&] { record->setParamProc(record, 0, (++step % 100) / 100.0f); });
    dispatch(OpEditorClose);
    dispatch(OpClose);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    std::printf("%-36s %12.3f %12.3f %12.3f %12.3f\n", "X11 editor of TESSALY.so", open, idle,
                repaint, knobStep);
    return 0;
}
