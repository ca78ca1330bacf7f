// The helper program of the Wine bridge: it loads one plug-in DLL and serves its instances to the
// bridge library over standard input and output, until the bridge closes them.
//   tessaly_wine_helper.exe PLUGIN.dll
// It first answers one Reply: value 1 when the DLL is loaded and has its main, else 0 with the
// reason as text.

#include "HelperServer.h"
#include "ImportWatch.h"

#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
using MainFunction = PluginRecord*(TESSALY_CDECL*)(HostCallback);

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

// The machine a PE file is built for, from its header; 0 when the file cannot tell.
WORD peMachine(const char* path) {
    unsigned char header[0x400] = {};
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    const std::size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    DWORD pe = 0;
    WORD machine = 0;
    if (got >= 0x40) std::memcpy(&pe, header + 0x3C, sizeof pe);
    if (pe != 0 && pe <= got - 6) std::memcpy(&machine, header + pe + 4, sizeof machine);
    return machine;
}

// Why Windows could not load the DLL. A 32-bit DLL fails as a file of the wrong format, which
// would not tell its user what to do: that one is named, with the way it does run.
std::string loadFailure(const char* path, DWORD error) {
    if (error == ERROR_BAD_EXE_FORMAT && peMachine(path) == IMAGE_FILE_MACHINE_I386)
        return "it is a 32-bit DLL, which the 64-bit Wine bridge cannot load; zubhost runs it on "
               "its x86-32 emulator instead (zubhost-emulator.so, serving the DLL that "
               "TESSALY_EMULATED_DLL names)";
    return "Windows cannot load it (error " + std::to_string(error) + ")";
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
        sendReady(0, loadFailure(argv[1], GetLastError()));
        return 1;
    }
    auto entry =
        reinterpret_cast<MainFunction>(reinterpret_cast<void*>(GetProcAddress(dll, "main")));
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
