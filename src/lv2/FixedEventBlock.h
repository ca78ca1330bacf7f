#pragma once

// An event block with room for as many notes as the gate queues per processing call, built once
// and refilled for every span of a cycle, so handing notes to the gate allocates nothing. It has
// the layout a host gives an event block: the header, then one pointer per record.

#include "EventBlock.h"
#include "GatePlugin.h"

#include <array>
#include <cstddef>
#include <cstdint>

class FixedEventBlock {
public:
    static constexpr std::int32_t Capacity = GatePlugin::QueueCapacity;

    FixedEventBlock();
    FixedEventBlock(const FixedEventBlock&) = delete;
    FixedEventBlock& operator=(const FixedEventBlock&) = delete;

    bool empty() const { return layout.eventCount == 0; }
    bool full() const { return layout.eventCount == Capacity; }
    void clear() { layout.eventCount = 0; }
    // Adds a MIDI record at `offset` frames into the coming span; the block must not be full.
    void add(std::int32_t offset, const std::uint8_t (&message)[3]);
    EventBlock* block() { return reinterpret_cast<EventBlock*>(&layout); }

private:
    struct Layout {
        std::int32_t eventCount{0};
        std::int32_t reservedWord{0};
        std::array<MidiEventRecord*, Capacity> eventPointers{};
    };
    static_assert(offsetof(Layout, eventPointers) == offsetof(EventBlock, eventPointers));

    Layout layout;
    std::array<MidiEventRecord, Capacity> records{};
};
