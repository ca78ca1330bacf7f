#pragma once

// How a host reaches a 64-bit Windows DLL: the Wine bridge library, opened as a plug-in library,
// serves the DLL that this environment variable names.

constexpr const char* WineBridgeFile = "tessaly_wine_bridge.so";
constexpr const char* WineDllVariable = "TESSALY_WINE_DLL";
constexpr const char* WineBridgeDescription =
    "Wine bridge (a helper program under Wine serves the 64-bit DLL)";
