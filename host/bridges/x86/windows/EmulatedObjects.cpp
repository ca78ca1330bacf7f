/*
 * Keeps, in held, the host-side ends of the COM objects and global blocks the emulated DLL knows
 * only as tokens, and converts between the two. handOut and handOutMedium turn what a host call
 * returned into tokens, and may change that call's result when what came back cannot cross.
 * mediumIn resolves tokens back into a STGMEDIUM, and mediumReleased and release forget them.
 * callMethod sends an EmulatedMethod request over link and forgets lent tokens the DLL did not
 * keep.
 */
#include "EmulatedObjects.h"

#include "WindowCalls.h"

#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>

namespace {
constexpr HRESULT NoInterface = HRESULT(0x80004002u);
constexpr HRESULT UnexpectedFailure = HRESULT(0x8000FFFFu);
constexpr HRESULT MediumRefused = HRESULT(0x80040069u); // DV_E_TYMED

// The interfaces whose objects the DLL may hold, by the names the table of window calls gives
// them.
const IID& interfaceId(const char* name) {
    // ids.at throws std::out_of_range for a name missing here, so every interface named in the
    // table of window calls must be listed.
    static const std::map<std::string, const IID*> ids = {
        {"IUnknown", &IID_IUnknown},
        {"IDataObject", &IID_IDataObject},
        {"IShellLinkA", &IID_IShellLinkA},
        {"IPersistFile", &IID_IPersistFile},
    };
    return *ids.at(name);
}

// The number of the interface `id` names in the table of window calls; -1 for any other.
int interfaceNumber(const IID& id) {
    // Gives the index in comInterfaces, the same order the window-call table uses on both sides.
    const auto& interfaces = comInterfaces();
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        if (IsEqualIID(id, interfaceId(interfaces[i].name))) return int(i);
    return -1;
}
} // namespace

HandedObject EmulatedObjects::handOut(IUnknown* native, const GUID& asked, std::uint64_t& result) {
    HandedObject handed{};
    // A failed call or a null object gives an empty HandedObject with token 0 and leaves the
    // result as it was.
    if (FAILED(HRESULT(result)) || native == nullptr) return handed;
    const int number = interfaceNumber(asked);
    // An interface the table does not know is released here and the call's result becomes
    // NoInterface, so the DLL gets a failure and no pointer.
    if (number < 0) {
        native->Release();
        result = std::uint32_t(NoInterface);
        return handed;
    }
    handed.token = held.hold(native);
    handed.comInterface = std::uint32_t(number);
    return handed;
}

Medium32 EmulatedObjects::handOutMedium(STGMEDIUM& medium, std::uint64_t& result) {
    Medium32 handed{};
    if (FAILED(HRESULT(result))) return handed;
    // Only HGLOBAL media cross; any other medium is released and the result becomes MediumRefused.
    if (medium.tymed != TYMED_HGLOBAL) {
        ReleaseStgMedium(&medium);
        result = std::uint32_t(MediumRefused);
        return handed;
    }
    handed.media = TYMED_HGLOBAL;
    // A null block or releaser crosses as token 0.
    handed.block = medium.hGlobal ? held.holdBlock(medium.hGlobal) : 0;
    handed.releaser = medium.pUnkForRelease ? held.hold(medium.pUnkForRelease) : 0;
    return handed;
}

bool EmulatedObjects::mediumIn(const Medium32& narrow, STGMEDIUM& medium) const {
    medium.tymed = narrow.media;
    medium.hGlobal = held.block(narrow.block);
    medium.pUnkForRelease = held.object(narrow.releaser);
    // False when a nonzero token names nothing held.
    return (narrow.block == 0 || medium.hGlobal != nullptr) &&
           (narrow.releaser == 0 || medium.pUnkForRelease != nullptr);
}

void EmulatedObjects::mediumReleased(const Medium32& narrow) {
    // Once the medium is released its tokens are forgotten, so they can no longer be resolved.
    held.forgetBlock(narrow.block);
    held.forget(narrow.releaser, false);
}

bool EmulatedObjects::release(std::uint32_t token) {
    // An unknown token is refused and nothing is forgotten.
    if (held.object(token) == nullptr) return false;
    held.forget(token, true);
    return true;
}

MethodCallArgument EmulatedObjects::lend(IUnknown* native, std::uint32_t comInterface) {
    if (native == nullptr) return {MethodArgument::Lent, 0, comInterface};
    // The added reference is the one the token holds; a null object is lent as token 0.
    native->AddRef();
    return {MethodArgument::Lent, held.hold(native), comInterface};
}

std::uint32_t EmulatedObjects::callMethod(std::uint32_t object, std::uint32_t slot,
                                          const std::vector<MethodCallArgument>& arguments,
                                          DWORD* inOut) {
    std::vector<char> payload;
    writeMethodArguments(arguments, payload);
    MessageHeader request;
    request.kind = MessageKind::EmulatedMethod;
    request.value = object;
    request.index = std::int32_t(slot);
    std::vector<char> answer;
    const MessageHeader reply =
        link.alive() ? link.call(request, payload.data(), payload.size(), answer) : MessageHeader{};
    // The number of InOut arguments tells outcome.read how many values to expect.
    const std::size_t inOutCount = std::size_t(
        std::count_if(arguments.begin(), arguments.end(), [](const MethodCallArgument& argument) {
            return argument.kind == MethodArgument::InOut;
        }));
    MethodOutcome outcome;
    outcome.read(answer, inOutCount);
    // Only the first InOut value is written back, to the one DWORD the caller passes.
    if (!outcome.inOut.empty() && inOut) *inOut = outcome.inOut.front();
    // Tokens the server reports as ended lose their host objects here.
    for (std::uint32_t token : outcome.ended)
        held.forget(token, true);
    // When the method ran, its own return value is the answer.
    if (outcome.ran) return std::uint32_t(reply.value);
    // Lent objects of a method that did not run end with it.
    for (const MethodCallArgument& argument : arguments)
        if (argument.kind == MethodArgument::Lent) held.forget(argument.value, true);
    // A method that did not run answers UnexpectedFailure.
    return std::uint32_t(UnexpectedFailure);
}
