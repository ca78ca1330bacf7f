#pragma once

// One entry of the note queue: a note-on, or a note-off when the velocity is 0, at a frame of the
// coming block.

#include <cstdint>

struct NoteEvent {
    std::int32_t offset; // frames from the block's start
    std::int16_t note;
    std::int16_t velocity;
};
