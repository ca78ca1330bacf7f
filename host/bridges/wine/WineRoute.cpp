/*
 * The route to a Windows DLL through the Wine bridge library.
 */
#include "WineRoute.h"

PluginRoute wineRoute(const std::string& dll) {
    return {"Wine bridge (a helper program under Wine serves the 64-bit DLL)",
            executableDirectory() + "/tessaly_wine_bridge.so", "TESSALY_WINE_DLL", dll};
}
