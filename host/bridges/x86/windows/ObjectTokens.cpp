/*
 * Keeps two slot tables, one of native COM objects and one of global blocks, and turns a slot into
 * a token and back. A forgotten slot is set to null, and the next hold reuses the lowest null
 * slot.
 */
#include "ObjectTokens.h"

#include "TokenRanges.h"

#include <algorithm>

namespace {
// The first free slot, made when none is.
template <class Slot> std::size_t freeSlot(std::vector<Slot>& slots) {
    // A null entry is a free slot, and the lowest one is taken first, so a forgotten token's
    // number comes back on the next hold.
    auto slot = std::find(slots.begin(), slots.end(), nullptr);
    if (slot == slots.end()) slot = slots.insert(slots.end(), nullptr);
    return std::size_t(slot - slots.begin());
}
} // namespace

std::uint32_t ObjectTokens::hold(IUnknown* native) {
    const std::size_t slot = freeSlot(objects);
    objects[slot] = native;
    // Tokens start at 1, so slot 0 is token 1 and token 0 names nothing.
    return std::uint32_t(slot) + 1;
}

IUnknown* ObjectTokens::object(std::uint32_t token) const {
    return token >= 1 && token <= objects.size() ? objects[token - 1] : nullptr;
}

void ObjectTokens::forget(std::uint32_t token, bool release) {
    IUnknown* native = object(token);
    if (native == nullptr) return;
    objects[token - 1] = nullptr;
    if (release) native->Release();
}

std::uint32_t ObjectTokens::holdBlock(HGLOBAL handle) {
    const std::size_t slot = freeSlot(blocks);
    blocks[slot] = handle;
    // BlockTokens turns the slot into the token the DLL sees, and indexOf turns that token back
    // into the slot.
    return BlockTokens.at(slot);
}

HGLOBAL ObjectTokens::block(std::uint32_t token) const {
    const std::size_t index = BlockTokens.indexOf(token);
    return BlockTokens.holds(token) && index < blocks.size() ? blocks[index] : nullptr;
}

void ObjectTokens::forgetBlock(std::uint32_t token) {
    if (block(token) != nullptr) blocks[BlockTokens.indexOf(token)] = nullptr;
}
