/*
 * Loads the built plug-in library from the test program's own directory, using LoadLibraryA on
 * Windows or dlopen elsewhere, and looks up its exported "main" as the entry point. The
 * constructor throws runtime_error when either the load or the lookup fails, so a constructed
 * PluginLibrary always has a non-null entry. The destructor frees the library.
 */
#include "PluginLibrary.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {
std::string programDirectory() {
    // The zeroed buffer, filled to at most one byte short, keeps a terminator for
    // GetModuleFileNameA.
    char buffer[4096] = {};
#ifdef _WIN32
    GetModuleFileNameA(nullptr, buffer, sizeof buffer - 1);
    std::string path(buffer);
    return path.substr(0, path.find_last_of("\\/") + 1);
#else
    // readlink writes no terminator, so only length bytes are used. On failure length is -1, the
    // path is empty, find_last_of gives npos, and npos + 1 wraps to 0, leaving an empty directory.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, length > 0 ? std::size_t(length) : 0);
    return path.substr(0, path.find_last_of('/') + 1);
#endif
}
} // namespace

std::string PluginLibrary::path() { return programDirectory() + TESSALY_PLUGIN_FILE; }

PluginLibrary::PluginLibrary() {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path().c_str());
    handle = module;
    if (module)
        mainEntry = reinterpret_cast<EntryFunction>(
            reinterpret_cast<void*>(GetProcAddress(module, "main")));
#else
    handle = dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) mainEntry = reinterpret_cast<EntryFunction>(dlsym(handle, "main"));
#endif
    // This also throws when the library loaded but exports no "main".
    if (mainEntry == nullptr) throw std::runtime_error("cannot load " + path());
}

PluginLibrary::~PluginLibrary() {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}
