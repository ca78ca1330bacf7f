#pragma once

// The COM object that OLE calls while something is dragged over the editor window. It accepts
// text and file lists: during the drag it answers copy (Control held) or move, and on the drop it
// hands the data to the frame, which offers it to the views under the pointer. Shell shortcuts in
// a file list are resolved to their targets first.

#include <ole2.h>

class EditorFrame;

class DropTarget : public IDropTarget {
public:
    // The frame is not owned; the drop registration holds the target's only reference.
    explicit DropTarget(EditorFrame* frame) : frame(frame) {}
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                        DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                   DWORD* effect) override;

protected:
    virtual ~DropTarget() = default;

private:
    void offerText(HGLOBAL block);
    void offerFiles(HGLOBAL block);

    LONG refCount{0};
    bool acceptable{false};
    EditorFrame* frame;
};
