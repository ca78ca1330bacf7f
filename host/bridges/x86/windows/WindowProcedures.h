#pragma once

// The emulated DLL's window procedures in the host's process. The DLL's classes are registered
// with one native procedure of the bridge DLL, which calls the emulated procedure through the
// server; a window the DLL subclasses gets that native procedure too. A native procedure the
// DLL is given (an edit control's, say) is a number of ProcedureTokens that CallWindowProcA and
// SetWindowLongA turn back into it. Message parameters reach the DLL cut to 32 bits; passed on
// unchanged to DefWindowProcA or CallWindowProcA, they get their whole values back.

#include "RemoteLink.h"
#include "Structures32.h"

#include <windows.h>

#include <cstdint>
#include <vector>

class WindowProcedures {
public:
    explicit WindowProcedures(RemoteLink& link) : link(link) {}

    // Registers the DLL's class `fields` under `name`; the class atom, 0 when Wine refuses it.
    ATOM registerClass(const Class32& fields, const char* name);
    // The window's procedure as the DLL knows it (GetWindowLongA with GWL_WNDPROC).
    std::uint32_t procedureOf(HWND window);
    // Makes `chosen` (the DLL's procedure or a token) the window's; answers the one it had.
    std::uint32_t setProcedure(HWND window, std::uint32_t chosen);
    // CallWindowProcA of the DLL's, with parameters as the DLL has them.
    LRESULT callProcedure(std::uint32_t procedure, HWND window, UINT message, std::uint32_t word,
                          std::uint32_t wide);

    // A cut parameter the DLL passes on unchanged gets back its whole value from the message
    // it came with.
    static WPARAM wholeWord(UINT message, std::uint32_t value);
    static LPARAM wholeLong(UINT message, std::uint32_t value);
    // The message PeekMessageA gave the DLL last on this thread, which gets its whole
    // parameters back when the DLL hands it on unchanged.
    static void peeked(const MSG& message);
    static void restorePeeked(MSG& message);

private:
    static LRESULT CALLBACK nativeProcedure(HWND window, UINT message, WPARAM wordParameter,
                                            LPARAM longParameter);
    LRESULT callEmulated(std::uint32_t procedure, HWND window, UINT message, WPARAM wordParameter,
                         LPARAM longParameter);
    std::uint32_t tokenFor(WNDPROC procedure);
    // The native procedure a token stands for; null for any other value.
    WNDPROC nativeFor(std::uint32_t token) const;

    RemoteLink& link;
    std::vector<WNDPROC> tokens; // native procedures the DLL holds, by token
};

// The bridge DLL's module, which owns the DLL's classes and windows.
HMODULE bridgeModule();
