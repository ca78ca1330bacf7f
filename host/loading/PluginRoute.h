#pragma once

// The way zubhost reaches a plug-in file. A native library is opened as it is; a Windows DLL is
// served by a bridge library, itself a plug-in of the interface, that is told through an
// environment variable which DLL to serve before it is opened. Each way lives in a folder of its
// own (host/bridges/wine, host/bridges/emulator) and gives its route here.

#include <string>

struct PluginRoute {
    std::string description; // what info prints, e.g. "in-process library"
    std::string library;     // the shared library to open
    std::string variable;    // the bridge's environment variable; empty for a native library
    std::string servedFile;  // the DLL the bridge serves

    // Throws std::runtime_error when the file cannot be read or no way serves it.
    static PluginRoute forFile(const std::string& path);
};

// The directory of the running executable: zubhost's bridge libraries sit beside it.
std::string executableDirectory();
