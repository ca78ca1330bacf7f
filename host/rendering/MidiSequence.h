#pragma once

// The channel messages of a standard MIDI file, in time order (note-offs first among those of
// one frame), placed on audio frames through the file's tempo map. Meta events, system exclusive
// and system messages stay behind: a host hands a plug-in channel messages only.
//
// The messages are streamed: a file is read a little ahead of the frame being rendered, so the
// memory it takes does not grow with the file. One frame keeps at most MaxPerFrame messages,
// the most a host hands a plug-in in one block; frames that held more are reported.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct MidiMessage {
    std::int64_t frame;
    std::uint8_t bytes[3]; // status, data 1, data 2 (0 for two-byte messages)
};

bool isNoteOn(const MidiMessage& message);
bool isNoteOff(const MidiMessage& message); // a note-off, or a note-on of velocity 0

// A frame that held more messages than a block may carry; those past the limit were dropped.
struct CrowdedFrame {
    std::int64_t frame;
    std::uint64_t messages;
};

struct CrowdReport {
    static constexpr std::size_t FramesKept = 16;
    std::vector<CrowdedFrame> first; // the first FramesKept crowded frames
    std::uint64_t frames{0};         // how many frames were crowded in all
};

class MidiSequence {
public:
    static constexpr std::size_t MaxPerFrame = 256;
    // A file placing a message on this frame or later is refused: it lies centuries beyond any
    // render, where lengths added up would no longer fit, and a double no longer counts frames
    // one by one.
    static constexpr std::int64_t MaxFrame = std::int64_t(1) << 53;

    // Messages held in memory, in any order of frames.
    explicit MidiSequence(std::vector<MidiMessage> messages);
    // Checks the whole file first and throws std::runtime_error naming what is wrong and where.
    static MidiSequence load(const std::string& path, double sampleRate);
    // A sequence is read once: copies would share the file they read.
    MidiSequence(MidiSequence&&) = default;
    MidiSequence(const MidiSequence&) = delete;
    MidiSequence& operator=(const MidiSequence&) = delete;

    // The message `ahead` places after the next one not yet taken, or null past the last;
    // `ahead` is at most MaxPerFrame.
    const MidiMessage* peek(std::size_t ahead);
    // Takes the next message; there must be one.
    MidiMessage take();
    // Called with each message as it is taken, e.g. to draw the notes of a render.
    void watch(std::function<void(const MidiMessage&)> watcher) { onTake = std::move(watcher); }

    // The frame just after the last message; 0 for an empty sequence.
    std::int64_t endFrame() const { return end; }
    // The channel messages the file holds, dropped ones included.
    std::uint64_t messageCount() const { return count; }
    const CrowdReport& crowded() const { return crowds; }

private:
    using Source = std::function<bool(MidiMessage&)>; // the next message in frame order
    MidiSequence(Source source, std::int64_t endFrame, std::uint64_t messages);
    void fill(std::size_t wanted);
    void gatherFrame();

    Source next;
    std::int64_t end{0};
    std::uint64_t count{0};
    std::deque<MidiMessage> ready; // in the order they are sent
    MidiMessage upcoming{};        // read from the source, not yet gathered
    bool hasUpcoming{false};
    bool sourceDone{false};
    std::vector<MidiMessage> frameOffs; // one frame's messages while it is gathered
    std::vector<MidiMessage> frameOthers;
    CrowdReport crowds;
    std::function<void(const MidiMessage&)> onTake;
};
