#pragma once

// 64-byte aligned blocks from the general heap, for the instance and its editor. The raw block's
// address sits in the pointer-sized word just below the aligned address.

#include <cstddef>
#include <new>
#include <utility>

void* alignedAllocate(std::size_t size);
void alignedRelease(void* block);

// Constructs a T in an aligned block; null when no storage was available.
template <class T, class... Args> T* placeAligned(Args&&... args) {
    void* storage = alignedAllocate(sizeof(T));
    if (storage == nullptr) return nullptr;
    return new (storage) T(std::forward<Args>(args)...);
}

// The one way back for an object of placeAligned: its most derived destructor runs through the
// virtual one, then the block that holds the whole object is released.
template <class T> void destroyAligned(T* object) {
    if (object == nullptr) return;
    void* storage = dynamic_cast<void*>(object);
    object->~T();
    alignedRelease(storage);
}
