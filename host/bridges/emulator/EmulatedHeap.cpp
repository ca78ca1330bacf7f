/*
 * Implements a first-fit allocator over one emulated address range. freeRanges keeps the free
 * ranges ordered by address, and blocks records each handed-out start with its requested and
 * rounded sizes. allocate carves from the lowest free range that fits. release returns the space
 * and merges it with adjacent free ranges, so fragments rejoin.
 */
#include "EmulatedHeap.h"

namespace {
constexpr std::uint32_t Granule = 16;
}

EmulatedHeap::EmulatedHeap(std::uint32_t base, std::uint32_t size) { freeRanges[base] = size; }

std::uint32_t EmulatedHeap::allocate(std::uint32_t size) {
    // This bound keeps the rounding below from wrapping 32 bits.
    if (size > 0xFFFF0000u) return 0;
    // Zero-sized requests still get a block of their own, as the C runtime's do.
    const std::uint32_t taken = size == 0 ? Granule : (size + Granule - 1) & ~(Granule - 1);
    for (auto range = freeRanges.begin(); range != freeRanges.end(); ++range) {
        if (range->second < taken) continue;
        const std::uint32_t start = range->first;
        const std::uint32_t rest = range->second - taken;
        freeRanges.erase(range);
        // The unused remainder stays free, starting right after the block.
        if (rest > 0) freeRanges[start + taken] = rest;
        blocks[start] = {size, taken};
        inUse += taken;
        return start;
    }
    return 0;
}

bool EmulatedHeap::release(std::uint32_t address) {
    auto block = blocks.find(address);
    if (block == blocks.end()) return false;
    std::uint32_t start = address;
    std::uint32_t length = block->second.second;
    inUse -= length;
    blocks.erase(block);
    // Freeing 32..48 between free ranges 0..32 and 48..64 first joins the following range, then
    // the preceding one, leaving one range 0..64.
    auto next = freeRanges.lower_bound(start);
    if (next != freeRanges.end() && start + length == next->first) {
        length += next->second;
        next = freeRanges.erase(next);
    }
    if (next != freeRanges.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == start) {
            start = previous->first;
            length += previous->second;
            freeRanges.erase(previous);
        }
    }
    freeRanges[start] = length;
    return true;
}

std::uint32_t EmulatedHeap::blockSize(std::uint32_t address) const {
    auto block = blocks.find(address);
    return block == blocks.end() ? 0 : block->second.first;
}
