/*
 * Replaces a dropped path that names a .lnk shell shortcut with the short form of its target, in
 * place. The link is loaded through the shell-link COM object and resolved without any window. The
 * target is copied back only if every step succeeds, and any failure returns with the path
 * unchanged.
 */
#include "Shortcut.h"

#include "Conversions.h"

#include <windows.h>

#include <shlobj.h>

#include <cstring>

namespace {

constexpr int WidePathSize = 2048;
// Resolution without a dialog, giving up after 500 ms (the time-out lies in the high word).
const DWORD ResolveFlags = DWORD(SLR_NO_UI | SLR_ANY_MATCH) | 500u << 16;

// Compares only the text after the last dot and ignores case, so "a.LNK" matches and a name with
// no dot never does.
bool namesShortcut(const char* path) {
    const char* extension = std::strrchr(path, '.');
    return extension && lstrcmpiA(extension, ".lnk") == 0;
}

// Releases a COM interface when it goes out of scope.
template <class Interface> class ComReference {
public:
    ComReference() = default;
    ComReference(const ComReference&) = delete;
    ComReference& operator=(const ComReference&) = delete;
    ~ComReference() {
        if (pointer) pointer->Release();
    }
    Interface* operator->() const { return pointer; }
    // Gives a creating call the address of the held pointer, so the reference must still be empty
    // when this is used.
    void** out() { return reinterpret_cast<void**>(&pointer); }

private:
    Interface* pointer{nullptr};
};

} // namespace

void resolveShortcut(char* path) {
    if (!namesShortcut(path)) return;
    ComReference<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                link.out())))
        return;
    ComReference<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.out()))) return;
    WCHAR widePath[WidePathSize];
    // A length of -1 converts up to and including the terminating null. A path that does not fit
    // in 2048 wide characters fails here and returns.
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, WidePathSize) == 0) return;
    if (FAILED(file->Load(widePath, 0))) return;
    if (FAILED(link->Resolve(nullptr, ResolveFlags))) return;
    char target[DroppedPathSize];
    if (link->GetPath(target, int(DroppedPathSize), nullptr, SLGP_SHORTPATH) != S_OK) return;
    copyText(path, DroppedPathSize, target);
}
