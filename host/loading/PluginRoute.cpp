#include "PluginRoute.h"

#include "FileIdentity.h"
#include "HostedInstance.h"
#include "PluginFile.h"
#include "Routes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {
PluginRoute bridgeRoute(const char* description, const char* bridgeFile, const char* variable,
                        const std::string& dll) {
    return {description, companionFile(bridgeFile), variable, dll};
}

// Whether the two files hold the same bytes. Only a copy of a library can pass for it, so no
// plug-in can make zubhost take it for one of its bridges, and ask it what only a bridge answers.
bool sameBytes(const std::string& path, const std::string& other) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error || size != std::filesystem::file_size(other, error) || error) return false;
    std::ifstream first(path, std::ios::binary);
    std::ifstream second(other, std::ios::binary);
    std::vector<char> a(1 << 16), b(1 << 16);
    while (first && second) {
        first.read(a.data(), std::streamsize(a.size()));
        second.read(b.data(), std::streamsize(b.size()));
        if (first.gcount() != second.gcount() ||
            !std::equal(a.begin(), a.begin() + first.gcount(), b.begin()))
            return false;
    }
    return first.eof() && second.eof();
}

// One of zubhost's own bridge libraries under another name (the Wine bridge copied beside a DLL
// with the DLL's name, as other hosts use it) is taken as that bridge, serving the DLL its
// variable names, or else the one it serves by itself.
std::optional<PluginRoute> ownBridge(const std::string& path) {
    struct Bridge {
        const char* description;
        const char* file;
        const char* variable;
        std::string servedByItself;
    };
    const Bridge bridges[] = {
        {WineBridgeDescription, WineBridgeFile, WineDllVariable, dllBesideBridge(path)},
        {EmulatorBridgeDescription, EmulatorBridgeFile, EmulatedDllVariable, ""},
    };
    for (const Bridge& bridge : bridges) {
        if (!sameBytes(path, companionFile(bridge.file))) continue;
        const char* named = std::getenv(bridge.variable);
        return PluginRoute{bridge.description, path, bridge.variable,
                           named ? named : bridge.servedByItself};
    }
    return std::nullopt;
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
    if (std::optional<PluginRoute> bridge = ownBridge(path)) return *bridge;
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

// The folders themselves are compared: the build may have been configured through one path and
// be reached through another.
bool runsFromItsBuild() {
    return FileIdentity::sameExisting(executableDirectory(), ZUBHOST_BUILD_BIN);
}
