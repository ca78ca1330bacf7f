/*
 * Always throws, so this build loads no 64-bit Windows DLL.
 */
#include "WineRoute.h"

#include <stdexcept>

PluginRoute wineRoute(const std::string& dll) {
    throw std::runtime_error(dll + " is a 64-bit Windows DLL; this zubhost cannot load those");
}
