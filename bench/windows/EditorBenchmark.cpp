// What the editor costs a Windows host, for the 64-bit DLL in the host's process and for the
// 32-bit DLL through the x86 bridge (its code on the emulator, its window calls carried out here
// by Wine), in one run: opening the editor to its first full paint, an idle with nothing to
// repaint, a full repaint, and a knob step (the host moves a knob, and the next idle repaints
// it). Each figure is the median of its repetitions, in milliseconds, wall-clock time.
//   editor_benchmark.exe TESSALY64.dll tessaly_x86_bridge.dll
// The bridge serves the DLL that TESSALY_EMULATED_DLL names, through the server that
// TESSALY_X86_SERVER names; scripts/bench-editor sets both. Aims: an idle under 1 ms, a full
// repaint under 20 ms.

#include "EditorInterface.h"
#include "EditorTiming.h"
#include "Opcodes.h"
#include "PluginRecord.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {
using MainFunction = PluginRecord*(TESSALY_CDECL*)(HostCallback);
std::intptr_t TESSALY_CDECL host(PluginRecord*, std::int32_t opcode, std::int32_t, std::intptr_t,
                                 void*, float) {
    return opcode == ReqVersion ? 2400 : 0;
}

void pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

struct Figures {
    double open{0}, idle{0}, repaint{0}, knobStep{0};
};

class Route {
public:
    explicit Route(const char* dll) {
        HMODULE library = LoadLibraryA(dll);
        auto entry = library ? reinterpret_cast<MainFunction>(
                                   reinterpret_cast<void*>(GetProcAddress(library, "main")))
                             : nullptr;
        record = entry ? entry(host) : nullptr;
        if (record == nullptr) return;
        dispatch(OpOpen);
        dispatch(OpSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(OpSetBlockSize, 0, 512);
        EditorRect* rect = nullptr;
        dispatch(OpEditorRect, 0, 0, &rect);
        width = rect ? rect->right - rect->left : 0;
        height = rect ? rect->bottom - rect->top : 0;
        parent = CreateWindowExA(0, "STATIC", "editor benchmark", WS_POPUP | WS_VISIBLE, 0, 0,
                                 width, height, nullptr, nullptr, nullptr, nullptr);
    }
    bool ready() const { return record != nullptr && parent != nullptr && width > 0; }

    Figures measure() {
        Figures figures;
        figures.open = medianMilliseconds(
            20,
            [&] {
                dispatch(OpEditorOpen, 0, 0, parent);
                UpdateWindow(editorWindow());
            },
            [&] {
                dispatch(OpEditorClose);
                pump();
            });
        pump();
        dispatch(OpEditorIdle);
        pump();
        figures.idle = medianMilliseconds(1000, [&] { dispatch(OpEditorIdle); });
        figures.repaint = medianMilliseconds(
            100, [&] { UpdateWindow(editorWindow()); },
            [&] { InvalidateRect(editorWindow(), nullptr, FALSE); });
        int step = 0;
        figures.knobStep = medianMilliseconds(
            200, [&] { dispatch(OpEditorIdle); },
            [&] { record->setParamProc(record, 0, (++step % 100) / 100.0f); });
        dispatch(OpEditorClose);
        return figures;
    }

private:
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f) {
        return record->dispatchProc(record, opcode, index, value, ptr, opt);
    }
    HWND editorWindow() const { return GetWindow(parent, GW_CHILD); }

    PluginRecord* record{nullptr};
    HWND parent{nullptr};
    int width{0};
    int height{0};
};
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: editor_benchmark.exe TESSALY64.dll tessaly_x86_bridge.dll\n");
        return 2;
    }
    const char* names[] = {"64-bit DLL in the host's process", "32-bit DLL through the x86 bridge"};
    Figures figures[2];
    for (int r = 0; r < 2; ++r) {
        Route route(argv[1 + r]);
        if (!route.ready()) {
            std::fprintf(stderr, "editor_benchmark: %s opened no editor\n", argv[1 + r]);
            return 1;
        }
        figures[r] = route.measure();
    }
    std::printf("%-36s %12s %12s %12s %12s\n", "median, ms", "open+paint", "idle", "repaint",
                "knob step");
    for (int r = 0; r < 2; ++r)
        std::printf("%-36s %12.3f %12.3f %12.3f %12.3f\n", names[r], figures[r].open,
                    figures[r].idle, figures[r].repaint, figures[r].knobStep);
    const Figures& bridged = figures[1];
    std::printf("aims through the bridge: idle under 1 ms (%s), full repaint under 20 ms (%s)\n",
                bridged.idle < 1.0 ? "met" : "missed", bridged.repaint < 20.0 ? "met" : "missed");
    return 0;
}
