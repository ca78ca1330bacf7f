#pragma once

// The event records a host hands over with OpEvents, ahead of each audio block.

#include <cstddef>
#include <cstdint>

constexpr std::int32_t EventKindMidi = 1;

struct MidiEventRecord {
    std::int32_t kind; // EventKindMidi; other kinds carry other record layouts
    std::int32_t recordSize;
    std::int32_t frameOffset; // frame of the coming block, 0 = first
    std::uint32_t eventFlags;
    std::int32_t noteFrames;
    std::int32_t noteStartFrames;
    std::uint8_t midiBytes[4]; // status, data 1, data 2, unused
    std::int8_t detuneCents;
    std::uint8_t releaseVelocity;
    std::uint8_t reserved[2];
};

// A host allocates this with as many pointers as it has events; the declared array of two only
// fixes the layout of the start.
struct EventBlock {
    std::int32_t eventCount;
    std::int32_t reservedWord;
    MidiEventRecord* eventPointers[2];
};

static_assert(sizeof(MidiEventRecord) == 32);
static_assert(offsetof(MidiEventRecord, recordSize) == 4);
static_assert(offsetof(MidiEventRecord, frameOffset) == 8);
static_assert(offsetof(MidiEventRecord, eventFlags) == 12);
static_assert(offsetof(MidiEventRecord, noteFrames) == 16);
static_assert(offsetof(MidiEventRecord, noteStartFrames) == 20);
static_assert(offsetof(MidiEventRecord, midiBytes) == 24);
static_assert(offsetof(MidiEventRecord, detuneCents) == 28);
static_assert(offsetof(MidiEventRecord, releaseVelocity) == 29);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(EventBlock, reservedWord) == 4);
static_assert(offsetof(EventBlock, eventPointers) == 8);
#endif
