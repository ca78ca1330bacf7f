#pragma once

// The names the bundle gives the plug-in and its presets.

constexpr const char* PluginUri = "urn:korvane:tessaly";
// Program n (1 to 8) is the preset PluginUri + "#program" + n.
constexpr const char* PresetFragment = "#program";
