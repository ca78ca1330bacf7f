#include "GateEditor.h"
#include "AboutPanel.h"
#include "Bitmap.h"
#include "ControlBench.h"
#include "DropData.h"
#include "EditorFrame.h"
#include "GateInstance.h"
#include "GateValueField.h"
#include "GdiLedger.h"
#include "Opcodes.h"
#include "PluginFactory.h"
#include "PluginLibrary.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr Color Indicator{70, 100, 100, 0};
constexpr Color VersionColor{167, 235, 249, 0};

struct KnobPlace {
    std::int32_t parameter;
    int x, y;
};
constexpr KnobPlace Knobs[] = {{0, 40, 60},  {1, 110, 60},  {2, 180, 60},
                               {4, 40, 130}, {5, 110, 130}, {6, 180, 130}};

// What the editor window shows, read back from its device context.
struct Screenshot {
    explicit Screenshot(HWND window) : canvas(280, 198, ColorBlack) {
        pumpMessages();
        HDC dc = GetDC(window);
        BitBlt(canvas.dc(), 0, 0, 280, 198, dc, 0, 0, SRCCOPY);
        ReleaseDC(window, dc);
    }
    // Indicator pixels within two pixels of (x, y).
    int indicatorNear(int x, int y) const {
        return canvas.count(Indicator, x - 2, y - 2, x + 3, y + 3);
    }
    PixelCanvas canvas;
};

// Where a knob's indicator line passes, 7 pixels out from the centre, for a value of 0..1.
Point alongIndicator(const KnobPlace& knob, float value) {
    const double angle = 5 * Pi / 4 - value * 3 * Pi / 2;
    return {knob.x + int(std::lround(7 * std::cos(angle))),
            knob.y - int(std::lround(7 * std::sin(angle)))};
}

// The knob of `parameter` shows `value`: its line passes where that value points and not where
// the value half a range away would.
void expectKnobShows(const Screenshot& shot, std::int32_t parameter, float value) {
    for (const KnobPlace& knob : Knobs) {
        if (knob.parameter != parameter) continue;
        const Point on = alongIndicator(knob, value);
        const Point off = alongIndicator(knob, std::fmod(value + 0.5f, 1.0f));
        EXPECT_GT(shot.indicatorNear(on.h, on.v), 0) << "parameter " << parameter;
        EXPECT_EQ(shot.indicatorNear(off.h, off.v), 0) << "parameter " << parameter;
    }
}

BOOL CALLBACK countChild(HWND, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

BOOL CALLBACK countWindowAndChildren(HWND window, LPARAM count) {
    countChild(window, count);
    EnumChildWindows(window, countChild, count);
    return TRUE;
}

// Every window of this thread, top-level or not.
int windowsAlive() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), countWindowAndChildren,
                      reinterpret_cast<LPARAM>(&count));
    return count;
}

} // namespace

namespace {

PluginRecord* TESSALY_CDECL gateEntry(HostCallback callback) {
    return createPlugin<GateInstance>(callback);
}

// The editor as a host reaches it, through the record alone: the gate linked into this program,
// the built 64-bit TESSALY.dll beside it, and the product, the 32-bit TESSALY.dll, through the
// x86 bridge DLL beside it (its code on the emulator, in the server that TESSALY_X86_SERVER
// names, serving the DLL that TESSALY_EMULATED_DLL names).
struct EditorRoute {
    const char* name;
    const char* library; // beside this program; none for the linked gate
};
constexpr EditorRoute EditorRoutes[] = {
    {"LinkedGate", nullptr},
    {"Dll64", "TESSALY.dll"},
    {"Dll32ThroughTheX86Bridge", "tessaly_x86_bridge.dll"},
};

void PrintTo(const EditorRoute& route, std::ostream* out) { *out << route.name; }

// Each library is loaded once and kept: a bridge's server lives as long as the process.
EntryFunction routeEntry(const EditorRoute& route) {
    if (route.library == nullptr) return gateEntry;
    const std::string path = PluginLibrary::path();
    const std::string file = path.substr(0, path.find_last_of("\\/") + 1) + route.library;
    HMODULE module = LoadLibraryA(file.c_str());
    return module ? reinterpret_cast<EntryFunction>(
                        reinterpret_cast<void*>(GetProcAddress(module, "main")))
                  : nullptr;
}

// The gate with its editor on each route, driven with real input. The host reaches it through
// its record; on the linked route the tests also read the editor's own fields and views.
// Elsewhere, what those hold must show: the editor shows, pixel for pixel, what the linked gate
// shows with the same parameters.
class GateEditorTest : public ControlBench, public testing::WithParamInterface<EditorRoute> {
protected:
    EntryFunction entryPoint() const override { return routeEntry(GetParam()); }
    bool linked() const override { return GetParam().library == nullptr; }
    void SetUp() override {
        ASSERT_NE(entryPoint(), nullptr) << GetParam().library << " does not load";
        ControlBench::SetUp();
    }

    GateEditor* editor() const {
        return static_cast<GateEditor*>(EffectBase::fromRecord(host.record())->getEditor());
    }
    void idle() {
        host.dispatch(OpEditorIdle);
        pumpMessages();
    }
    void reopen(HWND parent) {
        host.dispatch(OpEditorClose);
        host.dispatch(OpEditorOpen, 0, 0, parent);
        UpdateWindow(editorWindow(parent));
        pumpMessages();
        idle();
    }
    std::string fieldText(std::int32_t parameter) const {
        char text[256];
        editor()->valueField(parameter)->copyText(text);
        return text;
    }
    // The editor shows what the linked gate's shows with this instance's parameters.
    void expectShowsAsTheLinkedGate() {
        const Screenshot shown(editorWindow());
        HostWindow referenceWindow;
        FakeHost reference;
        ASSERT_NE(reference.create(gateEntry), nullptr);
        for (std::int32_t i = 0; i < 7; ++i)
            reference.setParameter(i, host.getParameter(i));
        reference.dispatch(OpEditorOpen, 0, 0, referenceWindow.handle());
        HWND referenceEditor = GetWindow(referenceWindow.handle(), GW_CHILD);
        UpdateWindow(referenceEditor);
        reference.dispatch(OpEditorIdle);
        const Screenshot expected(referenceEditor);
        reference.dispatch(OpEditorClose);
        reference.close();
        int differing = 0;
        for (int y = 0; y < 198; ++y)
            for (int x = 0; x < 280; ++x)
                differing += !(shown.canvas.at(x, y) == expected.canvas.at(x, y));
        EXPECT_EQ(differing, 0) << "pixels unlike the linked gate's";
    }
    // Pixels of the switch compared with one of the two pictures of its bitmap.
    bool switchShows(const Screenshot& shot, int picture) const {
        auto* pictures = new Bitmap(GateEditor::SwitchBitmap);
        PixelCanvas expected(16, 33, ColorBlack);
        {
            DrawSurface surface(nullptr, expected.dc(), nullptr);
            pictures->blit(&surface, {0, 0, 16, 33}, {0, 33 * picture});
        }
        pictures->release();
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 16; ++x)
                if (!(shot.canvas.at(240 + x, 132 + y) == expected.at(x, y))) return false;
        return true;
    }
};

} // namespace

// All eight programs start alike, so the current one is given values of its own first.
TEST_P(GateEditorTest, OpeningAndTheFirstIdleShowTheCurrentProgram) {
    const float values[7] = {0.25f, 0.5f, 0.75f, 1.0f, 0.1f, 0.9f, 0.0f};
    for (std::int32_t i = 0; i < 7; ++i)
        host.setParameter(i, values[i]);
    reopen(window.handle());

    Screenshot shot(editorWindow());
    for (const KnobPlace& knob : Knobs)
        expectKnobShows(shot, knob.parameter, values[knob.parameter]);
    EXPECT_TRUE(switchShows(shot, 1)) << "hold mode 1: the lower picture";
    EXPECT_TRUE(requestsOf(0).empty()) << "a refresh never echoes back as automation";
    if (!linked()) return expectShowsAsTheLinkedGate();
    EXPECT_EQ(fieldText(0), "125.0");
    EXPECT_EQ(fieldText(1), "1.500");
    EXPECT_EQ(fieldText(2), "2.250");
    EXPECT_EQ(fieldText(4), " 12");
    EXPECT_EQ(fieldText(5), "114");
    EXPECT_EQ(fieldText(6), "  0");
    EXPECT_EQ(editor()->valueField(3), nullptr);
}

// A drag on the Attack knob is one gesture for the host; its field follows at the next idle.
TEST_P(GateEditorTest, DraggingTheAttackKnobAutomatesParameterZero) {
    idle();
    thenMoveTo(46, 52);
    thenMoveTo(52, 60); // right of the centre: 5/6 of the range
    pressAt(40, 48);    // straight up: 0.5
    idle();

    EXPECT_NEAR(host.getParameter(0), 5.0f / 6, 1e-6);
    const std::vector<std::int32_t> gestures = gestureOpcodes();
    ASSERT_GE(gestures.size(), 3u);
    EXPECT_EQ(gestures.front(), 43);        // begin edit
    EXPECT_EQ(gestures.back(), 44);         // end edit
    for (std::int32_t opcode : {43, 0, 44}) // begin edit, automate, end edit
        for (const HostRequest& request : requestsOf(opcode))
            EXPECT_EQ(request.index, 0);
    EXPECT_NEAR(requestsOf(0).back().opt, 5.0f / 6, 1e-6); // the last automate
    expectKnobShows(Screenshot(editorWindow()), 0, 5.0f / 6);
    if (linked())
        EXPECT_EQ(fieldText(0), "416.7");
    else
        expectShowsAsTheLinkedGate();
}

// The host's own change moves the knob and the text at the next idle and is not sent back.
TEST_P(GateEditorTest, HostAutomationMovesTheKnobAtTheNextIdle) {
    idle();
    host.requests.clear();
    host.setParameter(5, 0.9f);
    if (linked()) {
        EXPECT_EQ(fieldText(5), "  0") << "nothing changes before the idle";
    }
    expectKnobShows(Screenshot(editorWindow()), 5, 0.0f);
    idle();
    expectKnobShows(Screenshot(editorWindow()), 5, 0.9f);
    EXPECT_TRUE(requestsOf(0).empty()); // no automation
    if (linked())
        EXPECT_EQ(fieldText(5), "114");
    else
        expectShowsAsTheLinkedGate();
}

TEST_P(GateEditorTest, AClickOnTheSwitchFlipsTheHoldMode) {
    idle();
    clickAt(248, 148);
    EXPECT_EQ(host.getParameter(3), 1.0f);
    ASSERT_EQ(requestsOf(0).size(), 1u); // automate
    EXPECT_EQ(requestsOf(0)[0].index, 3);
    idle();
    EXPECT_TRUE(switchShows(Screenshot(editorWindow()), 1));
    clickAt(248, 148);
    EXPECT_EQ(host.getParameter(3), 0.0f);
    idle();
    EXPECT_TRUE(switchShows(Screenshot(editorWindow()), 0));
}

// The title strip shows the credits over the whole editor with the version line; the next click
// inside them hides them and the editor is whole again. No parameter changes.
TEST_P(GateEditorTest, TheTitleStripShowsTheCreditsUntilTheNextClick) {
    idle();
    const Screenshot before(editorWindow());
    clickAt(100, 10);
    idle();
    const Screenshot shown(editorWindow());
    EXPECT_GT(shown.canvas.count(VersionColor, 0, 140, 280, 156), 10) << "the version line";
    EXPECT_EQ(shown.canvas.count(VersionColor, 0, 0, 280, 140), 0);
    if (linked()) {
        EXPECT_NE(frame()->getModalView(), nullptr);
    }

    clickAt(20, 190); // over the credits, far from the title strip
    idle();
    const Screenshot hidden(editorWindow());
    if (linked()) {
        EXPECT_EQ(frame()->getModalView(), nullptr);
    }
    int differing = 0;
    for (int y = 0; y < 198; ++y)
        for (int x = 0; x < 280; ++x)
            differing += !(hidden.canvas.at(x, y) == before.canvas.at(x, y));
    EXPECT_EQ(differing, 0) << "the whole editor is painted again";
    EXPECT_TRUE(requestsOf(0).empty()); // no automation
}

// A text longer than the field's six characters shows its first six; values are not clamped.
TEST_P(GateEditorTest, ValueFieldsShowTheFirstSixCharacters) {
    host.setParameter(0, 20.0f); // 10000.0 milliseconds
    idle();
    if (linked())
        EXPECT_EQ(fieldText(0), "10000.");
    else
        expectShowsAsTheLinkedGate();
}

TEST_P(GateEditorTest, ValueFieldsIgnoreClicks) {
    idle();
    clickAt(40, 88);
    if (linked()) {
        EXPECT_EQ(frame()->getFocusView(), nullptr) << "no text entry opens";
    }
    EXPECT_EQ(GetWindow(editorWindow(), GW_CHILD), nullptr);
    EXPECT_TRUE(requestsOf(0).empty()); // no automation
}

// Closing forgets the controls; a refresh while closed touches none, and reopening builds a
// fresh set that shows the values of the moment.
TEST_P(GateEditorTest, CloseAndReopenGiveFreshControls) {
    idle();
    host.dispatch(OpEditorClose);
    EXPECT_EQ(editorWindow(), nullptr);
    if (linked()) {
        EXPECT_EQ(editor()->getFrame(), nullptr);
        EXPECT_EQ(editor()->parameterControl(0), nullptr);
    }
    host.setParameter(0, 0.6f);
    idle();
    reopen(window.handle());
    expectKnobShows(Screenshot(editorWindow()), 0, 0.6f);
    if (!linked()) return expectShowsAsTheLinkedGate();
    ASSERT_NE(editor()->parameterControl(0), nullptr);
    EXPECT_EQ(editor()->parameterControl(0)->getValue(), 0.6f);
    EXPECT_EQ(fieldText(0), "300.0");
}

// The host may destroy its window, and the editor's with it, before it closes the editor.
TEST_P(GateEditorTest, TheHostMayDestroyItsWindowBeforeClosingTheEditor) {
    auto doomed = std::make_unique<HostWindow>();
    reopen(doomed->handle());
    doomed.reset();
    if (linked()) {
        EXPECT_FALSE(frame()->isWindowOpen());
    }
    host.setParameter(1, 0.2f);
    idle();
    host.dispatch(OpEditorClose);
    if (linked()) {
        EXPECT_EQ(editor()->getFrame(), nullptr);
    }

    host.dispatch(OpEditorOpen, 0, 0, window.handle());
    UpdateWindow(editorWindow());
    idle();
    expectKnobShows(Screenshot(editorWindow()), 1, 0.2f);
    if (linked())
        EXPECT_EQ(fieldText(1), "0.600");
    else
        expectShowsAsTheLinkedGate();
}

namespace {

// Stands in the process's class table for the shell's link object. Each object it makes is the
// shell's own, kept after its maker lets go, so that a test can ask where it was loaded from.
class KeptShellLinks final : public IClassFactory {
public:
    KeptShellLinks() {
        using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
        auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(
            GetProcAddress(LoadLibraryA("shell32.dll"), "DllGetClassObject")));
        if (get) get(CLSID_ShellLink, IID_IClassFactory, reinterpret_cast<void**>(&shell));
        if (shell)
            CoRegisterClassObject(CLSID_ShellLink, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie);
    }
    ~KeptShellLinks() {
        if (cookie) CoRevokeClassObject(cookie);
        for (IShellLinkA* link : made)
            link->Release();
        if (shell) shell->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        *out = IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IClassFactory) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** out) override {
        const HRESULT made = shell->CreateInstance(outer, id, out);
        IShellLinkA* link = nullptr;
        if (SUCCEEDED(made) && SUCCEEDED(static_cast<IUnknown*>(*out)->QueryInterface(
                                   IID_IShellLinkA, reinterpret_cast<void**>(&link))))
            this->made.push_back(link);
        return made;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    std::vector<IShellLinkA*> made;
    DWORD cookie{0};

private:
    IClassFactory* shell{nullptr};
};

class GateEditorRoute : public testing::TestWithParam<EditorRoute> {
protected:
    void SetUp() override {
        const EntryFunction entry = routeEntry(GetParam());
        ASSERT_NE(entry, nullptr) << GetParam().library << " does not load";
        ASSERT_NE(host.create(entry), nullptr);
    }
    HWND open() {
        EXPECT_EQ(host.dispatch(OpEditorOpen, 0, 0, window.handle()), 1);
        HWND editorWindow = GetWindow(window.handle(), GW_CHILD);
        if (editorWindow) UpdateWindow(editorWindow);
        pumpMessages();
        host.dispatch(OpEditorIdle);
        pumpMessages();
        return editorWindow;
    }

    HostWindow window;
    FakeHost host;
};

} // namespace

// The editor opens with the library's own bitmaps, as the test program's copy of them draws.
TEST_P(GateEditorRoute, OpensItsEditorFromItsOwnBitmaps) {
    EXPECT_EQ(host.record()->flagBits, 0x19u);
    EditorRect* rect = nullptr;
    EXPECT_EQ(host.dispatch(OpEditorRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 280);
    EXPECT_EQ(rect->bottom, 198);

    HWND editorWindow = open();
    ASSERT_NE(editorWindow, nullptr);
    const Screenshot shot(editorWindow);
    auto* background = new Bitmap(GateEditor::BackgroundBitmap);
    PixelCanvas expected(280, 198, ColorBlack);
    {
        DrawSurface surface(nullptr, expected.dc(), nullptr);
        background->blit(&surface, {0, 0, 280, 198}, {0, 0});
    }
    background->release();
    for (Point p : {Point{20, 10}, Point{260, 100}, Point{5, 190}})
        EXPECT_EQ(shot.canvas.at(p.h, p.v), expected.at(p.h, p.v)) << p.h << ", " << p.v;
    host.dispatch(OpEditorClose);
    EXPECT_EQ(GetWindow(window.handle(), GW_CHILD), nullptr);
    EXPECT_EQ(host.close(), 1);
}

// OpClose with the editor open takes the editor's window with the instance.
TEST_P(GateEditorRoute, ClosingTheInstanceWithTheEditorOpenLeavesNoWindow) {
    open();
    int children = 0;
    EnumChildWindows(window.handle(), countChild, reinterpret_cast<LPARAM>(&children));
    EXPECT_EQ(children, 1);
    EXPECT_EQ(host.close(), 1);
    children = 0;
    EnumChildWindows(window.handle(), countChild, reinterpret_cast<LPARAM>(&children));
    EXPECT_EQ(children, 0);
}

// Many editors opened, idled and closed leave as many windows as before, and each draws whole.
// The linked gate's toolkit also counts the GDI objects and device contexts it makes, since the
// system cannot tell under Wine: as many stay alive as before.
TEST_P(GateEditorRoute, ManyOpenIdleCloseCyclesLeaveNothingBehind) {
    const std::int32_t objectsBefore = GdiLedger::alive();
    const int windowsBefore = windowsAlive();
    for (int cycle = 0; cycle < 100; ++cycle) {
        host.dispatch(OpEditorOpen, 0, 0, window.handle());
        UpdateWindow(GetWindow(window.handle(), GW_CHILD));
        host.setParameter(cycle % 7, float(cycle % 10) / 10);
        host.dispatch(OpEditorIdle);
        pumpMessages();
        if (cycle == 99) // the last sets parameter 1 to 0.9
            expectKnobShows(Screenshot(GetWindow(window.handle(), GW_CHILD)), 1, 0.9f);
        host.dispatch(OpEditorClose);
    }
    pumpMessages();
    EXPECT_EQ(windowsAlive(), windowsBefore);
    if (GetParam().library == nullptr) {
        EXPECT_EQ(GdiLedger::alive(), objectsBefore);
    }
}

// Text and files dragged over the editor show a move or copy pointer, anything else none; each
// drop of data the editor takes gives the source's medium back once, and a dropped shell
// shortcut is resolved by the shell's own link object, loaded from the dropped file.
TEST_P(GateEditorRoute, DropsReachTheToolkitAndADroppedShortcutIsResolved) {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    {
        ShortcutFolder files;
        const std::string shortcut = files.makeShortcut("dropped onto the editor.lnk");
        KeptShellLinks links;
        ASSERT_NE(links.cookie, 0u);
        HWND editorWindow = open();
        ASSERT_NE(editorWindow, nullptr);
        auto* target = static_cast<IDropTarget*>(GetPropA(editorWindow, "OleDropTargetInterface"));
        ASSERT_NE(target, nullptr);
        struct Case {
            std::unique_ptr<BlockData> data;
            DWORD keys;
            DWORD effect;
        };
        Case cases[] = {{textData("words"), 0, DROPEFFECT_MOVE},
                        {textData("words"), MK_CONTROL, DROPEFFECT_COPY},
                        {fileData({shortcut}), MK_LBUTTON, DROPEFFECT_MOVE},
                        {otherData(), MK_CONTROL, DROPEFFECT_NONE}};
        for (Case& c : cases) {
            const DWORD offered = DROPEFFECT_COPY | DROPEFFECT_MOVE;
            DWORD entered = offered, over = offered, dropped = offered;
            EXPECT_EQ(target->DragEnter(c.data.get(), c.keys, POINTL{10, 10}, &entered), S_OK);
            EXPECT_EQ(target->DragOver(c.keys, POINTL{12, 10}, &over), S_OK);
            EXPECT_EQ(target->Drop(c.data.get(), c.keys, POINTL{12, 10}, &dropped), S_OK);
            EXPECT_EQ(entered, c.effect);
            EXPECT_EQ(over, c.effect);
            EXPECT_EQ(dropped, offered) << "the drop leaves the effect as it was";
            EXPECT_EQ(c.data->counter.releases, c.effect == DROPEFFECT_NONE ? 0 : 1);
            EXPECT_EQ(c.data->references, 0) << "the editor keeps no reference to the data";
        }
        ASSERT_EQ(links.made.size(), 1u) << "one shortcut dropped, one link object made";
        char path[MAX_PATH] = {};
        EXPECT_EQ(links.made[0]->GetPath(path, MAX_PATH, nullptr, SLGP_SHORTPATH), S_OK);
        EXPECT_EQ(shortPath(path), shortPath(files.target));
        host.dispatch(OpEditorClose);
    }
    OleUninitialize();
}

INSTANTIATE_TEST_SUITE_P(Routes, GateEditorRoute, testing::ValuesIn(EditorRoutes),
                         [](const testing::TestParamInfo<EditorRoute>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Routes, GateEditorTest, testing::ValuesIn(EditorRoutes),
                         [](const testing::TestParamInfo<EditorRoute>& info) {
                             return std::string(info.param.name);
                         });
