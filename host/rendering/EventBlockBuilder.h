#pragma once

// Builds the EventBlock a host passes with OpEvents: the block header followed by as many event
// pointers as it has records, each pointing at a 32-byte MIDI record that the builder owns.

#include "EventBlock.h"

#include <cstdint>
#include <memory>
#include <vector>

class EventBlockBuilder {
public:
    // Adds a MIDI record of kind EventKindMidi with the given bytes at the frame offset.
    void addMidi(std::int32_t frameOffset, std::uint8_t status, std::uint8_t data1,
                 std::uint8_t data2);
    // Adds any record as it stands, for hosts that misbehave on purpose.
    void add(const MidiEventRecord& record);
    void clear() { records.clear(); }
    std::size_t size() const { return records.size(); }

    // The block for the records added so far; valid until the next change to the builder.
    EventBlock* block();

private:
    std::vector<std::unique_ptr<MidiEventRecord>> records;
    std::vector<std::uint8_t> storage;
};
