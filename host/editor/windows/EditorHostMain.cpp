// The Windows side of `zubhost editor`: shows a plug-in's editor as a host does and plays the
// user's gestures on it. zubhost runs it under Wine with the words of its own command line.
// Its standard output carries lines for zubhost to pass on; a failure is one line starting
// with the error prefix, and the exit status is then 1, or 3 when the plug-in crashed. A pipe on
// its standard input is its host's lifeline: when it ends, the program ends.

#include "EditorHost.h"
#include "EditorRequest.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr UINT CrashStatus = 3;
constexpr UINT HostGoneStatus = 4;

// A crash in the plug-in ends the program at once with a line saying so, instead of the
// system's crash dialog, which would wait for a user who is not there.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    std::printf("%sthe plug-in crashed: exception 0x%08lx at %p\n", EditorErrorPrefix,
                exception->ExceptionRecord->ExceptionCode,
                exception->ExceptionRecord->ExceptionAddress);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), CrashStatus);
    return EXCEPTION_EXECUTE_HANDLER;
}

// zubhost keeps the writing end of the pipe on the standard input open while it waits for this
// program, without writing to it. When the pipe ends, zubhost has gone however it went (a
// signal, a kill), and the editor goes with it instead of staying on the screen.
DWORD WINAPI endWithHost(void* input) {
    char byte = 0;
    DWORD got = 0;
    while (ReadFile(static_cast<HANDLE>(input), &byte, 1, &got, nullptr) && got > 0) {
    }
    ExitProcess(HostGoneStatus);
}

// The editor's windows live on a desktop of this program's own. The input a desktop's windows
// get (the pointer's place, the window under it, the foreground) is the desktop's, and two
// editors shown at once on one Wine server would otherwise take each other's clicks. A new
// desktop also gets its own Wine desktop process, started from here with this program's display,
// where the prefix's default desktop may belong to a session that was started without one.
void useDesktopOfOwn() {
    const std::string name = "tessaly-editor-" + std::to_string(GetCurrentProcessId());
    HDESK desktop = CreateDesktopA(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop == nullptr || !SetThreadDesktop(desktop))
        throw std::runtime_error("cannot make a desktop for the editor (error " +
                                 std::to_string(GetLastError()) + ")");
}

void watchHost() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (GetFileType(input) != FILE_TYPE_PIPE) return;
    HANDLE thread = CreateThread(nullptr, 0, endWithHost, input, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
}

} // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(reportCrash);
    watchHost();
    try {
        useDesktopOfOwn();
        EditorHost host(
            EditorRequest::parse(std::vector<std::string>(argv + 1, argv + argc), "--picture"));
        host.run();
        return 0;
    } catch (const std::exception& error) {
        std::printf("%s%s\n", EditorErrorPrefix, error.what());
        return 1;
    }
}
