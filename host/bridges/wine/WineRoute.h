#pragma once

#include <string>

// How a host reaches a 64-bit Windows DLL: the Wine bridge library, opened as a plug-in library,
// serves the DLL that this environment variable names.

constexpr const char* WineBridgeFile = "tessaly_wine_bridge.so";
constexpr const char* WineDllVariable = "TESSALY_WINE_DLL";
constexpr const char* WineBridgeDescription =
    "Wine bridge (a helper program under Wine serves the 64-bit DLL)";

// The DLL a bridge library serves when the variable names none: the one beside it with its own
// name and ".dll" (a copy of the bridge named TESSALY.so serves TESSALY.dll in its folder).
inline std::string dllBesideBridge(const std::string& library) {
    std::size_t dot = library.rfind('.');
    return dot == std::string::npos ? "" : library.substr(0, dot) + ".dll";
}
