#pragma once

// The COM objects on both sides of the x86 bridge, as the bridge DLL keeps them. The native
// objects the DLL is handed (and the global blocks of dropped data) are held by token, each
// object with one reference, which ends when the DLL lets go of its proxy. The DLL's own
// objects are called through the server, method by method.

#include "ObjectTokens.h"
#include "Payloads.h"
#include "RemoteLink.h"
#include "Structures32.h"

#include <ole2.h>

#include <cstdint>
#include <vector>

class EmulatedObjects {
public:
    explicit EmulatedObjects(RemoteLink& link) : link(link) {}

    // Calls method `slot` of the DLL's COM object at `object` through the server; the value of
    // an InOut argument comes back into `inOut`. A link that is gone answers E_UNEXPECTED.
    std::uint32_t callMethod(std::uint32_t object, std::uint32_t slot,
                             const std::vector<MethodCallArgument>& arguments, DWORD* inOut);
    // `native` (of interface number `comInterface`) lent to the DLL for one call: a reference is
    // taken, which ends with the call unless the DLL keeps the object.
    MethodCallArgument lend(IUnknown* native, std::uint32_t comInterface);

    // The object a call gave out (its answer `result`), held as a token of the interface
    // `asked`; one of any other interface is given back, and the answer becomes E_NOINTERFACE.
    HandedObject handOut(IUnknown* native, const GUID& asked, std::uint64_t& result);
    // A medium in a global block, held as the block's token and its releasing object's; a
    // medium of any other kind is given back, and the answer becomes DV_E_TYMED.
    Medium32 handOutMedium(STGMEDIUM& medium, std::uint64_t& result);
    // The native form of a medium the DLL hands back; false when it holds what the bridge did
    // not hand out.
    bool mediumIn(const Medium32& narrow, STGMEDIUM& medium) const;
    // The release took the medium's block and its releasing object's reference.
    void mediumReleased(const Medium32& narrow);
    // The DLL's last reference to a proxy: the token ends with its reference. False when the
    // bridge holds no such object.
    bool release(std::uint32_t token);

    IUnknown* object(std::uint32_t token) const { return held.object(token); }
    HGLOBAL block(std::uint32_t token) const { return held.block(token); }

private:
    RemoteLink& link;
    ObjectTokens held;
};
