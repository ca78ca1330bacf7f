/*
 * Keeps each MIDI record in its own heap allocation, so the records' addresses stay fixed as more
 * are added. Each call to block lays the EventBlock out anew in one byte buffer, with a pointer to
 * every record.
 */
#include "EventBlockBuilder.h"

#include <cstddef>
#include <cstring>

void EventBlockBuilder::addMidi(std::int32_t frameOffset, std::uint8_t status, std::uint8_t data1,
                                std::uint8_t data2) {
    MidiEventRecord record{};
    record.kind = EventKindMidi;
    record.recordSize = std::int32_t(sizeof(MidiEventRecord));
    record.frameOffset = frameOffset;
    record.midiBytes[0] = status;
    record.midiBytes[1] = data1;
    record.midiBytes[2] = data2;
    add(record);
}

void EventBlockBuilder::add(const MidiEventRecord& record) {
    records.push_back(std::make_unique<MidiEventRecord>(record));
}

EventBlock* EventBlockBuilder::block() {
    constexpr std::size_t header = offsetof(EventBlock, eventPointers);
    // Room for two pointers is kept even with no record or only one; the slots not used stay zero.
    std::size_t pointers = records.size() < 2 ? 2 : records.size();
    storage.assign(header + pointers * sizeof(MidiEventRecord*), 0);
    auto* events = reinterpret_cast<EventBlock*>(storage.data());
    events->eventCount = std::int32_t(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        MidiEventRecord* pointer = records[i].get();
        // memcpy puts each pointer into the raw bytes without relying on the slot being aligned
        // for a pointer.
        std::memcpy(storage.data() + header + i * sizeof pointer, &pointer, sizeof pointer);
    }
    return events;
}
