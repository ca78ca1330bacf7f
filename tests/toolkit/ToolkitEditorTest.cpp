#include "ToolkitEditor.h"
#include "EditorFrame.h"
#include "EffectBaseExt.h"
#include "FakeHost.h"
#include "ModuleHandle.h"
#include "Opcodes.h"
#include "PluginFactory.h"
#include "ProbeView.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A clock the test sets by hand; sleeping only records the wait.
class DrivenClock final : public IdleClock {
public:
    std::uint32_t now() override { return time; }
    void sleep(std::uint32_t milliseconds) override { sleeps.push_back(milliseconds); }

    std::uint32_t time{1000};
    std::vector<std::uint32_t> sleeps;
};

DrivenClock* clockForNextEditor = nullptr;

// An editor 200 x 150 that builds a bare frame when opened and counts its control refreshes.
class ProbeEditor : public ToolkitEditor {
public:
    ProbeEditor(EffectBase* effect, IdleClock& clock) : ToolkitEditor(effect, clock) {
        rect = {0, 0, 150, 200};
    }
    ~ProbeEditor() override { closeEditor(); }

    std::int32_t openEditor(void* window) override {
        ToolkitEditor::openEditor(window);
        frame = new EditorFrame({0, 0, 200, 150}, window, this);
        return 1;
    }
    void closeEditor() override {
        delete frame;
        frame = nullptr;
    }
    void refreshControls() override { ++refreshes; }

    int refreshes{0};
};

// A plug-in of the base classes whose editor is a ProbeEditor on the clock of the test.
class ProbePlugin : public EffectBaseExt {
public:
    explicit ProbePlugin(HostCallback callback) : EffectBaseExt(callback, 1, 1) {
        placeAligned<ProbeEditor>(this, *clockForNextEditor);
    }
    void processAccumulating(float**, float**, std::int32_t) override {}
    ProbeEditor* editor() { return static_cast<ProbeEditor*>(editorRef); }
};

PluginRecord* TESSALY_CDECL probeEntry(HostCallback callback) {
    return createPlugin<ProbePlugin>(callback);
}

class ToolkitEditorTest : public testing::Test {
protected:
    void SetUp() override {
        clockForNextEditor = &clock;
        ASSERT_NE(host.create(probeEntry), nullptr);
        editor = static_cast<ProbePlugin*>(EffectBase::fromRecord(host.record()))->editor();
    }
    int requestsOf(std::int32_t opcode) const {
        int count = 0;
        for (const HostRequest& request : host.requests)
            count += request.opcode == opcode;
        return count;
    }
    void open() { host.dispatch(OpEditorOpen, 0, 0, window.handle()); }

    DrivenClock clock;
    HostWindow window;
    FakeHost host;
    ProbeEditor* editor{nullptr};
};

} // namespace

TEST_F(ToolkitEditorTest, AttachesItselfAndReportsItsRectangleBeforeOpening) {
    EXPECT_EQ(host.record()->flagBits & 0x01, 0x01u); // has an editor
    EditorRect* rect = nullptr;
    EXPECT_EQ(host.dispatch(OpEditorRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 200);
    EXPECT_EQ(rect->bottom, 150);
}

TEST_F(ToolkitEditorTest, OneRefreshPerIdleHoweverManyRequests) {
    open();
    EXPECT_EQ(editor->getParentWindow(), window.handle());
    EXPECT_EQ(editor->refreshes, 0);
    host.dispatch(OpEditorIdle);
    EXPECT_EQ(editor->refreshes, 1) << "opening asks for a refresh";
    host.dispatch(OpEditorIdle);
    EXPECT_EQ(editor->refreshes, 1);
    for (int i = 0; i < 3; ++i)
        editor->requestRefresh();
    editor->parameterChanged(2, 0.5f);
    host.dispatch(OpEditorIdle);
    EXPECT_EQ(editor->refreshes, 2);
}

// The host may call the editor's idle from inside the plug-in's own request for idle time.
TEST_F(ToolkitEditorTest, IdleFromInsideGiveHostIdleIsIgnored) {
    int refreshesInside = -1;
    host.answer = [&](const HostRequest& request) -> std::intptr_t {
        if (request.opcode != 3) return request.opcode == 1 ? 2400 : 0; // idle, version
        editor->requestRefresh();
        host.dispatch(OpEditorIdle);
        refreshesInside = editor->refreshes;
        return 0;
    };
    editor->throttledIdle();
    EXPECT_EQ(requestsOf(3), 1); // idle
    EXPECT_EQ(refreshesInside, 0);
    EXPECT_TRUE(editor->isRefreshPending());
    host.dispatch(OpEditorIdle);
    EXPECT_EQ(editor->refreshes, 1);
}

class ThrottledIdle : public ToolkitEditorTest, public testing::WithParamInterface<std::uint32_t> {
protected:
    ThrottledIdle() { clock.time = GetParam(); } // before the editor reads it
};

// Called at every millisecond of the clock, the pump idles at once, then 46 ms later (the call
// that sleeps 4 ms reaches the early window of 50 ms), then every 50 ms; every call but the first
// sleeps 4 ms. A start just before the tick count wraps changes nothing.
TEST_P(ThrottledIdle, SpacesIdlesAndSleepsInBetween) {
    const std::uint32_t start = GetParam();
    std::vector<std::uint32_t> idleTimes;
    host.answer = [&](const HostRequest& request) -> std::intptr_t {
        if (request.opcode == 3) idleTimes.push_back(clock.time - start); // idle
        return 0;
    };
    int calls = 0;
    for (std::uint32_t t = 0; t <= 200; ++t, ++calls) {
        clock.time = start + t;
        editor->throttledIdle();
    }

    const std::vector<std::uint32_t> expected{0, 46, 96, 146, 196};
    EXPECT_EQ(idleTimes, expected);
    EXPECT_EQ(int(clock.sleeps.size()), calls - 1);
    for (std::uint32_t sleep : clock.sleeps)
        EXPECT_EQ(sleep, 4u);

    clock.time += 1000; // after a long pause the next call idles at once
    clock.sleeps.clear();
    editor->throttledIdle();
    EXPECT_EQ(idleTimes.size(), expected.size() + 1);
    EXPECT_TRUE(clock.sleeps.empty());
}

INSTANTIATE_TEST_SUITE_P(Starts, ThrottledIdle, testing::Values(1000u, 0xFFFFFFA0u));

TEST_F(ToolkitEditorTest, ThrottledIdleDeliversOnePendingPaint) {
    open();
    ProbeView* view = new ProbeView({0, 0, 20, 20});
    editor->getFrame()->addChild(view);
    pumpMessages();
    host.dispatch(OpEditorIdle); // the first idle after the first paint repaints everything,
    host.dispatch(OpEditorIdle); // the second the view, whose flag the full paint kept
    view->paints = 0;

    InvalidateRect(editor->getFrame()->getWindow(), nullptr, FALSE);
    editor->throttledIdle();
    EXPECT_EQ(view->paints, 1);
    EXPECT_EQ(requestsOf(3), 1); // idle
}

TEST_F(ToolkitEditorTest, RepaintDrawsTheWholeFrameAtOnce) {
    editor->repaint(nullptr); // closed: nothing to draw
    open();
    ProbeView* view = new ProbeView({0, 0, 20, 20});
    view->setNeedsRedraw(false);
    editor->getFrame()->addChild(view);
    editor->repaint(nullptr);
    EXPECT_EQ(view->paints, 1);
}

TEST_F(ToolkitEditorTest, ParameterEditGesturesReachTheHost) {
    open();
    editor->getFrame()->beginParameterEdit(4);
    editor->getFrame()->endParameterEdit(4);
    ASSERT_EQ(requestsOf(43), 1); // begin edit
    ASSERT_EQ(requestsOf(44), 1); // end edit
    for (const HostRequest& request : host.requests) {
        if (request.opcode == 43 || request.opcode == 44) {
            EXPECT_EQ(request.index, 4);
        }
    }
}

TEST_F(ToolkitEditorTest, KnobBehaviourIsSharedByEveryEditor) {
    DrivenClock otherClock;
    clockForNextEditor = &otherClock;
    FakeHost other;
    ASSERT_NE(other.create(probeEntry), nullptr);

    EXPECT_EQ(host.dispatch(OpEditorKnobMode, 0, 2), 1);
    EXPECT_EQ(knobBehaviour, 2);
    EXPECT_EQ(other.dispatch(OpEditorKnobMode, 0, 1), 1);
    EXPECT_EQ(knobBehaviour, 1);
    knobBehaviour = 0;
}

TEST_F(ToolkitEditorTest, KeysAreAnsweredMinusOneAndLeftAlone) {
    EXPECT_EQ(host.dispatch(OpEditorKeyDown, 'a', 65, nullptr, 1.0f), -1);
    EXPECT_EQ(host.dispatch(OpEditorKeyUp, 'a', 65, nullptr, 1.0f), -1);
    KeyRecord key{'q', 81, 4};
    EXPECT_EQ(editor->keyDown(key), -1);
    EXPECT_EQ(editor->keyUp(key), -1);
    EXPECT_EQ(key.character, 'q');
    EXPECT_EQ(key.virtualKey, 81);
    EXPECT_EQ(key.modifiers, 4);
}

TEST_F(ToolkitEditorTest, ScrollWheelNeedsAFrame) { EXPECT_FALSE(editor->scrollWheel(1.0f)); }

TEST_F(ToolkitEditorTest, HostDestroyingItsWindowBeforeClosingTheEditor) {
    open();
    pumpMessages();
    ProbeView* view = new ProbeView({0, 0, 20, 20});
    editor->getFrame()->addChild(view);
    DestroyWindow(window.handle());
    host.dispatch(OpEditorIdle);
    EXPECT_EQ(view->paints, 0);
    host.dispatch(OpEditorClose);
    EXPECT_EQ(editor->getFrame(), nullptr);
    WNDCLASSA info;
    EXPECT_FALSE(
        GetClassInfoA(static_cast<HINSTANCE>(moduleHandle), EditorFrame::windowClassName(), &info));
}

// Every OLE initialisation of the editor and of its frame is undone: afterwards the thread can
// join the multithreaded apartment, which a single initialisation left over would forbid.
TEST_F(ToolkitEditorTest, OleInitialisationsComeInPairs) {
    open();
    host.dispatch(OpEditorClose);
    open();
    host.close();
    HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(joined, S_OK);
    if (SUCCEEDED(joined)) CoUninitialize();
}
