// The editor defaults, reached the way a host reaches them: through the dispatcher.

#include "FakeHost.h"
#include "Opcodes.h"
#include "PluginFactory.h"
#include "RecordingPlugin.h"

#include <gtest/gtest.h>

namespace {

// Counts every refreshControls call so a test can see how many refreshes the idle handler really
// performed; all other editor behaviour is inherited unchanged.
struct CountingEditor : EditorInterface {
    using EditorInterface::EditorInterface;
    void refreshControls() override { ++refreshes; }
    int refreshes{0};
};

class EditorDefaults : public ::testing::Test {
protected:
    // Creates a BarePlugin through the fake host, recovers the instance from its record, builds
    // the editor in aligned storage and attaches it, so each test dispatches to an instance that
    // already owns an editor.
    void SetUp() override {
        host.create(createPlugin<BarePlugin>);
        plugin = static_cast<BarePlugin*>(EffectBase::fromRecord(host.record()));
        editor = placeAligned<CountingEditor>(plugin);
        plugin->attachEditor(editor);
    }
    FakeHost host;
    BarePlugin* plugin{nullptr};
    CountingEditor* editor{nullptr};
};

TEST_F(EditorDefaults, AnswerWithoutAWindow) {
    EditorRect sentinel{};
    EditorRect* rect = &sentinel;
    // With no window, the rect query overwrites the caller's pointer with null, and the sentinel
    // proves a write happened.
    EXPECT_EQ(host.dispatch(OpEditorRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, nullptr);
    int parent = 0;
    EXPECT_EQ(host.dispatch(OpEditorOpen, 0, 0, &parent), 0);
    EXPECT_EQ(host.dispatch(OpEditorKeyDown, 'a', 65, nullptr, 1.0f), -1);
    EXPECT_EQ(host.dispatch(OpEditorKeyUp, 'a', 65, nullptr, 1.0f), -1);
    EXPECT_EQ(host.dispatch(OpEditorKnobMode, 0, 2), 0);
    EXPECT_FALSE(editor->scrollWheel(1.0f));
}

// Three requests before one idle give one refresh, and the following idle adds none, so the idle
// that services a request also clears it.
TEST_F(EditorDefaults, RequestedRefreshesCollapseIntoOneAtTheNextIdle) {
    host.dispatch(OpEditorIdle);
    EXPECT_EQ(editor->refreshes, 0);
    editor->requestRefresh();
    editor->requestRefresh();
    editor->requestRefresh();
    host.dispatch(OpEditorIdle);
    host.dispatch(OpEditorIdle);
    EXPECT_EQ(editor->refreshes, 1);
}

} // namespace
