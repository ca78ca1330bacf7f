// The emulator bridge: a plug-in library of the interface whose main serves the 32-bit DLL that
// the environment names, running it on the x86-32 emulator.

#include "EmulatedPlugin.h"
#include "Routes.h"

#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) PluginRecord*
bridgeEntry(HostCallback callback) asm("main");

extern "C" PluginRecord* bridgeEntry(HostCallback callback) {
    // Read on every call: one process may serve several DLLs through this one library.
    const char* dll = std::getenv(EmulatedDllVariable);
    if (dll == nullptr || *dll == '\0') {
        std::fprintf(stderr, "32-bit DLL emulation: %s names no DLL to serve\n",
                     EmulatedDllVariable);
        return nullptr;
    }
    try {
        return EmulatedPlugin::forFile(dll).createInstance(callback);
    } catch (const std::exception& error) {
        EmulatedDll::report(error);
        return nullptr;
    }
}
