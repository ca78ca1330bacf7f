// The bridge library's only export: main, as a plug-in library of the interface has. Each call
// serves the DLL named at that moment, so one host process may open several.

#include "FileIdentity.h"
#include "RemoteInstance.h"
#include "Routes.h"
#include "WineProcess.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {
// TESSALY_WINE_DLL names the DLL; without it, the DLL beside this library.
std::string servedDll() {
    if (const char* chosen = std::getenv(WineDllVariable)) return chosen;
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&servedDll), &self) || self.dli_fname == nullptr) return "";
    return dllBesideBridge(self.dli_fname);
}

std::string absolute(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) throw std::runtime_error("cannot find " + path);
    std::string full = resolved;
    std::free(resolved);
    return full;
}

std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// TESSALY_WINE_HELPER, else tessaly_wine_helper.exe beside the bridge library, else in the
// win64 build this library was configured with.
std::string helperProgram() {
    if (const char* chosen = std::getenv("TESSALY_WINE_HELPER")) return chosen;
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&helperProgram), &self) || !self.dli_fname)
        return TESSALY_WINE_HELPER_BUILT;
    const std::string directory = directoryOf(self.dli_fname);
    std::string beside = directory + "/tessaly_wine_helper.exe";
    // An installed bridge never reaches into the tree it was built in, which is known by the
    // folder itself, however the path to it is spelt.
    if (access(beside.c_str(), R_OK) == 0 ||
        !FileIdentity::sameExisting(directory, TESSALY_WINE_BRIDGE_BUILT_DIR))
        return beside;
    return TESSALY_WINE_HELPER_BUILT;
}

// The helper program under Wine, given the DLL's Windows path.
std::unique_ptr<RemotePeer> startHelper(const std::string& dll) {
    std::string program = helperProgram();
    if (access(program.c_str(), R_OK) != 0)
        throw std::runtime_error("the Wine bridge's helper " + program +
                                 " is missing (set TESSALY_WINE_HELPER to its path)");
    auto helper = std::make_unique<WineProcess>(program, std::vector{dll});
    // Now and then, on a busy machine, Wine ends a program before the program runs, with
    // status 1 and not a word; such a start is made once more. A helper that runs says whether
    // it can serve the DLL before it ends, or ends with the code of the crash that ended it.
    if (helper->endsBeforeOutput(RemoteLink::StartSeconds) &&
        helper->ending(2.0) == "exited with status 1")
        helper = std::make_unique<WineProcess>(program, std::vector{dll});
    return helper;
}
} // namespace

extern "C" __attribute__((visibility("default"))) PluginRecord*
bridgeEntry(HostCallback callback) asm("main");

extern "C" PluginRecord* bridgeEntry(HostCallback callback) {
    try {
        const std::string dll = WineProcess::windowsPath(absolute(servedDll()));
        RemoteLink& link =
            RemoteLink::forDll(dll, "Wine bridge", startHelper, RemoteInstance::serveHostRequest);
        return RemoteInstance::create(link, callback);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Wine bridge: %s\n", error.what());
        return nullptr;
    }
}
