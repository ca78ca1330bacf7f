#pragma once

// Drag sources for the drop tests: data objects holding one global block in one clipboard
// format, as OLE hands them to a drop target, and a scratch folder with shell shortcuts.

#include <windows.h>

#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
    // The data lives as long as the test holds it; `references` counts what others took.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references + 1); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--references + 1); }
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
    int references{0};

private:
    CLIPFORMAT format;
    HGLOBAL block;
};

std::unique_ptr<BlockData> textData(const char* text);
// A file list as the shell drags it.
std::unique_ptr<BlockData> fileData(const std::vector<std::string>& paths);
// Data in a format of no interest to the editor.
std::unique_ptr<BlockData> otherData();
// Paths compare by their short forms: Windows resolves a shortcut to the short form, Wine to the
// long one, and both name the same file.
std::string shortPath(const std::string& path);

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
