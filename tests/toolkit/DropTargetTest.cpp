#include "DropTarget.h"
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

// Counts how often a drop target gives the storage medium back.
class ReleaseCounter final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        ++releases;
        return 1;
    }
    int releases{0};
};

// A drag source's data: one global block in one clipboard format. The medium it hands out names
// `counter` as its releasing object, so the block stays the data object's own.
class BlockData final : public IDataObject {
public:
    BlockData(CLIPFORMAT format, const void* bytes, SIZE_T size)
        : format(format), block(GlobalAlloc(GMEM_MOVEABLE, size)) {
        std::memcpy(GlobalLock(block), bytes, size);
        GlobalUnlock(block);
    }
    ~BlockData() { GlobalFree(block); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* asked, STGMEDIUM* medium) override {
        if (QueryGetData(asked) != S_OK) return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = &counter;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* asked) override {
        bool matches = asked->cfFormat == format && asked->ptd == nullptr &&
                       asked->dwAspect == DVASPECT_CONTENT && asked->lindex == -1 &&
                       (asked->tymed & TYMED_HGLOBAL);
        return matches ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

    ReleaseCounter counter;

private:
    CLIPFORMAT format;
    HGLOBAL block;
};

std::unique_ptr<BlockData> textData(const char* text) {
    return std::make_unique<BlockData>(CLIPFORMAT(CF_TEXT), text, std::strlen(text) + 1);
}

// A file list as the shell drags it: DROPFILES, then the paths, each ended by a zero, and one
// more zero.
std::unique_ptr<BlockData> fileData(const std::vector<std::string>& paths) {
    std::vector<char> bytes(sizeof(DROPFILES));
    auto* header = reinterpret_cast<DROPFILES*>(bytes.data());
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    for (const std::string& path : paths)
        bytes.insert(bytes.end(), path.c_str(), path.c_str() + path.size() + 1);
    bytes.push_back('\0');
    return std::make_unique<BlockData>(CLIPFORMAT(CF_HDROP), bytes.data(), bytes.size());
}

std::unique_ptr<BlockData> otherData() {
    const char bytes[] = "private";
    return std::make_unique<BlockData>(CLIPFORMAT(RegisterClipboardFormatA("Tessaly test format")),
                                       bytes, sizeof bytes);
}

// Paths compare by their short forms: Windows resolves a shortcut to the short form, Wine to the
// long one, and both name the same file.
std::string shortPath(const std::string& path) {
    char buffer[MAX_PATH] = {};
    GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    return buffer;
}

// A scratch folder with a file, shell shortcuts to it, and a folder whose name ends in ".lnk".
class ShortcutFolder {
public:
    ShortcutFolder() {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "tessaly toolkit drop";
        CreateDirectoryA(folder.c_str(), nullptr);
        target = folder + "\\dropped target file.txt";
        writeFile(target);
        CreateDirectoryA((folder + "\\folder.lnk").c_str(), nullptr);
        writeFile(folder + "\\folder.lnk\\readme");
    }
    ~ShortcutFolder() {
        for (const std::string& file : created)
            DeleteFileA(file.c_str());
        RemoveDirectoryA((folder + "\\folder.lnk").c_str());
        RemoveDirectoryA(folder.c_str());
    }
    // A shortcut made with the shell's own link object.
    std::string makeShortcut(const std::string& name) {
        std::string path = folder + "\\" + name;
        IShellLinkA* link = nullptr;
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                         reinterpret_cast<void**>(&link));
        link->SetPath(target.c_str());
        IPersistFile* file = nullptr;
        link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
        file->Save(wide, TRUE);
        file->Release();
        link->Release();
        created.push_back(path);
        return path;
    }

    std::string folder;
    std::string target;

private:
    void writeFile(const std::string& path) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, "x", 1, &written, nullptr);
        CloseHandle(file);
        created.insert(created.begin(), path);
    }
    std::vector<std::string> created;
};

class OleTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    void TearDown() override { OleUninitialize(); }
};

class DropTest : public OleTest {
protected:
    void SetUp() override {
        OleTest::SetUp();
        frame = std::make_unique<EditorFrame>(Rect{0, 0, 200, 150}, host.handle(), nullptr);
        lower = addProbe({0, 0, 100, 100});
        upper = addProbe({50, 50, 150, 150});
        target = static_cast<IDropTarget*>(GetPropA(frame->getWindow(), "OleDropTargetInterface"));
        ASSERT_NE(target, nullptr);
        pointAt(75, 75);
    }
    void TearDown() override {
        frame.reset();
        OleTest::TearDown();
    }
    ProbeView* addProbe(const Rect& bounds) {
        auto* view = new ProbeView(bounds);
        frame->addChild(view);
        return view;
    }
    void pointAt(int x, int y) {
        RECT area;
        GetWindowRect(frame->getWindow(), &area);
        SetCursorPos(area.left + x, area.top + y);
    }
    // Enters, hovers and drops as OLE's drag loop does.
    void drop(BlockData& data) {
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
    DWORD keys;
    DWORD effect;
};

class DragEffects : public OleTest, public testing::WithParamInterface<EffectCase> {};

} // namespace

TEST_P(DragEffects, AnswerMoveOrCopyForTextAndFilesAndNoneForAnythingElse) {
    const EffectCase c = GetParam();
    std::unique_ptr<BlockData> data = std::string(c.data) == "text"    ? textData("words")
                                      : std::string(c.data) == "files" ? fileData({"C:\\a.wav"})
                                      : std::string(c.data) == "other" ? otherData()
                                                                       : nullptr;
    auto* target = new DropTarget(nullptr);
    target->AddRef();
    DWORD entered = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->DragEnter(data.get(), c.keys, POINTL{0, 0}, &entered), S_OK);
    EXPECT_EQ(entered, c.effect);
    DWORD over = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->DragOver(c.keys, POINTL{0, 0}, &over), S_OK);
    EXPECT_EQ(over, c.effect);
    EXPECT_EQ(target->DragLeave(), S_OK);
    EXPECT_EQ(target->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Data, DragEffects,
                         testing::Values(EffectCase{"text", 0, DROPEFFECT_MOVE},
                                         EffectCase{"text", MK_CONTROL, DROPEFFECT_COPY},
                                         EffectCase{"files", MK_LBUTTON, DROPEFFECT_MOVE},
                                         EffectCase{"files", MK_LBUTTON | MK_CONTROL,
                                                    DROPEFFECT_COPY},
                                         EffectCase{"other", 0, DROPEFFECT_NONE},
                                         EffectCase{"other", MK_CONTROL, DROPEFFECT_NONE},
                                         EffectCase{"none", MK_CONTROL, DROPEFFECT_NONE}));

TEST_F(OleTest, DropTargetAnswersOnlyForItsOwnInterfaces) {
    auto* target = new DropTarget(nullptr);
    void* out = nullptr;
    EXPECT_EQ(target->QueryInterface(IID_IDropTarget, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDropTarget*>(target));
    EXPECT_EQ(target->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(target->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(target->Release(), 1u);
    EXPECT_EQ(target->Release(), 0u);
}

// A refusing view passes the drop down to the views below it; the first that takes it ends the
// walk. The medium goes back after every drop.
TEST_F(DropTest, TextGoesDownToTheTopmostViewThatTakesIt) {
    lower->takesDrops = true;
    auto data = textData("dropped words");
    drop(*data);
    EXPECT_EQ(upper->dropKind, DroppedText);
    ASSERT_EQ(lower->dropped.size(), 1u);
    EXPECT_EQ(lower->dropped[0], "dropped words");
    EXPECT_GE(lower->dropCount, int(sizeof "dropped words")) << "the size of the block";
    EXPECT_EQ(data->counter.releases, 1);

    upper->takesDrops = true;
    lower->dropKind = -1;
    drop(*data);
    EXPECT_EQ(lower->dropKind, -1) << "the upper view took it";
    EXPECT_EQ(data->counter.releases, 2);

    upper->enableMouse(false);
    upper->dropKind = -1;
    drop(*data);
    EXPECT_EQ(upper->dropKind, -1) << "a view that refuses the mouse is not offered drops";
    EXPECT_EQ(lower->dropKind, DroppedText);
}

TEST_F(DropTest, DropOnlyReachesViewsUnderThePointer) {
    pointAt(20, 20);
    auto data = textData("here");
    drop(*data);
    EXPECT_EQ(upper->dropKind, -1);
    EXPECT_EQ(lower->dropKind, DroppedText);
}

TEST_F(DropTest, NoViewIsOfferedADropWhileAModalOrFocusViewIsSet) {
    ProbeView modal({0, 0, 200, 150});
    auto data = textData("ignored");
    frame->installModalView(&modal);
    drop(*data);
    frame->installModalView(nullptr);
    frame->setFocusView(lower);
    drop(*data);

    for (ProbeView* view : {&modal, lower, upper})
        EXPECT_EQ(view->dropKind, -1);
    EXPECT_EQ(data->counter.releases, 2) << "the medium goes back even when nobody takes it";
}

TEST_F(DropTest, FileListArrivesWithShortcutsResolved) {
    ShortcutFolder files;
    const std::string shortcut = files.makeShortcut("to target.lnk");
    const std::string plain = files.folder + "\\folder.lnk\\readme";
    auto data = fileData({plain, shortcut});
    drop(*data);

    EXPECT_EQ(upper->dropKind, DroppedFileList);
    EXPECT_EQ(upper->dropCount, 2);
    ASSERT_EQ(upper->dropped.size(), 2u);
    EXPECT_EQ(upper->dropped[0], plain);
    EXPECT_EQ(shortPath(upper->dropped[1]), shortPath(files.target));
    EXPECT_EQ(data->counter.releases, 1);
}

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
        char path[DroppedPathSize] = {};
        std::strcpy(path, c.path.c_str());
        resolveShortcut(path);
        const bool resolved = c.expected == files.target;
        EXPECT_EQ(resolved ? shortPath(path) : std::string(path),
                  resolved ? shortPath(c.expected) : c.expected)
            << c.path;
    }
}
