#pragma once

// The channel messages of a standard MIDI file, in time order (note-offs first among those of
// one frame), placed on audio frames through the file's tempo map. Meta events, system exclusive
// and system messages stay behind: a host hands a plug-in channel messages only.

#include <cstdint>
#include <string>
#include <vector>

struct MidiMessage {
    std::int64_t frame;
    std::uint8_t bytes[3]; // status, data 1, data 2 (0 for two-byte messages)
};

// A sounding note from its note-on to the note-off that ends it, for drawing.
struct NoteSpan {
    std::int64_t start;
    std::int64_t end;
    int note;
    int velocity;
};

class MidiSequence {
public:
    MidiSequence() = default;
    explicit MidiSequence(std::vector<MidiMessage> messages);
    static MidiSequence load(const std::string& path, double sampleRate); // throws

    const std::vector<MidiMessage>& messages() const { return timeline; }
    // The frame just after the last message; 0 for an empty sequence.
    std::int64_t endFrame() const;
    // Note-ons paired with the note-offs (or velocity-0 note-ons) of the same channel and note;
    // a note still sounding at the end lasts to endFrame.
    std::vector<NoteSpan> noteSpans() const;

private:
    std::vector<MidiMessage> timeline;
};
