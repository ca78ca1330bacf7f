#pragma once

// Renders a signal through a plug-in instance the way a host plays it: the stream is cut into
// blocks, each block first gets the MIDI messages that fall into it (as frame offsets within
// the block, through OpEvents) and is then processed. After the input and the notes end the
// render goes on for a tail, so a release can be heard.

#include "AudioFile.h"
#include "EventBlockBuilder.h"
#include "GuardedPlayer.h"
#include "HostedInstance.h"
#include "MidiSequence.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Fills `frames` frames of both channels starting at `start`; frames past the signal's end are
// silence.
using SignalSource =
    std::function<void(std::int64_t start, std::size_t frames, float* left, float* right)>;

struct RenderSettings {
    float sampleRate{44100.0f};
    std::int32_t blockSize{512};
    bool accumulate{false};
    // Seconds rendered after the input and the notes end; without it the render goes on until a
    // whole block of output is silent, for at most MaxAutoTailSeconds.
    std::optional<double> tailSeconds;
};

// Takes each block once rendered: the input's and the output's left and right channels.
using BlockSink = std::function<void(const float* const input[2], const float* const output[2],
                                     std::size_t frames)>;

struct RenderSummary {
    std::int64_t frames{0};
    CrowdReport crowded; // frames with more messages than one block may carry
};

class Renderer {
public:
    static constexpr double MaxAutoTailSeconds = 30.0;
    static constexpr float SilenceLevel = 1.0e-7f;
    // The most events a host puts in one block; a block that would carry more is shortened.
    static constexpr std::size_t MaxEventsPerBlock = MidiSequence::MaxPerFrame;

    Renderer(HostedInstance& instance, const RenderSettings& settings);

    // The longest render of a source of `sourceFrames` frames and `midi`: both, then the tail.
    std::int64_t plannedFrames(std::int64_t sourceFrames, const MidiSequence& midi) const;
    // Renders block by block, handing each to `sink`; nothing of the signal is kept.
    RenderSummary render(const SignalSource& source, std::int64_t sourceFrames, MidiSequence& midi,
                         const BlockSink& sink);

private:
    // Processes the block of `frames` after what `summary` counts, hands it to `sink` and answers
    // whether its output was silent.
    bool renderBlock(RenderSummary& summary, const SignalSource& source, const BlockSink& sink,
                     std::int32_t frames, MidiSequence& midi);
    std::int64_t framesFor(double seconds) const;

    RenderSettings settings;
    std::size_t inputs;
    std::size_t outputs;
    GuardedPlayer player;
    std::vector<float> inputLeft; // one block of the source
    std::vector<float> inputRight;
};

// The messages of a time-ordered list that fall into the block of `frames` frames at `start`,
// with their offsets within the block. `next` is the first message not yet handed out; it
// moves past the block's messages.
BlockMessages messagesInBlock(const std::vector<MidiMessage>& messages, std::size_t& next,
                              std::int64_t start, std::int32_t frames);

// Takes the sequence's messages that fall into the block of `frames` frames at `start`, with
// their offsets within the block.
BlockMessages messagesInBlock(MidiSequence& midi, std::int64_t start, std::int32_t frames);

// How many of `frames` frames at `start` a block may take so that it carries at most
// `limit` (at most MidiSequence::MaxPerFrame) of the sequence's messages not yet taken; at
// least 1, even when more share the first frame.
std::int32_t framesWithinEventLimit(MidiSequence& midi, std::int64_t start, std::int32_t frames,
                                    std::size_t limit);

// Hands the plug-in the block's messages through OpEvents; nothing when there are none.
void sendEvents(HostedInstance& plugin, const BlockMessages& inBlock);

// Adds those messages to `events`, for a host that sends the block itself.
void addBlockEvents(EventBlockBuilder& events, const std::vector<MidiMessage>& messages,
                    std::size_t& next, std::int64_t start, std::int32_t frames);

// Hands the plug-in those messages, through OpEvents ahead of the block's processing call;
// nothing when the block has none.
void sendBlockEvents(HostedInstance& plugin, const std::vector<MidiMessage>& messages,
                     std::size_t& next, std::int64_t start, std::int32_t frames);
