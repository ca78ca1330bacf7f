#pragma once

// The native stand-in for the emulated DLL's drop target, which OLE holds while the DLL's window
// is registered: each IDropTarget method OLE calls is the DLL's own method, called through the
// server, with the drag's data object lent to the DLL as an emulated proxy for the call. The
// stand-in holds one reference to the DLL's object, which it gives back when OLE lets go.

#include <ole2.h>

#include <cstdint>

class EmulatedObjects;

class EmulatedDropTarget final : public IDropTarget {
public:
    // Takes a reference to the DLL's object at `object`.
    EmulatedDropTarget(EmulatedObjects& objects, std::uint32_t object);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                        DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                   DWORD* effect) override;

private:
    ~EmulatedDropTarget() = default;
    HRESULT callWithData(std::uint32_t slot, IDataObject* data, DWORD keys, POINTL point,
                         DWORD* effect);

    EmulatedObjects& objects;
    std::uint32_t object;
    LONG references{1};
};
