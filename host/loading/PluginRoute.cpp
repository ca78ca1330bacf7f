#include "PluginRoute.h"

#include "HostedInstance.h"
#include "PluginFile.h"
#include "emulator/EmulatorRoute.h"
#include "wine/WineRoute.h"

#include <climits>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {
PluginRoute bridgeRoute(const char* description, const char* bridgeFile, const char* variable,
                        const std::string& dll) {
    return {description, companionFile(bridgeFile), variable, dll};
}
} // namespace

PluginRoute PluginRoute::forFile(const std::string& path) {
    switch (pluginFileKind(path)) {
    case PluginFileKind::Windows64:
        return bridgeRoute(WineBridgeDescription, WineBridgeFile, WineDllVariable, path);
    case PluginFileKind::Windows32:
        return bridgeRoute(EmulatorBridgeDescription, EmulatorBridgeFile, EmulatedDllVariable,
                           path);
    case PluginFileKind::SharedLibrary: break;
    }
    return {"in-process library", path, "", ""};
}

std::string PluginRoute::bridgeStopped(EntryFunction entry) const {
    if (!isBridge()) return "";
    try {
        HostedInstance(entry).close();
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

std::string executableDirectory() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) throw std::runtime_error("cannot find the running program's own file");
    std::string self(buffer, std::size_t(length));
    return self.substr(0, self.find_last_of('/'));
}

std::string companionFile(const std::string& name) {
    const std::string directory = executableDirectory();
    const std::string beside = directory + "/" + name;
    const std::string installed =
        std::filesystem::path(directory + "/../lib/tessaly/" + name).lexically_normal().string();
    if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
    return beside;
}

bool runsFromItsBuild() { return executableDirectory() == ZUBHOST_BUILD_BIN; }
