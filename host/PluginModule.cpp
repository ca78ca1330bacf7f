#include "PluginModule.h"

#include <dlfcn.h>
#include <stdexcept>

PluginModule::PluginModule(const std::string& path) : libraryPath(path) {
    // A bare file name would make dlopen search the system's library path instead of the file.
    std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
    mainEntry = reinterpret_cast<EntryFunction>(dlsym(handle, "main"));
    if (mainEntry == nullptr) {
        dlclose(handle);
        throw std::runtime_error(path + " has no entry point main");
    }
}

PluginModule::~PluginModule() { dlclose(handle); }
