/*
 * Keeps, under one lock, the set of handles that fit 32 bits only zero-extended, so that narrowing
 * and widening agree across threads.
 */
#include "WideValues.h"

#include <mutex>
#include <set>

namespace {
std::mutex handlesLock;
std::set<std::uint32_t> zeroExtended;
} // namespace

std::uintptr_t signExtended(std::uint32_t value) {
    return std::uintptr_t(std::intptr_t(std::int32_t(value)));
}

bool narrowHandle(std::uint64_t value) {
    // For example, 0xFFFFFFFF80001234 truncates and sign-extends back to itself and passes here.
    // 0x80001234 fails this test but has a zero upper half, so it is remembered.
    if (std::int64_t(std::int32_t(value)) == std::int64_t(value)) return true;
    if (value >> 32 != 0) return false;
    std::lock_guard<std::mutex> guard(handlesLock);
    zeroExtended.insert(std::uint32_t(value));
    return true;
}

std::uintptr_t widenHandle(std::uint32_t value) {
    // Only values with bit 31 set can have been remembered, so the lock is skipped for all others.
    if (value & 0x80000000u) {
        std::lock_guard<std::mutex> guard(handlesLock);
        if (zeroExtended.count(value) != 0) return value;
    }
    return signExtended(value);
}
