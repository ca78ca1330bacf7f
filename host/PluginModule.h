#pragma once

// A plug-in library opened at run time, the way any host opens one: nothing of the plug-in is
// linked into the host, and the library's only export, main, makes each instance.

#include "PluginRecord.h"

#include <string>

using EntryFunction = PluginRecord*(TESSALY_CDECL*)(HostCallback);

class PluginModule {
public:
    explicit PluginModule(const std::string& path); // throws std::runtime_error
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    EntryFunction entry() const { return mainEntry; }
    const std::string& path() const { return libraryPath; }

private:
    std::string libraryPath;
    void* handle{nullptr};
    EntryFunction mainEntry{nullptr};
};
