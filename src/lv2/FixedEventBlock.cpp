/*
 * Each header pointer is aimed at its own record once, so add only writes a record and raises the
 * count.
 */
#include "FixedEventBlock.h"

#include "EventBlockBuilder.h"

FixedEventBlock::FixedEventBlock() {
    for (std::size_t i = 0; i < records.size(); ++i)
        layout.eventPointers[i] = &records[i];
}

void FixedEventBlock::add(std::int32_t offset, const std::uint8_t (&message)[3]) {
    records[std::size_t(layout.eventCount++)] =
        midiRecord(offset, message[0], message[1], message[2]);
}
