#pragma once

#include "PluginRoute.h"

// The route for a 64-bit Windows DLL: the Wine bridge library beside zubhost serves it.
PluginRoute wineRoute(const std::string& dll);
