// The helper program of the Wine bridge: it loads one plug-in DLL and serves its instances to the
// bridge library over standard input and output, until the bridge closes them.
//   tessaly_wine_helper.exe PLUGIN.dll
// It first answers one Reply: value 1 when the DLL is loaded and has its main, else 0 with the
// reason as text.

#include "HelperServer.h"

#include <ole2.h>

#include <cstdio>
#include <string>

namespace {
HANDLE messagesOut = nullptr;

void sendReady(std::int64_t ready, const std::string& reason) {
    MessageHeader header;
    header.value = ready;
    header.payloadSize = std::uint32_t(reason.size());
    DWORD written = 0;
    WriteFile(messagesOut, &header, sizeof header, &written, nullptr);
    if (!reason.empty())
        WriteFile(messagesOut, reason.data(), DWORD(reason.size()), &written, nullptr);
}

// A crash inside the DLL ends the helper with the exception's code, after saying where.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    std::fprintf(stderr, "the plug-in crashed: exception 0x%08lx at %p\n",
                 static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress);
    std::fflush(stderr);
    ExitProcess(record->ExceptionCode);
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaly_wine_helper.exe PLUGIN.dll\n");
        return 2;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(reportCrash);
    HANDLE messagesIn = GetStdHandle(STD_INPUT_HANDLE);
    messagesOut = GetStdHandle(STD_OUTPUT_HANDLE);
    // Whatever the DLL prints goes to standard error, never between the messages.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    SetStdHandle(STD_INPUT_HANDLE, nullptr);

    // Instances with an editor start OLE on this thread. Under Wine its first start in a process
    // can wait many seconds for Wine's own services: it happens here, before the bridge times
    // any call, and later instances find it running.
    OleInitialize(nullptr);
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == nullptr) {
        sendReady(0, "Windows cannot load it (error " + std::to_string(GetLastError()) + ")");
        return 1;
    }
    auto entry =
        reinterpret_cast<EntryFunction>(reinterpret_cast<void*>(GetProcAddress(dll, "main")));
    if (entry == nullptr) {
        sendReady(0, "it has no entry point main");
        return 1;
    }
    ImportWatch::install(dll);
    sendReady(1, "");
    HelperServer server(messagesIn, messagesOut, entry);
    server.run();
    return 0;
}
