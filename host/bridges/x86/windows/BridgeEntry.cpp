// The x86 bridge DLL's only export: main, as any plug-in DLL has. It serves the 32-bit DLL that
// TESSALY_EMULATED_DLL names (a Unix path), running it on the emulator server, which
// TESSALY_X86_SERVER names or which lies beside this DLL.

#include "RemoteInstance.h"
#include "Routes.h"
#include "ServerLink.h"
#include "WindowCallServer.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {
std::string serverProgram() {
    if (const char* chosen = std::getenv(X86ServerVariable)) return chosen;
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&serverProgram), &self);
    char path[MAX_PATH] = {};
    GetModuleFileNameA(self, path, MAX_PATH);
    std::string beside = ServerLink::unixPath(path);
    return beside.substr(0, beside.rfind('/') + 1) + X86ServerProgram;
}

std::unique_ptr<RemotePeer> startServer(const std::string& dll) {
    return std::make_unique<ServerLink>(serverProgram(), dll);
}

// Each link's DLL gets its window calls carried out here, from its first instance on.
void serveWindowCalls(RemoteLink& link) {
    static std::mutex guard;
    static std::map<RemoteLink*, std::unique_ptr<WindowCallServer>> systems;
    std::lock_guard<std::mutex> hold(guard);
    auto& system = systems[&link];
    if (system) return;
    system = std::make_unique<WindowCallServer>(link, ServerLink::windowsPath(link.dll()));
    link.serveWindowCalls([windows = system.get()](const Message& request, MessageHeader& reply,
                                                   std::vector<char>& written) {
        windows->serve(request, reply, written);
    });
}
} // namespace

extern "C" PluginRecord* TESSALY_CDECL bridgeEntry(HostCallback callback) {
    const char* dll = std::getenv(EmulatedDllVariable);
    if (dll == nullptr || *dll == '\0') {
        std::fprintf(stderr, "x86 bridge: %s names no DLL to serve\n", EmulatedDllVariable);
        return nullptr;
    }
    try {
        RemoteLink& link =
            RemoteLink::forDll(dll, "x86 bridge", startServer, RemoteInstance::serveHostRequest);
        serveWindowCalls(link);
        return RemoteInstance::create(link, callback);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "x86 bridge: %s\n", error.what());
        return nullptr;
    }
}
