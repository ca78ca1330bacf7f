/*
 * Builds the bench behind every control test. It sets up a one-parameter plug-in whose editor
 * opens an EditorFrame in the host window, and a fake host whose idle answer plays one queued
 * script step at a time. pressAt and clickAt send real input to the editor window, and the then*
 * calls queue the steps that run while a control tracks the mouse. The held vector names the
 * modifier keys that must stay down, and keepKeys reconciles the keyboard with it. SetUp must set
 * clockForNextEditor before the host creates the plug-in, because the plug-in's constructor reads
 * it.
 */
#include "ControlBench.h"

#include "EffectBaseExt.h"
#include "Opcodes.h"
#include "PluginFactory.h"
#include "ToolkitEditor.h"

#include <algorithm>

namespace {

// The plug-in constructor receives only the host callback, so the clock reaches the editor through
// this pointer; it is null until SetUp assigns it.
IdleClock* clockForNextEditor = nullptr;

class BenchEditor : public ToolkitEditor {
public:
    BenchEditor(EffectBase* effect, IdleClock& clock) : ToolkitEditor(effect, clock) {
        rect = {0, 0, 198, 280};
    }
    // Deletes the frame even when the host never closed the editor.
    ~BenchEditor() override { closeEditor(); }

    std::int32_t openEditor(void* window) override {
        ToolkitEditor::openEditor(window);
        frame = new EditorFrame({0, 0, 280, 198}, window, this);
        return 1;
    }
    void closeEditor() override {
        delete frame;
        frame = nullptr;
    }
};

class BenchPlugin : public EffectBaseExt {
public:
    explicit BenchPlugin(HostCallback callback) : EffectBaseExt(callback, 1, 8) {
        // Dereferences clockForNextEditor, so creating this plug-in outside SetUp would read a
        // null pointer.
        placeAligned<BenchEditor>(this, *clockForNextEditor);
    }
    void processAccumulating(float**, float**, std::int32_t) override {}
};

PluginRecord* TESSALY_CDECL benchEntry(HostCallback callback) {
    return createPlugin<BenchPlugin>(callback);
}

} // namespace

void RecordingListener::controlChanged(DrawSurface*, Control* control) {
    reports.push_back({control->tag, control->getValue()});
    // Only a linked bench sets plugin, so an unlinked one just records.
    if (plugin) plugin->setParameterFromEditor(control->tag, control->getValue());
}

EntryFunction ControlBench::entryPoint() const { return benchEntry; }

void ControlBench::SetUp() {
    // Opcode 1 gets the version and opcode 3 is an idle; every other request answers 0. Each idle
    // first samples the watched control, then runs the next step. When the script has run out but
    // the left button is still down, a release is queued and run at once, so a tracking loop
    // always sees the button go up.
    host.answer = [this](const HostRequest& request) -> std::intptr_t {
        if (request.opcode == 1) return FakeHost::DefaultVersion; // version
        if (request.opcode != 3) return 0;                        // idle
        if (watched) seen.push_back(watched->getValue());
        if (!script.empty()) {
            auto step = script.front();
            script.pop_front();
            step();
        } else if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) {
            thenRelease();
            script.front()();
            script.clear();
        }
        return 0;
    };
    clockForNextEditor = &clock;
    ASSERT_NE(host.create(entryPoint()), nullptr);
    // An unlinked plug-in's objects are out of reach, so the listener forwards nothing.
    if (linked()) listener.plugin = EffectBase::fromRecord(host.record());
    host.dispatch(OpEditorOpen, 0, 0, window.handle());
    ASSERT_NE(editorWindow(), nullptr);
    UpdateWindow(editorWindow());
    // The pointer enters the window before a test holds a key.
    movePointerTo(editorWindow(), 1, 1);
    pumpMessages();
}

void ControlBench::TearDown() {
    // Lets go of whatever a test left pressed, so the next test starts with no keys or button
    // down.
    for (WORD k : held)
        sendInput({key(k, false)});
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) sendInput({mouseButton(MOUSEEVENTF_LEFTUP)});
    pumpMessages();
}

// A linked editor's frame knows its window whatever the host window it opened in.
HWND ControlBench::editorWindow(HWND parent) const {
    if (parent == nullptr && linked() && frame() != nullptr) return frame()->getWindow();
    return GetWindow(parent ? parent : window.handle(), GW_CHILD);
}

EditorFrame* ControlBench::frame() const {
    auto* editor = static_cast<ToolkitEditor*>(listener.plugin->getEditor());
    return editor->getFrame();
}

void ControlBench::pressAt(int x, int y, std::initializer_list<WORD> modifiers) {
    // Replaces any keys held from an earlier press, so moveHoldingKeys presses only these.
    held.assign(modifiers);
    moveHoldingKeys(x, y);
    sendInput({mouseButton(MOUSEEVENTF_LEFTDOWN)});
    // The press arrives through the window's message queue.
    for (int i = 0; i < 20; ++i) {
        pumpMessages();
        // Stops early once the button is up and the script is used up, which means the control's
        // loop played it all through the idle callback. Otherwise the wait gives up after about
        // 100 ms.
        if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000) && script.empty()) break;
        Sleep(5);
    }
    // When the script ran out, the release queued here is the front and runs at once; the rest of
    // the script is then dropped.
    thenRelease();
    script.front()();
    script.clear();
    pumpMessages();
}

// Wine lets go of modifier keys when it hears of a pointer move from the X server, whose own
// keyboard never has them down; the report may come a little later than the move. For a while
// after the move, any held key found up is pressed again.
void ControlBench::clickAt(int x, int y, DWORD down, DWORD up) {
    movePointerTo(editorWindow(), x, y);
    sendInput({mouseButton(down)});
    // Keeps the button down for about 100 ms of message pumping, so the press is read while the
    // button is still down.
    for (int i = 0; i < 20; ++i) {
        pumpMessages();
        Sleep(5);
    }
    sendInput({mouseButton(up)});
    pumpMessages();
}

void ControlBench::moveHoldingKeys(int x, int y) {
    movePointerTo(editorWindow(), x, y);
    keepKeys();
}

void ControlBench::keepKeys() {
    MSG message;
    // About 60 ms in all, long enough for a late release report to arrive and be undone.
    // PM_NOREMOVE leaves the messages in the queue for the window.
    for (int i = 0; i < 30; ++i) {
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        for (WORD k : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
            const bool wanted = std::find(held.begin(), held.end(), k) != held.end();
            // Sends a key only when its live state differs from what held asks, so a key already
            // right gets no repeat.
            if (bool(GetAsyncKeyState(k) & 0x8000) != wanted) sendInput({key(k, wanted)});
        }
        Sleep(2);
    }
}

void ControlBench::thenMoveTo(int x, int y) {
    script.push_back([this, x, y] { moveHoldingKeys(x, y); });
}

void ControlBench::thenKey(WORD virtualKey, bool down) {
    script.push_back([this, virtualKey, down] {
        if (down)
            held.push_back(virtualKey);
        else
            held.erase(std::remove(held.begin(), held.end(), virtualKey), held.end());
        sendInput({key(virtualKey, down)});
        keepKeys();
    });
}

void ControlBench::thenRelease() {
    script.push_back([this] {
        sendInput({mouseButton(MOUSEEVENTF_LEFTUP)});
        for (WORD k : held)
            sendInput({key(k, false)});
        held.clear();
    });
}

std::vector<HostRequest> ControlBench::requestsOf(std::int32_t opcode) const {
    std::vector<HostRequest> found;
    for (const HostRequest& request : host.requests)
        if (request.opcode == opcode) found.push_back(request);
    return found;
}

std::vector<std::int32_t> ControlBench::gestureOpcodes() const {
    std::vector<std::int32_t> found;
    for (const HostRequest& request : host.requests) // begin edit, end edit, automate
        if (request.opcode == 43 || request.opcode == 44 || request.opcode == 0)
            found.push_back(request.opcode);
    return found;
}
