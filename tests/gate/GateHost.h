#pragma once

// A host's side of one gate instance from the built library: parameters and texts through the
// dispatcher, event blocks, and stereo processing calls.

#include "EventBlockBuilder.h"
#include "FakeHost.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// A record of `kind` 1, a MIDI event, unless told otherwise.
MidiEventRecord midiEvent(std::int32_t offset, std::uint8_t status, std::uint8_t data1,
                          std::uint8_t data2, std::int32_t kind = 1);
MidiEventRecord noteOn(std::int32_t offset, std::uint8_t velocity = 127, std::uint8_t note = 60);
MidiEventRecord noteOff(std::int32_t offset, std::uint8_t note = 60);

// Two channels of equal length.
struct Stereo {
    explicit Stereo(std::size_t frames, float fill = 0.0f)
        : left(frames, fill), right(frames, fill) {}
    std::size_t frames() const { return left.size(); }
    std::vector<float> left;
    std::vector<float> right;
};

// Deterministic noise in -1..1, different on each channel.
Stereo noise(std::size_t frames);

class GateHost {
public:
    GateHost();

    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);
    void setParameter(std::int32_t index, float value) { host.setParameter(index, value); }
    float parameter(std::int32_t index) { return host.getParameter(index); }
    // The text a text opcode writes into a fresh buffer of `size` bytes filled with '#'.
    std::string text(std::int32_t opcode, std::int32_t index = 0, std::size_t size = 64);

    // One OpEvents block holding the given records, or a block as the caller built it.
    std::intptr_t sendEvents(const std::vector<MidiEventRecord>& events);
    std::intptr_t sendBlock(EventBlock* block);

    // One processing call over all of `output`'s frames.
    void process(const Stereo& input, Stereo& output, bool accumulate = false);
    // Announces `blockSize` and plays `input` through blocks of that size; each event's offset is
    // its frame in the whole signal. Accumulating adds into `output`'s initial contents.
    Stereo play(const Stereo& input, const std::vector<MidiEventRecord>& events,
                std::size_t blockSize, bool accumulate = false);
    Stereo play(const Stereo& input, const std::vector<MidiEventRecord>& events,
                std::size_t blockSize, bool accumulate, Stereo output);

    FakeHost host;
};

// Phase lengths of an envelope played over an input of 1.0 at gain 1.0 from a note-on at frame
// 0: the attack ends at the first frame of full level, the hold is the run of full-level frames
// less the release's first one, and the release ends at the first silent frame.
struct EnvelopeLengths {
    std::int64_t attack;
    std::int64_t hold;
    std::int64_t release;
};

EnvelopeLengths measureEnvelope(const std::vector<float>& output);
bool operator==(const EnvelopeLengths& a, const EnvelopeLengths& b);
std::ostream& operator<<(std::ostream& out, const EnvelopeLengths& lengths);
