#pragma once

// The names the bundle gives the plug-in, its presets and its UI.

constexpr const char* PluginUri = "urn:korvane:tessaly";
// Program n (1 to 8) is the preset PluginUri + "#program" + n.
constexpr const char* PresetFragment = "#program";
// The editor on X11, in a library of its own in the bundle.
constexpr const char* UiUri = "urn:korvane:tessaly#ui";
