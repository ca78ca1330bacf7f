#pragma once

// A Windows process inside the emulator: 32-bit DLLs loaded into one emulated address space,
// their imports bound to other loaded DLLs or to the system functions of SystemImports, their
// TLS set up and their entry points called with process attach (and detach when the process
// ends, last loaded first).

#include "Emulator.h"
#include "ModuleDirectory.h"
#include "PeImage.h"

#include <memory>
#include <string>
#include <vector>

class SystemImports;
class WatchedCalls;
class WindowSystem;

struct EmulatedModule {
    std::string name; // the file name, e.g. "TESSALY.dll"
    std::uint32_t base{0};
    PeImage image;
    std::uint32_t exportAddress(const std::string& symbol) const; // 0 when not exported
    std::uint32_t exportAddressByOrdinal(std::uint16_t ordinal) const;
};

class EmulatedProcess final : public ModuleDirectory {
public:
    // `windows`, when given, serves the DLLs' window-system imports.
    explicit EmulatedProcess(std::uint64_t instructionLimit = Emulator::DefaultInstructionLimit,
                             WindowSystem* windows = nullptr);
    ~EmulatedProcess();
    EmulatedProcess(const EmulatedProcess&) = delete;
    EmulatedProcess& operator=(const EmulatedProcess&) = delete;

    // Loads a DLL at its preferred base, or relocated when that range is taken, and runs its
    // start-up. Throws std::runtime_error (EmulationError for faults in its code).
    const EmulatedModule& load(const std::string& path);

    Emulator& emulator() { return cpu; }
    // Whether a window system serves the window-system imports, so that an editor can open.
    bool hasWindows() const { return windows != nullptr; }
    // The module of a handle as GetModuleHandle gives it, by file name (case ignored); 0 if none.
    std::uint32_t moduleHandle(const std::string& name) const override;
    std::uint32_t procAddress(std::uint32_t handle, const std::string& symbol) const override;
    std::uint32_t procAddressByOrdinal(std::uint32_t handle, std::uint16_t ordinal) const override;
    // The DLLs' calls of the system functions an audio path must not call are counted into
    // `calls` from now on (null: not counted); answers where they were counted until now.
    WatchedCalls* countCallsInto(WatchedCalls* calls);
    // The loaded module whose image holds the address; null for any other address.
    const EmulatedModule* moduleAt(std::uint32_t address) const;

private:
    std::uint32_t bindImport(const PeImport& import) const;
    void setUpTls(const EmulatedModule& module);
    void notify(const EmulatedModule& module, std::uint32_t reason);
    const EmulatedModule* findModule(std::uint32_t handle) const;

    Emulator cpu;
    WindowSystem* windows;
    std::unique_ptr<SystemImports> system;
    std::vector<std::unique_ptr<EmulatedModule>> modules;
};
