#pragma once

// The general heap of the emulated process: blocks handed out from one address range of
// emulated memory, first fit, with freed neighbours merged so that memory is reused. The
// bookkeeping lives on the native side, so emulated code cannot corrupt it.

#include <cstdint>
#include <map>
#include <unordered_map>

class EmulatedHeap {
public:
    EmulatedHeap(std::uint32_t base, std::uint32_t size);

    // A block of at least `size` bytes aligned to 16; 0 when none is left.
    std::uint32_t allocate(std::uint32_t size);
    // False when `address` is no block of this heap (a double or wild release).
    bool release(std::uint32_t address);
    // The size asked for when the block was made; 0 for an unknown address.
    std::uint32_t blockSize(std::uint32_t address) const;
    std::uint32_t bytesInUse() const { return inUse; }

private:
    std::map<std::uint32_t, std::uint32_t> freeRanges; // start -> length
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>
        blocks; // start -> {asked, taken}
    std::uint32_t inUse{0};
};
