#pragma once

#include "PluginRoute.h"

// The route for a 32-bit Windows DLL: the emulator bridge library beside zubhost serves it.
PluginRoute emulatorRoute(const std::string& dll);
