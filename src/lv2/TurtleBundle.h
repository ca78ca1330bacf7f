#pragma once

// Writes the bundle's Turtle files: the manifest with the plug-in and its X11 UI, the plug-in's
// description with its ports, and the eight programs of the gate's bank as presets. The ports come
// from the control port table, their defaults from the first program, and each preset holds the
// port values that give its program's normalised values exactly, read from a gate made for the
// purpose.

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

class GatePlugin;

class TurtleBundle {
public:
    // `binaryName` and `uiBinaryName` are the plug-in's and the UI's library file names within
    // the bundle.
    TurtleBundle(std::string binaryName, std::string uiBinaryName)
        : binary(std::move(binaryName)), uiBinary(std::move(uiBinaryName)) {}

    // Writes the three files into `directory`; false, with the reason on standard error, when
    // one cannot be written or a program value has no port value that gives it.
    bool write(const std::string& directory);

private:
    bool writeManifest(std::FILE* out);
    bool writePlugin(std::FILE* out, GatePlugin& gate);
    bool writePresets(std::FILE* out, GatePlugin& gate);
    // The port value that gives the current program's value of `parameter`.
    bool writePortValue(std::FILE* out, GatePlugin& gate, std::int32_t parameter);

    std::string binary;
    std::string uiBinary;
};
