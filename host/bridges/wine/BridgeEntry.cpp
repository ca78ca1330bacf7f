// The bridge library's only export: main, as a plug-in library of the interface has. Each call
// serves the DLL named at that moment, so one host process may open several.

#include "WineInstance.h"
#include "WineRoute.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <stdexcept>
#include <string>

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
} // namespace

extern "C" __attribute__((visibility("default"))) PluginRecord*
bridgeEntry(HostCallback callback) asm("main");

extern "C" PluginRecord* bridgeEntry(HostCallback callback) {
    try {
        return WineInstance::create(absolute(servedDll()), callback);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Wine bridge: %s\n", error.what());
        return nullptr;
    }
}
