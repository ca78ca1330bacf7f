#pragma once

// The Windows system functions the emulated DLL imports. Those that its start-up, its runtime
// library and its audio paths really call run natively here on emulated memory. The window,
// drawing and OLE functions of the editor cannot run: each is a deliberate stub that stops the
// emulated call with an error naming it, except the few the editor's construction calls, which
// answer as a system without a display would. An import in none of these lists is bound to a
// stub that names it as missing.

#include "PeImage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class EmulatedProcess;
class WindowSystem;
struct SystemState;

enum class ImportCoverage {
    Implemented, // runs natively
    Failing,     // answers failure without stopping: the editor's construction needs it
    Unavailable, // deliberately stops the call with an error naming it
    Missing,     // nobody decided: a new import the emulator does not know
};

// The DLL's calls of the system functions that have no place on an audio path: heap allocation
// and release, locks, waits, sleeps and output, each counted by name while SystemImports counts
// into it. The counting itself allocates nothing, as the audio path it watches runs meanwhile.
class WatchedCalls {
public:
    static constexpr std::size_t Capacity = 24;
    void add(std::size_t function) { ++counts[function]; }
    // "name times" lines for the functions called at least once.
    std::string describe() const;

private:
    std::array<unsigned long, Capacity> counts{};
};

class SystemImports {
public:
    // With a window system, the window, drawing and OLE imports go to it, by the table of window
    // calls; without one, they stop or fail as above.
    SystemImports(EmulatedProcess& process, WindowSystem* windows);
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

    EmulatedProcess& process;
    WindowSystem* windows;
    std::unique_ptr<SystemState> state;
    std::map<std::string, std::uint32_t> bound; // "LIBRARY!name" -> address
};
