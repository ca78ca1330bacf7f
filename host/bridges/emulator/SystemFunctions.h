#pragma once

// The system functions that run natively on the emulated DLL's memory, in tables by library,
// and the helpers they share. SystemImports binds the DLL's imports to them.

#include "Emulator.h"
#include "ModuleDirectory.h"

#include <array>
#include <cstddef>

#include <cstdint>
#include <string>
#include <vector>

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

// The state the system functions keep for the one emulated thread.
struct SystemState {
    ModuleDirectory& modules;
    Emulator& cpu;
    std::uint32_t nextHandle{0x100};
    std::uint32_t nextTlsSlot{0};
    std::uint32_t errnoAddress{0};
    std::uint32_t streams{0}; // the C runtime's array of three FILE records
    std::uint32_t lconvAddress{0};
    std::uint32_t localeName{0};
    WatchedCalls* counting{nullptr};
};

using Handler = void (*)(SystemState&, NativeCall&);

struct SystemFunction {
    const char* library;
    const char* name;
    ImportCoverage coverage;
    std::uint32_t argumentCount; // popped by the callee for the stdcall system libraries
    Handler handler;
};

constexpr std::uint32_t FileRecordSize = 32;

// KERNEL32's functions, and the few of the editor's construction that answer as on a system
// without a display.
std::vector<SystemFunction> kernelFunctions();
// The C runtime's (MSVCRT.DLL).
std::vector<SystemFunction> runtimeFunctions();

// Ends the emulated call with an error that says why.
[[noreturn]] void stopWith(const std::string& message);

// Helpers on emulated memory.
std::uint8_t* bytes(NativeCall& call, std::uint32_t address, std::uint32_t length);
void newHandle(SystemState& state, NativeCall& call);
void answerTrue(SystemState&, NativeCall& call);
void answerZero(SystemState&, NativeCall& call);
void moveBytes(SystemState&, NativeCall& call);
// GetModuleHandle and LoadLibrary find a loaded DLL or a system library by its name.
void moduleByName(SystemState& state, NativeCall& call);
void moduleByWideName(SystemState& state, NativeCall& call);
std::uint32_t allocateOrZero(SystemState& state, std::uint32_t size);
std::string formatEmulated(Emulator& cpu, std::uint32_t format, std::uint32_t arguments);
// The emulated DLL's output goes to the host's standard error, so it never mixes into what a
// host prints on its standard output.
void writeOut(const std::string& text);
int compareEmulated(NativeCall& call, std::uint32_t a, std::uint32_t b, std::uint32_t limit,
                    bool ignoreCase);
