/*
 * Every 32-bit Windows DLL is refused, throwing an error that names it.
 */
#include "EmulatorRoute.h"

#include <stdexcept>

PluginRoute emulatorRoute(const std::string& dll) {
    throw std::runtime_error(dll + " is a 32-bit Windows DLL; this zubhost cannot load those");
}
