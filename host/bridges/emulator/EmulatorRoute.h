#pragma once

// How a host reaches a 32-bit Windows DLL: the emulator bridge library, opened as a plug-in
// library, serves the DLL that this environment variable names.

constexpr const char* EmulatorBridgeFile = "zubhost-emulator.so";
constexpr const char* EmulatedDllVariable = "TESSALY_EMULATED_DLL";
constexpr const char* EmulatorBridgeDescription = "x86-32 emulator bridge (zubhost-emulator.so)";
