#include "AlignedStorage.h"

#include <cstdint>
#include <cstdlib>

namespace {
constexpr std::size_t Slack = 128;
constexpr std::uintptr_t AlignMask = 63;
} // namespace

// The aligned address lies 65 to 128 bytes past the raw start, so the word below it is always
// inside the block.
void* alignedAllocate(std::size_t size) {
    if (size > SIZE_MAX - Slack) return nullptr;
    void* raw = std::malloc(size + Slack);
    if (raw == nullptr) return nullptr;
    auto aligned = (reinterpret_cast<std::uintptr_t>(raw) + Slack) & ~AlignMask;
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void alignedRelease(void* block) {
    if (block == nullptr) return;
    std::free(static_cast<void**>(block)[-1]);
}
