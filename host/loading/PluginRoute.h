#pragma once

// The way zubhost reaches a plug-in file. A native library is opened as it is; a Windows DLL is
// served by a bridge library, itself a plug-in of the interface, that learns from an
// environment variable which DLL to serve before it is opened. Each way lives in a folder of its
// own (host/bridges/wine, host/bridges/emulator) and gives its route here.

#include "PluginRecord.h"

#include <string>

using EntryFunction = PluginRecord*(TESSALY_CDECL*)(HostCallback);

struct PluginRoute {
    std::string description; // what info prints, e.g. "in-process library"
    std::string library;     // the shared library to open
    std::string variable;    // the bridge's environment variable; empty for a native library
    std::string servedFile;  // the DLL the bridge serves

    // Throws std::runtime_error when the file cannot be read or no way serves it.
    static PluginRoute forFile(const std::string& path);

    bool isBridge() const { return !variable.empty(); }
    // Why the bridge no longer serves its DLL through `entry`, the bridge library's main (its
    // helper ended, say, so it makes no instance); empty while it serves, and for a native
    // library.
    std::string bridgeStopped(EntryFunction entry) const;
};

// The directory of the running executable.
std::string executableDirectory();
// A file that comes with zubhost (a bridge library, a Windows program, the plug-in the demo
// plays): beside it in the build, in lib/tessaly beside its bin folder once installed. Answers
// the first place that holds the file, else the place beside zubhost.
std::string companionFile(const std::string& name);
// Whether zubhost runs from the build folder it was built in: only then may it look into the
// build folders of the other presets.
bool runsFromItsBuild();
