/*
 * Implements the IDropTarget side of OLE drag and drop for the frame. DragEnter decides once per
 * drag whether the data offers ANSI text or a file list, and DragOver reports copy or move from
 * that flag. Drop prefers text over files, locks the global block and passes its contents to the
 * frame's acceptDrop at the pointer position. Reference counting deletes the object when its count
 * falls to zero.
 */
#include "DropTarget.h"

#include "Conversions.h"
#include "EditorFrame.h"
#include "Shortcut.h"

#include <shellapi.h>

#include <array>
#include <vector>

namespace {

// Asks for the whole content of a format, any index, in a global memory block.
FORMATETC globalFormat(CLIPFORMAT format) {
    return {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

} // namespace

HRESULT STDMETHODCALLTYPE DropTarget::QueryInterface(REFIID id, void** out) {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
        AddRef();
        *out = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DropTarget::AddRef() { return ULONG(++refCount); }

ULONG STDMETHODCALLTYPE DropTarget::Release() {
    LONG count = --refCount;
    if (count <= 0) delete this;
    return ULONG(count);
}

HRESULT STDMETHODCALLTYPE DropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                                DWORD* effect) {
    // Reset for each drag, so the verdict on an earlier drag's data does not linger.
    acceptable = false;
    if (data) {
        FORMATETC text = globalFormat(CF_TEXT);
        FORMATETC files = globalFormat(CF_HDROP);
        acceptable = data->QueryGetData(&text) == S_OK || data->QueryGetData(&files) == S_OK;
    }
    // Entering answers with the same effect as any later movement over the window.
    return DragOver(keys, point, effect);
}

HRESULT STDMETHODCALLTYPE DropTarget::DragOver(DWORD keys, POINTL, DWORD* effect) {
    if (!acceptable)
        *effect = DROPEFFECT_NONE;
    else
        *effect = (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragLeave() { return S_OK; }

// The effect is left as the last DragOver set it.
HRESULT STDMETHODCALLTYPE DropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD*) {
    STGMEDIUM medium{};
    FORMATETC text = globalFormat(CF_TEXT);
    FORMATETC files = globalFormat(CF_HDROP);
    if (frame && data) {
        // Text wins when the data offers both formats. The medium is released once its block has
        // been offered.
        if (data->GetData(&text, &medium) == S_OK) {
            if (medium.hGlobal) offerText(medium.hGlobal);
            ReleaseStgMedium(&medium);
        } else if (data->GetData(&files, &medium) == S_OK) {
            if (medium.hGlobal) offerFiles(medium.hGlobal);
            ReleaseStgMedium(&medium);
        }
    }
    // DragLeave does nothing, so Drop always answers S_OK.
    return DragLeave();
}

void DropTarget::offerText(HGLOBAL block) {
    void* text = GlobalLock(block);
    if (!text) return;
    // GlobalSize counts the allocated block, which may be larger than the text and its terminator.
    SIZE_T size = GlobalSize(block);
    if (size != 0) {
        Point where;
        frame->getPointerPosition(where);
        frame->acceptDrop(&text, truncateToInt32(double(size)), DroppedText, where);
    }
    GlobalUnlock(block);
}

void DropTarget::offerFiles(HGLOBAL block) {
    auto drop = static_cast<HDROP>(block);
    // Index 0xFFFFFFFF asks for the number of files instead of a name.
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    if (count == 0) return;
    // Each path gets its own buffer of DroppedPathSize bytes, which resolveShortcut may rewrite in
    // place. Unreadable entries are skipped, so there may be fewer items than count.
    std::vector<std::array<char, DroppedPathSize>> paths;
    for (UINT i = 0; i < count; ++i) {
        std::array<char, DroppedPathSize> path;
        if (DragQueryFileA(drop, i, path.data(), UINT(path.size())) == 0) continue;
        resolveShortcut(path.data());
        paths.push_back(path);
    }
    // The pointer list is built only after every path is stored, because growing `paths` moves its
    // buffers.
    std::vector<void*> items;
    for (auto& path : paths)
        items.push_back(path.data());
    Point where;
    frame->getPointerPosition(where);
    // When every entry failed, the frame is still called, with zero items.
    frame->acceptDrop(items.data(), std::int32_t(items.size()), DroppedFileList, where);
}
