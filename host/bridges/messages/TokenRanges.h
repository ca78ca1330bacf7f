#pragma once

// The numbers the bridges give a 32-bit DLL in place of what it cannot hold: the emulator's
// native functions, the system libraries it names, and the window procedures and global blocks
// of the host's process. Each kind has a range of its own at the top of the DLL's address
// space, above all emulated memory, so that a number says by its range alone what it stands
// for. This table is the only place the ranges are written.

#include <cstddef>
#include <cstdint>

struct TokenRange {
    std::uint32_t first;
    std::uint32_t spacing;
    std::uint32_t count;

    constexpr std::uint64_t end() const {
        return std::uint64_t(first) + std::uint64_t(spacing) * count;
    }
    constexpr bool holds(std::uint32_t value) const { return value >= first && value < end(); }
    constexpr std::uint32_t at(std::size_t index) const {
        return first + spacing * std::uint32_t(index);
    }
    // The slot a number of the range stands for.
    constexpr std::size_t indexOf(std::uint32_t value) const { return (value - first) / spacing; }
};

// Emulated memory (the DLL's image, stacks and heap) lies below this.
constexpr std::uint32_t EmulatedMemoryEnd = 0xFFD00000u;
// The system libraries, as GetModuleHandle gives them to the DLL.
constexpr TokenRange SystemLibraryHandles{0xFFD00000u, 0x10000u, 16};
// Global blocks of the host's process (dropped data), which the DLL holds as handles.
constexpr TokenRange BlockTokens{0xFFE00000u, 4, 0x20000};
// Native window procedures the DLL is given (an edit control's, say), which it hands back to
// CallWindowProcA and SetWindowLongA.
constexpr TokenRange ProcedureTokens{0xFFE80000u, 16, 0x8000};
// The emulator's native functions, on pages of breakpoints; slot 0 is where a call from the
// host returns to.
constexpr TokenRange NativeFunctions{0xFFF00000u, 16, 0xFFFF};

// COM objects of the host's process are numbered from 1 in a space of their own: their tokens
// travel only in the bridge's messages and inside the DLL's proxies, never as values the DLL
// uses.

static_assert(EmulatedMemoryEnd <= SystemLibraryHandles.first);
static_assert(SystemLibraryHandles.end() <= BlockTokens.first);
static_assert(BlockTokens.end() <= ProcedureTokens.first);
static_assert(ProcedureTokens.end() <= NativeFunctions.first);
static_assert(NativeFunctions.end() <= 0x100000000u);
