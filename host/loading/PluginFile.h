#pragma once

// What kind of file a plug-in path names, read from its first bytes: a native shared library,
// or a Windows DLL for 64-bit or 32-bit x86. zubhost picks the way it loads the plug-in by it.

#include <string>

enum class PluginFileKind { SharedLibrary, Windows64, Windows32 };

// Anything that is no PE file is taken for a shared library, and the loader says what is wrong
// with it. Throws std::runtime_error when the file cannot be read, or is a PE file for another
// machine.
PluginFileKind pluginFileKind(const std::string& path);
