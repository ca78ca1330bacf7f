#pragma once

// A plug-in's editor shown by the Windows program editor-host.exe under Wine (a 32-bit DLL's
// through the x86 bridge, its code on the emulator): the program is
// started with the user's editor words (the DLL and the picture's file given as Wine paths),
// and every line it prints (the window opening, the automation the editor sends) is passed on.
// Wine's own messages go to a log file without a name, not to zubhost's standard error (the
// last of them is quoted when the program fails): the helper processes Wine starts on the way
// (its desktop, its services) outlive the program and would otherwise keep that output open,
// and talk on it when a private display goes.
// A program that does not answer in time is killed, and a failure it reports, a crash of the
// plug-in or an unexpected end becomes a std::runtime_error saying so.

#include "EditorRequest.h"

#include <ostream>
#include <string>

class WineEditor {
public:
    // The request's time limit holds until the window shows, and again from then until the
    // picture is saved; a window kept open for the user has no limit once it shows.
    // `picture` is the native path the raw picture goes to (when the request asks for one);
    // `display` the X display to use, empty for the caller's own.
    static void show(const EditorRequest& request, const std::string& picture,
                     const std::string& display, std::ostream& report);

    // The Windows program, beside zubhost or else in the 64-bit Windows build; throws
    // std::runtime_error saying how to get it when it is in neither.
    static std::string program();

    // What shows a 32-bit DLL's editor: the x86 bridge DLL, which the Windows program opens in
    // the DLL's place, and the emulator server it starts. Throws std::runtime_error when either
    // is missing.
    struct X86Bridge {
        std::string dll;
        std::string server;
    };
    static X86Bridge x86Bridge();
};
