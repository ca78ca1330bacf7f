#pragma once

// The built plug-in library, loaded at run time the way a host loads it. It lies next to the
// test program.

#include "FakeHost.h"

#include <string>

class PluginLibrary {
public:
    PluginLibrary();
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    EntryFunction entry() const { return mainEntry; }
    static std::string path();

private:
    void* handle{nullptr};
    EntryFunction mainEntry{nullptr};
};
