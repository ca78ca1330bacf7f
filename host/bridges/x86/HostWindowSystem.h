#pragma once

// The x86 bridge DLL's side of the emulated DLL's window calls: each WindowCall request is
// carried out by Wine's own function, in the host's process, on the thread whose call it came
// in, with its arguments widened and its structures translated by the table of window calls;
// the answer and what the function wrote go back narrowed to 32 bits.
//
// The DLL's window procedures stay in emulated code. Its classes are registered with one native
// procedure of this DLL, which calls the emulated procedure through the server; a window the DLL
// subclasses gets that native procedure too. A native procedure the DLL is given (an edit
// control's, say) is a token that CallWindowProcA and SetWindowLongA turn back into it.
// Message parameters reach the DLL cut to 32 bits; passed on unchanged to DefWindowProcA or
// CallWindowProcA, they get their whole values back.
//
// The native COM objects the DLL is handed (and the global blocks of dropped data) are held
// here by token, each object with one reference, which ends when the DLL lets go of its proxy.
// The DLL's drop target is handed to OLE as an EmulatedDropTarget.

#include "ObjectTokens.h"
#include "Payloads.h"
#include "RemoteLink.h"
#include "WindowCalls.h"

#include <ole2.h>
#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class HostWindowSystem {
public:
    // Serves the window calls of the DLL at `dll` (a Windows path) that `link` reaches.
    HostWindowSystem(RemoteLink& link, const std::string& dll);

    void serve(const Message& request, MessageHeader& reply, std::vector<char>& written);

    // Calls method `slot` of the DLL's COM object at `object` through the server; the value of
    // an InOut argument comes back into `inOut`. A link that is gone answers E_UNEXPECTED.
    std::uint32_t callMethod(std::uint32_t object, std::uint32_t slot,
                             const std::vector<MethodCallArgument>& arguments, DWORD* inOut);
    // `native` (of interface number `comInterface`) lent to the DLL for one call: a reference is
    // taken, which ends with the call unless the DLL keeps the object.
    MethodCallArgument lend(IUnknown* native, std::uint32_t comInterface);

private:
    struct Call;

    void carryOut(Call& call);
    bool special(Call& call);
    void prepare(Call& call, std::size_t i);
    void finish(Call& call, std::size_t i);
    void refuse(Call& call, const std::string& reason);

    void registerClass(Call& call);
    std::uint32_t tokenFor(WNDPROC procedure);
    // The native procedure a token stands for; null for any other value.
    WNDPROC nativeFor(std::uint32_t token) const;
    void setProcedure(Call& call);
    void callProcedure(Call& call);
    HMODULE resources();

    void registerDropTarget(Call& call);
    void releaseObject(Call& call);
    void handOut(Call& call, std::size_t i);
    void handOutMedium(Call& call, std::size_t i);

    static LRESULT CALLBACK nativeProcedure(HWND window, UINT message, WPARAM wordParameter,
                                            LPARAM longParameter);
    LRESULT callEmulated(std::uint32_t procedure, HWND window, UINT message, WPARAM wordParameter,
                         LPARAM longParameter);

    RemoteLink& link;
    std::string dllPath;
    HMODULE dllResources{nullptr};
    std::vector<WNDPROC> tokens; // native procedures the DLL holds, by token
    std::set<std::string> refusalsTold;
    ObjectTokens held; // the COM objects and global blocks the DLL holds
};
