#pragma once

// How the 32-bit values of the emulated DLL's window calls widen to the 64-bit ones of Wine's
// functions, and how handles narrow back. Windows gives 32-bit code its handles sign-extended.
// Wine's GDI handles count their reuses in their upper half, and past 0x7FFF reuses a handle
// has bit 31 set with its upper 32 bits zero: such a handle goes to the DLL as its low 32 bits
// and comes back zero-extended.

#include <cstdint>

std::uintptr_t signExtended(std::uint32_t value);
// Whether a handle fits the DLL's 32 bits; one that fits only zero-extended is remembered, so
// that it widens back to itself.
bool narrowHandle(std::uint64_t value);
std::uintptr_t widenHandle(std::uint32_t value);
