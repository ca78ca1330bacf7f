#include "FixedEventBlock.h"

FixedEventBlock::FixedEventBlock() {
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].kind = EventKindMidi;
        records[i].recordSize = sizeof(MidiEventRecord);
        layout.eventPointers[i] = &records[i];
    }
}

void FixedEventBlock::add(std::int32_t offset, const std::uint8_t (&message)[3]) {
    MidiEventRecord& record = records[std::size_t(layout.eventCount++)];
    record.frameOffset = offset;
    record.midiBytes[0] = message[0];
    record.midiBytes[1] = message[1];
    record.midiBytes[2] = message[2];
}
