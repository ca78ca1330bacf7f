/*
 * Routes a 32-bit DLL to the emulator bridge library beside the executable.
 */
#include "EmulatorRoute.h"

PluginRoute emulatorRoute(const std::string& dll) {
    return {"the x86-32 emulator bridge (" + std::string(EmulatorBridgeFile) + ")",
            executableDirectory() + "/" + EmulatorBridgeFile, EmulatedDllVariable, dll};
}
