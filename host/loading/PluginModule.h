#pragma once

// A plug-in library opened at run time, the way any host opens one: nothing of the plug-in is
// linked into the host, and the library's only export, main, makes each instance. A Windows DLL
// is opened through the bridge library that serves it (see PluginRoute).

#include "PluginRecord.h"
#include "PluginRoute.h"

#include <string>

class PluginModule {
public:
    explicit PluginModule(const std::string& path); // throws std::runtime_error
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    EntryFunction entry() const { return mainEntry; }
    const std::string& path() const { return libraryPath; }
    const PluginRoute& route() const { return way; }

private:
    std::string libraryPath;
    PluginRoute way;
    void* handle{nullptr};
    EntryFunction mainEntry{nullptr};
};
