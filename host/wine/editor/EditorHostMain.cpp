// The Windows side of `zubhost editor`: shows a plug-in's editor as a host does and plays the
// user's gestures on it. zubhost runs it under Wine with the words of its own command line.
// Its standard output carries lines for zubhost to pass on; a failure is one line starting
// "error: ", and the exit status is then 1, or 3 when the plug-in crashed.

#include "EditorHost.h"
#include "EditorRequest.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr UINT CrashStatus = 3;

// A crash in the plug-in ends the program at once with a line saying so, instead of the
// system's crash dialog, which would wait for a user who is not there.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    std::printf("error: the plug-in crashed: exception 0x%08lx at %p\n",
                exception->ExceptionRecord->ExceptionCode,
                exception->ExceptionRecord->ExceptionAddress);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), CrashStatus);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(reportCrash);
    try {
        EditorHost host(
            EditorRequest::parse(std::vector<std::string>(argv + 1, argv + argc), "--picture"));
        host.run();
        return 0;
    } catch (const std::exception& error) {
        std::printf("error: %s\n", error.what());
        return 1;
    }
}
