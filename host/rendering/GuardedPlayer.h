#pragma once

// Plays an instance one block at a time as a host does, with every channel in a guarded buffer:
// the caller fills the block's inputs (and the outputs an accumulating call adds to), then the
// block's MIDI messages reach the plug-in through OpEvents and the processing call follows.

#include "GuardedBuffer.h"
#include "HostedInstance.h"
#include "MidiSequence.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// A block's MIDI messages, each with its frame offset within the block.
using BlockMessages = std::vector<std::pair<std::int32_t, MidiMessage>>;

class GuardedPlayer {
public:
    GuardedPlayer(HostedInstance& instance, std::size_t inputs, std::size_t outputs,
                  bool accumulate);

    // The call a block gets: accumulating when asked for, or when the plug-in cannot overwrite.
    bool accumulating() const { return accumulate || !plugin.canOverwrite(); }

    // Fresh buffers for a block of `frames` frames, silent, with one channel at least on either
    // side even for a plug-in that declares none.
    void begin(std::size_t frames);
    GuardedChannels& inputs() { return *in; }
    GuardedChannels& outputs() { return *out; }

    // Hands the plug-in the block's messages (nothing when there are none) and processes the
    // block; false when the plug-in wrote past the end of a buffer.
    bool play(const BlockMessages& messages);

private:
    HostedInstance& plugin;
    std::size_t inputCount;
    std::size_t outputCount;
    bool accumulate;
    std::optional<GuardedChannels> in;
    std::optional<GuardedChannels> out;
};
