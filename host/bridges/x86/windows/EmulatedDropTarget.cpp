/*
 * Implements the host-side IDropTarget whose methods call the emulated DLL's drop-target methods,
 * by virtual-table slot, through EmulatedObjects::callMethod. The constructor takes a reference
 * through the DLL object's AddRef slot, and when this object's own count reaches zero it calls the
 * DLL's Release slot and deletes itself. DragEnter and Drop lend OLE's data object to the DLL for
 * the call, and the drop effect crosses as an InOut value that callMethod writes back.
 */
#include "EmulatedDropTarget.h"

#include "EmulatedObjects.h"
#include "Payloads.h"
#include "WindowCalls.h"

namespace {
// IDropTarget's methods after IUnknown's, in its virtual table.
constexpr std::uint32_t DragEnterSlot = 3, DragOverSlot = 4, DragLeaveSlot = 5, DropSlot = 6;

using Argument = MethodCallArgument;

Argument value(std::uint32_t word) { return {MethodArgument::Value, word, 0}; }

// A drop effect the DLL reads and sets; without a place for it, the DLL gets none either.
Argument effectOf(const DWORD* effect) {
    // A null effect crosses as the value 0 rather than InOut, so no value is expected back and
    // none is written.
    return effect ? Argument{MethodArgument::InOut, std::uint32_t(*effect), 0} : value(0);
}
} // namespace

EmulatedDropTarget::EmulatedDropTarget(EmulatedObjects& objects, std::uint32_t object)
    : objects(objects), object(object) {
    objects.callMethod(object, AddRefSlot, {}, nullptr);
}

HRESULT STDMETHODCALLTYPE EmulatedDropTarget::QueryInterface(REFIID id, void** out) {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
        // The reference is added before the pointer is handed out, as COM requires of
        // QueryInterface.
        AddRef();
        *out = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE EmulatedDropTarget::AddRef() { return ULONG(++references); }

ULONG STDMETHODCALLTYPE EmulatedDropTarget::Release() {
    const LONG count = --references;
    // Only when the count reaches zero is the DLL's reference, taken in the constructor, given
    // back.
    if (count == 0) {
        objects.callMethod(object, ReleaseSlot, {}, nullptr);
        delete this;
    }
    return ULONG(count);
}

HRESULT EmulatedDropTarget::callWithData(std::uint32_t slot, IDataObject* data, DWORD keys,
                                         POINTL point, DWORD* effect) {
    // lend adds a reference to the data object and gives it a token; callMethod forgets that token
    // again when the DLL does not keep the object.
    const Argument lent = objects.lend(data, std::uint32_t(comInterfaceIndex("IDataObject")));
    return HRESULT(objects.callMethod(object, slot,
                                      {lent, value(keys), value(std::uint32_t(point.x)),
                                       value(std::uint32_t(point.y)), effectOf(effect)},
                                      effect));
}

HRESULT STDMETHODCALLTYPE EmulatedDropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                                        DWORD* effect) {
    return callWithData(DragEnterSlot, data, keys, point, effect);
}

HRESULT STDMETHODCALLTYPE EmulatedDropTarget::DragOver(DWORD keys, POINTL point, DWORD* effect) {
    // DragOver has no data object, so nothing is lent.
    return HRESULT(objects.callMethod(object, DragOverSlot,
                                      {value(keys), value(std::uint32_t(point.x)),
                                       value(std::uint32_t(point.y)), effectOf(effect)},
                                      effect));
}

HRESULT STDMETHODCALLTYPE EmulatedDropTarget::DragLeave() {
    return HRESULT(objects.callMethod(object, DragLeaveSlot, {}, nullptr));
}

HRESULT STDMETHODCALLTYPE EmulatedDropTarget::Drop(IDataObject* data, DWORD keys, POINTL point,
                                                   DWORD* effect) {
    return callWithData(DropSlot, data, keys, point, effect);
}
