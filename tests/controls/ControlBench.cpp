#include "ControlBench.h"

#include "EffectBaseExt.h"
#include "Opcodes.h"
#include "PluginFactory.h"
#include "ToolkitEditor.h"

#include <algorithm>

namespace {

IdleClock* clockForNextEditor = nullptr;

class BenchEditor : public ToolkitEditor {
public:
    BenchEditor(EffectBase* effect, IdleClock& clock) : ToolkitEditor(effect, clock) {
        rect = {0, 0, 198, 280};
    }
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
        placeAligned<BenchEditor>(this, *clockForNextEditor);
    }
    void processAccumulating(float**, float**, std::int32_t) override {}
};

PluginRecord* TESSALY_CDECL benchEntry(HostCallback callback) {
    return createPlugin<BenchPlugin>(callback);
}

} // namespace

void ControlBench::SetUp() {
    host.answer = [this](const HostRequest& request) -> std::intptr_t {
        if (request.opcode == ReqVersion) return FakeHost::DefaultVersion;
        if (request.opcode != ReqIdle) return 0;
        ++idleSteps;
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
    ASSERT_NE(host.create(benchEntry), nullptr);
    host.dispatch(OpEditorOpen, 0, 0, window.handle());
    ASSERT_NE(frame(), nullptr);
    UpdateWindow(frame()->getWindow());
    pumpMessages();
}

void ControlBench::TearDown() {
    for (WORD k : held)
        sendInput({key(k, false)});
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) sendInput({mouseButton(MOUSEEVENTF_LEFTUP)});
    pumpMessages();
}

EditorFrame* ControlBench::frame() const {
    auto* plugin = EffectBase::fromRecord(host.record());
    auto* editor = static_cast<ToolkitEditor*>(plugin->getEditor());
    return editor->getFrame();
}

void ControlBench::pressAt(int x, int y, std::initializer_list<WORD> modifiers) {
    movePointerTo(frame()->getWindow(), x, y);
    for (WORD k : modifiers) {
        sendInput({key(k, true)});
        held.push_back(k);
    }
    sendInput({mouseButton(MOUSEEVENTF_LEFTDOWN)});
    // The press arrives through the window's message queue.
    for (int i = 0; i < 20; ++i) {
        pumpMessages();
        if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000) && script.empty()) break;
        Sleep(5);
    }
    thenRelease();
    script.front()();
    script.clear();
    pumpMessages();
}

void ControlBench::thenMoveTo(int x, int y) {
    script.push_back([this, x, y] { movePointerTo(frame()->getWindow(), x, y); });
}

void ControlBench::thenKey(WORD virtualKey, bool down) {
    script.push_back([this, virtualKey, down] {
        sendInput({key(virtualKey, down)});
        if (down)
            held.push_back(virtualKey);
        else
            held.erase(std::remove(held.begin(), held.end(), virtualKey), held.end());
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
    for (const HostRequest& request : host.requests)
        if (request.opcode == ReqBeginEdit || request.opcode == ReqEndEdit ||
            request.opcode == ReqAutomate)
            found.push_back(request.opcode);
    return found;
}
