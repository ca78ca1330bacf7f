#include "PluginModule.h"

#include <cstdlib>
#include <dlfcn.h>
#include <stdexcept>

PluginModule::PluginModule(const std::string& path)
    : libraryPath(path), way(PluginRoute::forFile(path)) {
    // A bridge reads which DLL to serve when its main is called, so the variable is set before.
    if (way.isBridge()) setenv(way.variable.c_str(), way.servedFile.c_str(), 1);
    const std::string& library = way.library;
    // A bare file name would make dlopen search the system's library path instead of the file.
    std::string openPath = library.find('/') == std::string::npos ? "./" + library : library;
    handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error("cannot load " + library + ": " + dlerror());
    mainEntry = reinterpret_cast<EntryFunction>(dlsym(handle, "main"));
    if (mainEntry == nullptr) {
        dlclose(handle);
        throw std::runtime_error(library + " has no entry point main");
    }
}

PluginModule::~PluginModule() { dlclose(handle); }
