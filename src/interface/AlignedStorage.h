#pragma once

// 64-byte aligned blocks from the general heap, for the instance and its editor. The raw block's
// address sits in the pointer-sized word just below the aligned address.

#include <cstddef>

void* alignedAllocate(std::size_t size);
void alignedRelease(void* block);
