#include "PluginRoute.h"

#include "PluginFile.h"
#include "emulator/EmulatorRoute.h"
#include "wine/WineRoute.h"

#include <climits>
#include <stdexcept>
#include <unistd.h>

PluginRoute PluginRoute::forFile(const std::string& path) {
    switch (pluginFileKind(path)) {
    case PluginFileKind::Windows64: return wineRoute(path);
    case PluginFileKind::Windows32: return emulatorRoute(path);
    case PluginFileKind::SharedLibrary: break;
    }
    return {"in-process library", path, "", ""};
}

std::string executableDirectory() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) throw std::runtime_error("cannot find the running program's own file");
    std::string self(buffer, std::size_t(length));
    return self.substr(0, self.find_last_of('/'));
}
