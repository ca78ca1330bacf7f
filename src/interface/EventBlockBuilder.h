#pragma once

// Builds the EventBlock a host passes with OpEvents: the count, then one pointer per record,
// each pointing at a 32-byte record the builder owns. Hosts that misbehave on purpose add
// records of other kinds, null pointers in a record's place, or change the count afterwards.

#include "EventBlock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A MIDI record with the message's bytes, at `frameOffset` in the coming block.
inline MidiEventRecord midiRecord(std::int32_t frameOffset, std::uint8_t status, std::uint8_t data1,
                                  std::uint8_t data2) {
    MidiEventRecord record{};
    record.kind = EventKindMidi;
    record.recordSize = std::int32_t(sizeof(MidiEventRecord));
    record.frameOffset = frameOffset;
    record.midiBytes[0] = status;
    record.midiBytes[1] = data1;
    record.midiBytes[2] = data2;
    return record;
}

class EventBlockBuilder {
public:
    EventBlockBuilder() = default;
    explicit EventBlockBuilder(const std::vector<MidiEventRecord>& records)
        : slots(records.begin(), records.end()) {}

    void addMidi(std::int32_t frameOffset, std::uint8_t status, std::uint8_t data1,
                 std::uint8_t data2) {
        add(midiRecord(frameOffset, status, data1, data2));
    }
    // Adds any record as it stands.
    void add(const MidiEventRecord& record) { slots.emplace_back(record); }
    // Adds a null pointer where a record's should be.
    void addMissing() { slots.emplace_back(); }
    void clear() { slots.clear(); }
    std::size_t size() const { return slots.size(); }

    // The block for the records added so far, counting every slot; valid until the next change
    // to the builder. It has room for the two pointers EventBlock declares even when it counts
    // fewer, so the whole struct is readable.
    EventBlock* block() {
        pointers.assign(HeadWords + std::max<std::size_t>(slots.size(), 2), nullptr);
        for (std::size_t i = 0; i < slots.size(); ++i)
            pointers[HeadWords + i] = slots[i] ? &*slots[i] : nullptr;
        auto* events = reinterpret_cast<EventBlock*>(pointers.data());
        events->eventCount = std::int32_t(slots.size());
        return events;
    }

private:
    // The count and the reserved word take the room of this many pointers before the first.
    static constexpr std::size_t HeadWords =
        offsetof(EventBlock, eventPointers) / sizeof(MidiEventRecord*);

    std::vector<std::optional<MidiEventRecord>> slots;
    std::vector<MidiEventRecord*> pointers;
};
