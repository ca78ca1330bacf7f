#pragma once

// A host for one plug-in's editor, as small as a host can be: it loads the DLL, makes an
// instance through its main, applies the program and parameter settings, opens the editor in a
// top-level window of the editor's size and idles it on a timer. The gestures are then played
// as real input; afterwards the window's picture is saved and the host ends, or, without a
// picture asked for, it stays until the window is closed. Every automation, begin-edit and
// end-edit request of the plug-in is printed as a line on the standard output, and so is the
// opening of the window.

#include "EditorRequest.h"
#include "PluginRecord.h"
#include "PointerScript.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

class EditorHost {
public:
    static constexpr UINT IdleInterval = 30; // milliseconds between two editor idles
    // Idles between the last gesture and the picture: the editor redraws what changed at its
    // next idle, and the window system takes a moment to show it.
    static constexpr int SettlingIdles = 10;

    // Throws std::runtime_error when the DLL does not load, has no main, makes no instance
    // with an editor, or a setting does not fit it.
    explicit EditorHost(const EditorRequest& request);
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // Opens the editor and runs until the picture is saved or the window is closed; throws
    // std::runtime_error when the window or the picture cannot be made.
    void run();

private:
    static std::intptr_t TESSALY_CDECL callback(PluginRecord* record, std::int32_t opcode,
                                                std::int32_t index, std::intptr_t value, void* ptr,
                                                float opt);
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
    // Sees every message the thread takes from its queue, whichever loop takes it (a control's
    // own loop during a drag too), so that the script knows what the editor got.
    static LRESULT CALLBACK messageWatch(int code, WPARAM w, LPARAM l);
    std::intptr_t answer(std::int32_t opcode, std::int32_t index, float opt);
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);

    void openWindow();
    void idle();
    void finish();
    void closeEditor();

    EditorRequest request;
    HMODULE library{nullptr};
    PluginRecord* record{nullptr};
    HWND window{nullptr};
    HHOOK watch{nullptr};
    std::unique_ptr<PointerScript> script;
    int settling{0};
    bool editorOpen{false};
    std::string failure; // what went wrong inside the message loop
};
