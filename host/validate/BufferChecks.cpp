// Checks of how the plug-in treats the host's buffers: the inputs are the host's and stay as
// they were, and processing in place (the same buffers as inputs and outputs, as hosts do to
// save memory) gives the samples that separate buffers give.

#include "GuardedBuffer.h"
#include "Renderer.h"
#include "Validator.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr std::size_t StreamFrames = 20000;

std::string modeName(bool accumulate) { return accumulate ? "accumulating" : "overwriting"; }

// The buffers of one block: the inputs, and the outputs, which in place are the inputs' own
// buffers for as many channels as both have.
struct BlockBuffers {
    GuardedChannels inputs;
    GuardedChannels outputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;

    BlockBuffers(std::size_t inputCount, std::size_t outputCount, std::size_t frames, bool inPlace)
        : inputs(std::max<std::size_t>(inputCount, 1), frames),
          outputs(std::max<std::size_t>(outputCount, 1), frames) {
        for (std::size_t c = 0; c < inputs.channelCount(); ++c)
            inputPointers.push_back(inputs.channel(c));
        for (std::size_t c = 0; c < outputs.channelCount(); ++c)
            outputPointers.push_back(inPlace && c < inputCount ? inputs.channel(c)
                                                               : outputs.channel(c));
    }
};

// Plays the scenario block by block. Outputs start as the input of the same channel (silence
// where there is none), so an accumulating call adds to the same samples either way. With
// separate buffers, every input must hold what the host put there after each call.
Signal playChecked(CheckContext& context, HostedInstance& plugin, const Scenario& scenario,
                   bool inPlace) {
    std::size_t inputs = context.inputsOf(plugin), outputs = context.outputsOf(plugin);
    std::size_t total = scenario.input[0].size();
    Signal output(outputs, std::vector<float>(total));
    std::size_t next = 0;
    std::string label = modeName(scenario.accumulate) + (inPlace ? " in place" : "");
    for (std::size_t start = 0, turn = 0; start < total; ++turn) {
        auto frames = std::min<std::size_t>(
            std::size_t(scenario.blockSizes[turn % scenario.blockSizes.size()]), total - start);
        BlockBuffers block(inputs, outputs, frames, inPlace);
        const float* given = scenario.input[0].data() + start;
        for (std::size_t c = 0; c < inputs; ++c)
            std::copy_n(scenario.input[c % scenario.input.size()].data() + start, frames,
                        block.inputs.channel(c));
        for (std::size_t c = 0; c < outputs; ++c)
            if (block.outputPointers[c] == block.outputs.channel(c))
                std::copy_n(c < inputs ? block.inputs.channel(c) : given, frames,
                            block.outputs.channel(c));
        sendBlockEvents(plugin, scenario.messages, next, std::int64_t(start), std::int32_t(frames));
        plugin.process(block.inputPointers.data(), block.outputPointers.data(),
                       std::int32_t(frames), scenario.accumulate);
        if (!block.inputs.intact() || !block.outputs.intact())
            context.fail(label + ": the plug-in wrote past the end of an audio buffer");
        for (std::size_t c = 0; c < inputs && !inPlace; ++c) {
            const float* held = block.inputs.channel(c);
            const float* put = scenario.input[c % scenario.input.size()].data() + start;
            auto [changed, original] = std::mismatch(held, held + frames, put);
            if (changed == held + frames) continue;
            context.fail(label + ": input " + std::to_string(c) + " was changed at frame " +
                         std::to_string(start + std::size_t(changed - held)) + " from " +
                         sampleText(*original) + " to " + sampleText(*changed));
            break;
        }
        for (std::size_t c = 0; c < outputs; ++c)
            std::copy_n(block.outputPointers[c], frames, output[c].begin() + long(start));
        start += frames;
    }
    return output;
}

void inputBuffers(CheckContext& context) {
    auto probe = context.instance();
    Scenario scenario = context.noisyScenario(*probe, StreamFrames, 30);
    scenario.blockSizes = {context.randomInt(1, 1024), 512, context.randomInt(1, 64)};
    std::uint64_t settings = context.random()();
    for (bool accumulate : {false, true}) {
        if (!accumulate && !probe->canOverwrite()) continue;
        scenario.accumulate = accumulate;
        Signal played[2];
        for (bool inPlace : {false, true}) {
            auto plugin = context.instance();
            CheckContext::randomSettings(*plugin, settings);
            played[inPlace] = playChecked(context, *plugin, scenario, inPlace);
        }
        std::string difference;
        if (!identical(played[true], played[false], difference))
            context.fail(modeName(accumulate) +
                         " in place, against separate buffers: " + difference);
    }
}
} // namespace

void addBufferChecks(std::vector<Check>& checks) {
    checks.push_back({"input-buffers",
                      "inputs stay as the host filled them; processing in place gives the same "
                      "samples as separate buffers",
                      inputBuffers});
}
