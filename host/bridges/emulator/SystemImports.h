#pragma once

// The Windows system functions the emulated DLL imports. Those that its start-up, its runtime
// library and its audio paths really call run natively here on emulated memory. The window,
// drawing and OLE functions of the editor cannot run: each is a deliberate stub that stops the
// emulated call with an error naming it, except the few the editor's construction calls, which
// answer as a system without a display would. An import in none of these lists is bound to a
// stub that names it as missing.

#include "PeImage.h"
#include "SystemFunctions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ModuleDirectory;
class WindowSystem;

class SystemImports {
public:
    // With a window system, the window, drawing and OLE imports go to it, by the table of window
    // calls; without one, they stop or fail as above.
    SystemImports(Emulator& cpu, ModuleDirectory& modules, WindowSystem* windows);
    ~SystemImports();

    // The address an import slot is filled with: a native function or a data object.
    std::uint32_t bind(const PeImport& import);
    // The handle GetModuleHandle gives for a system library (0 for anything else), and the
    // functions GetProcAddress finds in it: only those that really run.
    std::uint32_t libraryHandle(const std::string& library) const;
    std::uint32_t procAddress(std::uint32_t handle, const std::string& name);

    static ImportCoverage coverage(const std::string& library, const std::string& name);
    // The watched functions' calls are counted into `calls` from now on (null: not counted);
    // answers where they were counted until now.
    WatchedCalls* countInto(WatchedCalls* calls);

private:
    std::uint32_t bindName(const std::string& library, const std::string& name);

    Emulator& cpu;
    WindowSystem* windows;
    std::unique_ptr<SystemState> state;
    std::map<std::string, std::uint32_t> bound; // "LIBRARY!name" -> address
};
