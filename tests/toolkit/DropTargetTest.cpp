/*
 * Tests the editor's OLE drop target in two ways. On a bare DropTarget it checks the effects
 * answered and the interfaces offered. Through an EditorFrame's registered target it checks which
 * view gets a drop. DropTest reads the target that OLE keeps on the frame's window and puts the
 * real cursor over two overlapping probes. It then calls DragEnter, DragOver and Drop in the order
 * a drag loop would, and BlockData's counter shows each medium being handed back. The shortcut
 * tests build real shell links in a scratch folder and compare paths through shortPath.
 */
#include "DropTarget.h"
#include "DropData.h"
#include "EditorFrame.h"
#include "ProbeView.h"
#include "Shortcut.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class OleTest : public testing::Test {
protected:
    // OLE must be initialised on this thread before drop targets are registered or shell links are
    // created.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    void TearDown() override { OleUninitialize(); }
};

class DropTest : public OleTest {
protected:
    void SetUp() override {
        OleTest::SetUp();
        // The frame is 200 x 150. Lower covers 0..100 and upper covers 50..150, so both lie under
        // (75, 75). Upper is added last, so it is on top.
        frame = std::make_unique<EditorFrame>(Rect{0, 0, 200, 150}, host.handle(), nullptr);
        lower = addProbe({0, 0, 100, 100});
        upper = addProbe({50, 50, 150, 150});
        // This reads the object the drag loop would call, without taking a reference to it.
        target = static_cast<IDropTarget*>(GetPropA(frame->getWindow(), "OleDropTargetInterface"));
        ASSERT_NE(target, nullptr);
        pointAt(75, 75);
    }
    void TearDown() override {
        // The frame, which holds a drop registration, is destroyed while OLE is still initialised.
        frame.reset();
        OleTest::TearDown();
    }
    ProbeView* addProbe(const Rect& bounds) {
        // The frame takes the view's only reference, so the fixture keeps an unowned pointer.
        auto* view = new ProbeView(bounds);
        frame->addChild(view);
        return view;
    }
    void pointAt(int x, int y) {
        RECT area;
        GetWindowRect(frame->getWindow(), &area);
        // Converts the frame point to screen coordinates. The target finds views from the real
        // cursor position, because the POINTL passed in drop is always (0, 0).
        SetCursorPos(area.left + x, area.top + y);
    }
    // Enters, hovers and drops as OLE's drag loop does.
    void drop(BlockData& data) {
        // The effect is offered but never checked here; these tests look only at which view
        // received the data.
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        POINTL point{0, 0};
        target->DragEnter(&data, 0, point, &effect);
        target->DragOver(0, point, &effect);
        target->Drop(&data, 0, point, &effect);
    }

    HostWindow host;
    std::unique_ptr<EditorFrame> frame;
    ProbeView* lower{nullptr};
    ProbeView* upper{nullptr};
    IDropTarget* target{nullptr};
};

struct EffectCase {
    const char* data; // "text", "files", "other" or "none"
    // Key state as MK_ flags, and the effect both DragEnter and DragOver must answer.
    DWORD keys;
    DWORD effect;
};

class DragEffects : public OleTest, public testing::WithParamInterface<EffectCase> {};

} // namespace

TEST_P(DragEffects, AnswerMoveOrCopyForTextAndFilesAndNoneForAnythingElse) {
    const EffectCase c = GetParam();
    // The "none" case gives a null data object, so DragEnter must cope with having no data at all.
    std::unique_ptr<BlockData> data = std::string(c.data) == "text"    ? textData("words")
                                      : std::string(c.data) == "files" ? fileData({"C:\\a.wav"})
                                      : std::string(c.data) == "other" ? otherData()
                                                                       : nullptr;
    auto* target = new DropTarget(nullptr);
    // A new DropTarget starts with no references. This AddRef is the one the final Release must
    // bring back to zero.
    target->AddRef();
    DWORD entered = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->DragEnter(data.get(), c.keys, POINTL{0, 0}, &entered), S_OK);
    EXPECT_EQ(entered, c.effect);
    DWORD over = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // DragOver gets no data object, so it must reuse what DragEnter learned for its answer to
    // match.
    EXPECT_EQ(target->DragOver(c.keys, POINTL{0, 0}, &over), S_OK);
    EXPECT_EQ(over, c.effect);
    EXPECT_EQ(target->DragLeave(), S_OK);
    EXPECT_EQ(target->Release(), 0u);
}

// Only the Control bit matters: MK_LBUTTON alone keeps move. Unknown formats and missing data
// answer none whatever the keys.
INSTANTIATE_TEST_SUITE_P(Data, DragEffects,
                         testing::Values(EffectCase{"text", 0, DROPEFFECT_MOVE},
                                         EffectCase{"text", MK_CONTROL, DROPEFFECT_COPY},
                                         EffectCase{"files", MK_LBUTTON, DROPEFFECT_MOVE},
                                         EffectCase{"files", MK_LBUTTON | MK_CONTROL,
                                                    DROPEFFECT_COPY},
                                         EffectCase{"other", 0, DROPEFFECT_NONE},
                                         EffectCase{"other", MK_CONTROL, DROPEFFECT_NONE},
                                         EffectCase{"none", MK_CONTROL, DROPEFFECT_NONE}));

// Starting from zero references, each successful query adds one, so the two releases return 1 and
// then 0.
TEST_F(OleTest, DropTargetAnswersOnlyForItsOwnInterfaces) {
    auto* target = new DropTarget(nullptr);
    void* out = nullptr;
    EXPECT_EQ(target->QueryInterface(IID_IDropTarget, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDropTarget*>(target));
    EXPECT_EQ(target->QueryInterface(IID_IUnknown, &out), S_OK);
    // A failed query must still null the output pointer.
    EXPECT_EQ(target->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(target->Release(), 1u);
    EXPECT_EQ(target->Release(), 0u);
}

// A refusing view passes the drop down to the views below it; the first that takes it ends the
// walk. The medium goes back after every drop.
TEST_F(DropTest, TextGoesDownToTheTopmostViewThatTakesIt) {
    // At first only lower takes drops. Upper is on top at (75, 75); it refuses the drop but still
    // records in dropKind that it was offered text, and then the drop falls through to lower.
    lower->takesDrops = true;
    auto data = textData("dropped words");
    drop(*data);
    EXPECT_EQ(upper->dropKind, DroppedText);
    ASSERT_EQ(lower->dropped.size(), 1u);
    EXPECT_EQ(lower->dropped[0], "dropped words");
    // dropCount is the block size, which GlobalAlloc may round up, hence at least the 14 bytes of
    // the text and its zero.
    EXPECT_GE(lower->dropCount, int(sizeof "dropped words")) << "the size of the block";
    // One release per drop: the medium's pUnkForRelease is BlockData's counter.
    EXPECT_EQ(data->counter.releases, 1);

    upper->takesDrops = true;
    // Clears lower's mark, so the next check can show lower was never offered the drop.
    lower->dropKind = -1;
    drop(*data);
    EXPECT_EQ(lower->dropKind, -1) << "the upper view took it";
    EXPECT_EQ(data->counter.releases, 2);

    // A view that refuses the mouse is skipped completely and leaves no mark, so lower takes the
    // text again.
    upper->enableMouse(false);
    upper->dropKind = -1;
    drop(*data);
    EXPECT_EQ(upper->dropKind, -1) << "a view that refuses the mouse is not offered drops";
    EXPECT_EQ(lower->dropKind, DroppedText);
}

TEST_F(DropTest, DropOnlyReachesViewsUnderThePointer) {
    // (20, 20) is inside lower (0..100) but outside upper (50..150).
    pointAt(20, 20);
    auto data = textData("here");
    drop(*data);
    EXPECT_EQ(upper->dropKind, -1);
    EXPECT_EQ(lower->dropKind, DroppedText);
}

TEST_F(DropTest, NoViewIsOfferedADropWhileAModalOrFocusViewIsSet) {
    // The modal view covers the whole frame. It is never added as a child, and it is removed
    // before it goes out of scope.
    ProbeView modal({0, 0, 200, 150});
    auto data = textData("ignored");
    frame->installModalView(&modal);
    drop(*data);
    // Removing the modal view is not enough, because a focus view also stops drops from reaching
    // views.
    frame->installModalView(nullptr);
    frame->setFocusView(lower);
    drop(*data);

    for (ProbeView* view : {&modal, lower, upper})
        EXPECT_EQ(view->dropKind, -1);
    EXPECT_EQ(data->counter.releases, 2) << "the medium goes back even when nobody takes it";
}

TEST_F(DropTest, FileListArrivesWithShortcutsResolved) {
    // The plain path runs through a folder named folder.lnk but is itself a file with no
    // extension. Only the real shortcut may be replaced by its target.
    ShortcutFolder files;
    const std::string shortcut = files.makeShortcut("to target.lnk");
    const std::string plain = files.folder + "\\folder.lnk\\readme";
    auto data = fileData({plain, shortcut});
    drop(*data);

    EXPECT_EQ(upper->dropKind, DroppedFileList);
    // For a file list, dropCount counts the files; for text it is the block size.
    EXPECT_EQ(upper->dropCount, 2);
    ASSERT_EQ(upper->dropped.size(), 2u);
    EXPECT_EQ(upper->dropped[0], plain);
    EXPECT_EQ(shortPath(upper->dropped[1]), shortPath(files.target));
    EXPECT_EQ(data->counter.releases, 1);
}

// Lower- and upper-case .lnk names both resolve, so the extension check ignores case. A path
// through a .lnk folder, a .lnk file that does not exist, and a name with no extension all stay as
// they were.
TEST_F(OleTest, ResolveShortcutRewritesOnlyTheNamesOfShortcuts) {
    ShortcutFolder files;
    struct Case {
        std::string path, expected;
    };
    const std::vector<Case> cases{
        {files.makeShortcut("lower.lnk"), files.target},
        {files.makeShortcut("UPPER.LNK"), files.target},
        {files.folder + "\\folder.lnk\\readme", files.folder + "\\folder.lnk\\readme"},
        {files.folder + "\\missing.lnk", files.folder + "\\missing.lnk"},
        {"no extension", "no extension"},
    };
    for (const Case& c : cases) {
        // resolveShortcut rewrites the path in place inside a DroppedPathSize buffer. Zero-filling
        // keeps the copy terminated.
        char path[DroppedPathSize] = {};
        std::strcpy(path, c.path.c_str());
        resolveShortcut(path);
        // Only resolved cases are compared through short forms; every other path must come back
        // unchanged, byte for byte.
        const bool resolved = c.expected == files.target;
        EXPECT_EQ(resolved ? shortPath(path) : std::string(path),
                  resolved ? shortPath(c.expected) : c.expected)
            << c.path;
    }
}
