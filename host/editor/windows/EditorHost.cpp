#include "EditorHost.h"

#include "BridgeQueries.h"
#include "EditorInterface.h"
#include "HostCalls.h"
#include "Opcodes.h"
#include "WindowCapture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// The one host of the process: the plug-in's requests and the window's messages find it here.
EditorHost* activeHost = nullptr;

const char WindowClassName[] = "TessalyEditorHost";
constexpr UINT_PTR IdleTimer = 1;

using EntryFunction = PluginRecord*(TESSALY_CDECL*)(HostCallback);

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string systemMessage(DWORD code) {
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

} // namespace

EditorHost::EditorHost(const EditorRequest& wanted) : request(wanted) {
    library = LoadLibraryA(request.plugin.c_str());
    if (library == nullptr)
        throw std::runtime_error("cannot load " + request.plugin + ": " +
                                 systemMessage(GetLastError()));
    // Through void*, as the system hands out every export under one function type.
    auto entry =
        reinterpret_cast<EntryFunction>(reinterpret_cast<void*>(GetProcAddress(library, "main")));
    if (entry == nullptr) throw std::runtime_error(request.plugin + " has no entry point main");
    activeHost = this;
    record = entry(callback);
    startPlugin(record, request);
}

EditorHost::~EditorHost() {
    if (record != nullptr) {
        closeEditor();
        dispatch(OpClose);
    }
    if (watch != nullptr) UnhookWindowsHookEx(watch);
    if (window != nullptr) DestroyWindow(window);
    if (library != nullptr) FreeLibrary(library);
    activeHost = nullptr;
}

std::intptr_t EditorHost::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                   void* ptr, float opt) {
    return record->dispatchProc(record, opcode, index, value, ptr, opt);
}

std::intptr_t TESSALY_CDECL EditorHost::callback(PluginRecord*, std::int32_t opcode,
                                                 std::int32_t index, std::intptr_t, void*,
                                                 float opt) {
    return activeHost ? activeHost->answer(opcode, index, opt) : 0;
}

std::intptr_t EditorHost::answer(std::int32_t opcode, std::int32_t index, float opt) {
    return answerRequest(
        opcode, index, opt, [this](const std::string& line) { say(line); },
        [this] {
            if (script) script->advance();
        });
}

void EditorHost::openWindow() {
    const auto [width, height] = editorSize(record, request);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = WindowClassName;
    RegisterClassA(&windowClass);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT outer{0, 0, width, height};
    AdjustWindowRect(&outer, style, FALSE);
    window = CreateWindowExA(0, WindowClassName, "Tessaly editor", style, 40, 40,
                             outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    // Wine's display driver fails without setting an error when it has no X display to use.
    const DWORD error = GetLastError();
    if (window == nullptr)
        throw std::runtime_error(
            "cannot make the editor's window: " +
            (error != 0 ? systemMessage(error)
                        : "Wine's window system gave no reason, as when it cannot use the X "
                          "display"));
    dispatch(OpEditorOpen, 0, 0, window);
    editorOpen = true;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    say(std::string(EditorOpenLine) + ", " + std::to_string(width) + " x " +
        std::to_string(height) + " pixels");
}

// A gesture starts on the editor; a drag may end anywhere, as the control holds the pointer.
void EditorHost::run() {
    openWindow();
    // Nothing may be thrown through the window system's call of the window procedure: a
    // parameter that cannot be set fails the script's run.
    script = std::make_unique<PointerScript>(window, request.gestures, request.heldKeys,
                                             [this](const std::string& text) {
                                                 try {
                                                     applySetting(record, text);
                                                 } catch (const std::exception& error) {
                                                     failure = error.what();
                                                 }
                                             });
    watch = SetWindowsHookExA(WH_GETMESSAGE, messageWatch, nullptr, GetCurrentThreadId());
    if (watch == nullptr)
        throw std::runtime_error("cannot watch the editor's input: " +
                                 systemMessage(GetLastError()));
    SetTimer(window, IdleTimer, IdleInterval, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (!failure.empty()) throw std::runtime_error(failure);
}

void EditorHost::idle() {
    dispatch(OpEditorIdle);
    if (!script->failure().empty()) failure = script->failure();
    if (!failure.empty()) return finish();
    // The x86 bridge, which zubhost chose for a 32-bit DLL (it names the DLL), tells what the
    // DLL did wrong on the emulator; the editor closes on it, as on a crash in this process.
    char faults[1024] = {};
    if (std::getenv("TESSALY_EMULATED_DLL") &&
        dispatch(OpVendorCall, FaultsQuery, sizeof faults, faults) == 1 && faults[0] != '\0') {
        const std::string text = faults;
        failure = "the plug-in " + text.substr(0, text.find('\n'));
        return finish();
    }
    if (!script->finished()) {
        script->advance();
        return;
    }
    if (request.picture.empty() || ++settling < SettlingIdles) return;
    // What the last gesture changed is drawn before the picture is taken.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Nothing may be thrown through the window system's call of the window procedure.
    try {
        WindowCapture(window).save(request.picture);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    finish();
}

void EditorHost::closeEditor() {
    if (!editorOpen) return;
    editorOpen = false;
    dispatch(OpEditorClose);
}

void EditorHost::finish() {
    KillTimer(window, IdleTimer);
    closeEditor();
    PostQuitMessage(0);
}

LRESULT CALLBACK EditorHost::messageWatch(int code, WPARAM w, LPARAM l) {
    if (code == HC_ACTION && w == PM_REMOVE && activeHost && activeHost->script)
        activeHost->script->notice(*reinterpret_cast<const MSG*>(l));
    return CallNextHookEx(nullptr, code, w, l);
}

LRESULT CALLBACK EditorHost::windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_TIMER:
        if (activeHost) activeHost->idle();
        return 0;
    case WM_CLOSE:
        if (activeHost) activeHost->finish();
        return 0;
    // Letting go of a held Alt would otherwise start the keyboard's walk through a menu.
    case WM_SYSCOMMAND:
        if ((w & 0xFFF0) == SC_KEYMENU) return 0;
        break;
    default: break;
    }
    return DefWindowProcA(window, message, w, l);
}
