#pragma once

#include "PluginRoute.h"

// The environment variable that tells the emulator bridge which DLL to serve, and the bridge's
// file name beside zubhost.
constexpr const char* EmulatedDllVariable = "TESSALY_EMULATED_DLL";
constexpr const char* EmulatorBridgeFile = "zubhost-emulator.so";

// The route for a 32-bit Windows DLL: the emulator bridge library beside zubhost serves it.
PluginRoute emulatorRoute(const std::string& dll);
