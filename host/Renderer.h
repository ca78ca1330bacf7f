#pragma once

// Renders a signal through a plug-in instance the way a host plays it: the stream is cut into
// blocks, each block first gets the MIDI messages that fall into it (as frame offsets within
// the block, through OpEvents) and is then processed. After the input and the notes end the
// render goes on for a tail, so a release can be heard.

#include "AudioFile.h"
#include "EventBlockBuilder.h"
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

struct Rendering {
    StereoAudio input;
    StereoAudio output;
};

class Renderer {
public:
    static constexpr double MaxAutoTailSeconds = 30.0;
    static constexpr float SilenceLevel = 1.0e-7f;

    Renderer(HostedInstance& instance, const RenderSettings& settings);

    Rendering render(const SignalSource& source, std::int64_t sourceFrames,
                     const MidiSequence& midi);

private:
    // Processes one block of `frames` at `start`; answers whether its output was silent.
    bool renderBlock(Rendering& rendering, const SignalSource& source, std::int64_t start,
                     std::int32_t frames, const MidiSequence& midi, std::size_t& nextMessage);
    std::int64_t framesFor(double seconds) const;

    HostedInstance& plugin;
    RenderSettings settings;
    std::size_t inputs;
    std::size_t outputs;
};

// The messages of a time-ordered list that fall into the block of `frames` frames at `start`,
// with their offsets within the block. `next` is the first message not yet handed out; it
// moves past the block's messages.
std::vector<std::pair<std::int32_t, MidiMessage>>
messagesInBlock(const std::vector<MidiMessage>& messages, std::size_t& next, std::int64_t start,
                std::int32_t frames);

// Adds those messages to `events`, for a host that sends the block itself.
void addBlockEvents(EventBlockBuilder& events, const std::vector<MidiMessage>& messages,
                    std::size_t& next, std::int64_t start, std::int32_t frames);

// Hands the plug-in those messages, through OpEvents ahead of the block's processing call;
// nothing when the block has none.
void sendBlockEvents(HostedInstance& plugin, const std::vector<MidiMessage>& messages,
                     std::size_t& next, std::int64_t start, std::int32_t frames);
