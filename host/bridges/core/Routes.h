#pragma once

// Every way a host reaches a plug-in DLL of another system: the files and programs of each
// route, and the environment variables that steer them.

#include <string>

// --- The emulator route: a 32-bit DLL on the x86-32 emulator, inside a Linux host's process.
// The emulator bridge library, opened as a plug-in library, serves the DLL that
// EmulatedDllVariable names.
constexpr const char* EmulatorBridgeFile = "zubhost-emulator.so";
constexpr const char* EmulatedDllVariable = "TESSALY_EMULATED_DLL";
constexpr const char* EmulatorBridgeDescription = "x86-32 emulator bridge (zubhost-emulator.so)";

// --- The Wine route: a 64-bit DLL for a Linux host, loaded by a helper program under Wine. The
// Wine bridge library, opened as a plug-in library, serves the DLL that WineDllVariable names,
// through the helper that WineHelperVariable names (else the one beside the library).
constexpr const char* WineBridgeFile = "tessaly_wine_bridge.so";
constexpr const char* WineDllVariable = "TESSALY_WINE_DLL";
constexpr const char* WineBridgeDescription =
    "Wine bridge (a helper program under Wine serves the 64-bit DLL)";
constexpr const char* WineHelperProgram = "tessaly_wine_helper.exe";
constexpr const char* WineHelperVariable = "TESSALY_WINE_HELPER";

// --- The x86 route: a 32-bit DLL for a Windows host under Wine, its code on the emulator in a
// Linux server program. The x86 bridge DLL serves the DLL that EmulatedDllVariable names
// through the server that X86ServerVariable names (else the one beside the bridge DLL).
constexpr const char* X86BridgeFile = "tessaly_x86_bridge.dll";
constexpr const char* X86ServerProgram = "tessaly_x86_server";
constexpr const char* X86ServerVariable = "TESSALY_X86_SERVER";

// --- Both routes to another process (Wine and x86): the seconds a call may wait for its
// answer. The older name, from when the Wine route was the only one, is still read when the
// new one is not set.
constexpr const char* BridgeTimeLimitVariable = "TESSALY_BRIDGE_TIME_LIMIT";
constexpr const char* OldBridgeTimeLimitVariable = "TESSALY_WINE_TIME_LIMIT";

// The DLL a bridge library serves when the variable names none: the one beside it with its own
// name and ".dll" (a copy of the bridge named TESSALY.so serves TESSALY.dll in its folder).
inline std::string dllBesideBridge(const std::string& library) {
    std::size_t dot = library.rfind('.');
    return dot == std::string::npos ? "" : library.substr(0, dot) + ".dll";
}
