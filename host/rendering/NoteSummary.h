#pragma once

// The notes of a render for its plot, gathered message by message in a fixed amount of memory
// whatever the render's length: for each note number, the loudest velocity sounding in each
// stretch of frames, and the stretches where a note starts. As in WaveSummary, each pair of
// neighbouring stretches merges into one twice as long when the render outgrows them.

#include "MidiSequence.h"

#include <array>
#include <cstdint>
#include <vector>

class NoteSummary {
public:
    static constexpr std::size_t Stretches = 4096;
    static constexpr int Notes = 128;

    NoteSummary();
    // Takes the messages in frame order.
    void add(const MidiMessage& message);
    // Notes still sounding at the end last until `endFrame`.
    void finish(std::int64_t endFrame);

    // The loudest velocity of `note` sounding within frames [from, to), 0 for none.
    int velocity(int note, std::int64_t from, std::int64_t to) const;
    // Whether a note starts within frames [from, to).
    bool noteStarts(std::int64_t from, std::int64_t to) const;
    // The lowest and highest note that sounds; lowest > highest when none does.
    int lowest() const { return low; }
    int highest() const { return high; }

private:
    // A note of one channel from its first note-on until as many note-offs have come.
    struct Sounding {
        int held{0};
        int velocity{0};
        std::int64_t since{0};
    };
    void mark(int note, int velocity, std::int64_t from, std::int64_t to);
    void reach(std::int64_t frame); // merges stretches until `frame` lies within them
    std::int64_t capacity() const;  // the frames the stretches reach
    std::size_t stretchOf(std::int64_t frame) const;
    // The stretches that frames [from, to) fall into; false when there are none.
    bool stretchesOf(std::int64_t from, std::int64_t to, std::size_t& first,
                     std::size_t& last) const;

    std::int64_t stretchFrames{1};
    std::vector<std::uint8_t> loudest; // [note * Stretches + stretch]
    std::vector<bool> starts;
    std::array<Sounding, 16 * Notes> sounding{}; // [channel * Notes + note]
    int low{Notes};
    int high{-1};
};
