/*
 * Implements the toolkit each check uses. Instances are made from the module's entry, and random
 * values come from one seeded generator, so a run repeats from its seed. Failures are counted, but
 * only the first MaxFailures texts are kept. play drives an instance block by block through a
 * GuardedPlayer: it copies scenario input into guarded buffers, prepares the output buffers from
 * prior, leaves them as they are, or fills them with NaN, and turns any buffer overrun into a
 * failure. expectFinite and identical then judge the Signals it returns.
 */
#include "CheckContext.h"

#include "GuardedPlayer.h"
#include "OpcodeContract.h"
#include "Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
std::size_t declared(std::int32_t count) { return std::size_t(servedChannels(count)); }
} // namespace

CheckContext::CheckContext(const PluginModule& module, std::uint64_t seed)
    : library(module), generator(seed) {}

std::unique_ptr<HostedInstance> CheckContext::bareInstance(bool watchEnvironment) {
    return std::make_unique<HostedInstance>(library.entry(), watchEnvironment);
}

std::intptr_t CheckContext::askBridge(HostedInstance& plugin, std::int32_t query,
                                      std::intptr_t size, void* ptr) const {
    // Only a module whose route is a bridge is asked; any other gets 0, so a plug-in reached
    // directly can never answer the vendor call itself.
    if (!library.route().isBridge()) return 0;
    return plugin.dispatch(OpVendorCall, query, size, ptr);
}

std::unique_ptr<HostedInstance> CheckContext::instance(float rate, std::int32_t blockSize) {
    auto plugin = bareInstance();
    plugin->start(rate, blockSize);
    return plugin;
}

std::int32_t CheckContext::randomInt(std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(generator);
}

float CheckContext::randomFloat(float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(generator);
}

void CheckContext::fail(const std::string& what) {
    // failureCount rises on every call, so totalFailures reports all of them, while only the first
    // 8 texts are stored.
    if (failureCount++ < MaxFailures) failureTexts.push_back(what);
}

void CheckContext::note(const std::string& what) { noteTexts.push_back(what); }

std::size_t CheckContext::inputsOf(HostedInstance& plugin) const {
    return declared(plugin.record().inputCount);
}

std::size_t CheckContext::outputsOf(HostedInstance& plugin) const {
    return declared(plugin.record().outputCount);
}

Signal CheckContext::noise(std::size_t channels, std::size_t frames, float level) {
    Signal signal(channels, std::vector<float>(frames));
    for (auto& channel : signal)
        for (float& sample : channel)
            sample = randomFloat(-level, level);
    return signal;
}

Scenario CheckContext::noisyScenario(HostedInstance& plugin, std::size_t frames,
                                     std::size_t notes) {
    Scenario scenario;
    // At least one input channel is made, so the scenario always has frames even for a plug-in
    // that declares no inputs; play reads the frame count from channel 0.
    scenario.input = noise(std::max<std::size_t>(inputsOf(plugin), 1), frames);
    scenario.messages = randomNotes(frames, notes);
    return scenario;
}

std::vector<MidiMessage> CheckContext::randomNotes(std::size_t frames, std::size_t count) {
    std::vector<MidiMessage> messages;
    // Zero frames yields no notes, since randomInt(0, -1) would be an invalid range.
    for (std::size_t i = 0; i < count && frames > 0; ++i) {
        auto frame = std::int64_t(randomInt(0, std::int32_t(frames) - 1));
        // One draw in three gives a note-off (0x80), the rest a note-on (0x90), combined with a
        // channel; for example 0x90 | 5 gives 0x95.
        auto status = std::uint8_t((randomInt(0, 2) == 0 ? 0x80 : 0x90) | randomInt(0, 15));
        messages.push_back(
            {frame, {status, std::uint8_t(randomInt(0, 127)), std::uint8_t(randomInt(0, 127))}});
    }
    // The stable sort keeps draw order among notes at the same frame while putting them in the
    // time order Scenario requires.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const MidiMessage& a, const MidiMessage& b) { return a.frame < b.frame; });
    return messages;
}

void CheckContext::randomSettings(HostedInstance& plugin, std::uint64_t seed) {
    // A generator of its own, not the context's, so the same seed gives any instance the same
    // program and parameter values.
    std::mt19937_64 settings(seed);
    if (plugin.record().programCount > 0)
        plugin.dispatch(OpSetProgram, 0,
                        std::uniform_int_distribution<std::int32_t>(
                            0, plugin.record().programCount - 1)(settings));
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (std::int32_t i = 0; i < plugin.record().paramCount && i < 1024; ++i)
        plugin.setParameter(i, value(settings));
}

Signal CheckContext::play(HostedInstance& plugin, const Scenario& scenario,
                          const std::string& label, BlockWatch* watch) {
    std::size_t inputs = inputsOf(plugin);
    std::size_t outputs = outputsOf(plugin);
    std::size_t total = scenario.input.empty() ? 0 : scenario.input[0].size();
    GuardedPlayer player(plugin, inputs, outputs, scenario.accumulate);
    // The player's choice, not scenario.accumulate, decides how output buffers are prepared,
    // because overwriting may fall back to accumulating.
    bool accumulate = player.accumulating();
    Signal output(outputs, std::vector<float>(total));
    std::size_t nextMessage = 0;
    std::size_t turn = 0;
    // turn == 0 forces one block even when there is no input; the break below then ends the loop.
    for (std::size_t start = 0; start < total || turn == 0; ++turn) {
        // Block sizes are used in turn: with {100, 300} and 500 frames, the blocks are 100, 300
        // and 100.
        std::int32_t wanted = scenario.blockSizes[turn % scenario.blockSizes.size()];
        // The clamp stops the last block at what is left: wanting 512 with 100 frames remaining
        // plays 100.
        auto frames = std::size_t(std::clamp<std::int64_t>(wanted, 0, std::int64_t(total - start)));
        player.begin(frames);
        GuardedChannels& in = player.inputs();
        GuardedChannels& out = player.outputs();
        for (std::size_t c = 0; c < inputs; ++c)
            std::copy_n(scenario.input[c % scenario.input.size()].begin() + long(start), frames,
                        in.channel(c));
        for (std::size_t c = 0; c < outputs; ++c) {
            // When accumulating with an empty prior, the buffers stay as begin left them.
            if (accumulate && !scenario.prior.empty())
                std::copy_n(scenario.prior[c].begin() + long(start), frames, out.channel(c));
            else if (!accumulate) // NaN shows any frame an overwriting call left unwritten
                std::fill_n(out.channel(c), frames, std::nanf(""));
        }
        const BlockMessages messages = messagesInBlock(scenario.messages, nextMessage,
                                                       std::int64_t(start), std::int32_t(frames));
        // The watch brackets only the processing call, so other threads see just the window in
        // which the plug-in works.
        if (watch) watch->beforeBlock();
        const bool intact = player.play(messages);
        if (watch) watch->afterBlock();
        if (!intact)
            fail(label + ": the plug-in wrote past the end of an audio buffer of " +
                 std::to_string(frames) + " frames");
        for (std::size_t c = 0; c < outputs; ++c)
            std::copy_n(out.channel(c), frames, output[c].begin() + long(start));
        start += frames;
        if (frames == 0 && total == 0) break;
    }
    return output;
}

bool CheckContext::expectFinite(const Signal& output, const std::string& label, std::size_t from) {
    bool finite = true;
    for (std::size_t c = 0; c < output.size(); ++c) {
        for (std::size_t i = from; i < output[c].size(); ++i) {
            if (std::isfinite(output[c][i])) continue;
            fail(label + ": output " + std::to_string(c) + " is " +
                 (std::isnan(output[c][i]) ? "NaN" : "infinite") + " at frame " +
                 std::to_string(i));
            finite = false;
            break;
        }
    }
    return finite;
}

std::string sampleText(double sample) {
    char text[32];
    // Nine significant digits are enough to tell any two floats apart.
    std::snprintf(text, sizeof text, "%.9g", sample);
    return text;
}

bool identical(const Signal& a, const Signal& b, std::string& difference) {
    if (a.size() != b.size()) {
        difference = "different channel counts";
        return false;
    }
    for (std::size_t c = 0; c < a.size(); ++c) {
        // Only the frames both channels have are compared; a channel that is merely longer is not
        // reported.
        std::size_t frames = std::min(a[c].size(), b[c].size());
        for (std::size_t i = 0; i < frames; ++i) {
            // memcmp compares bit patterns, so a NaN matches the same NaN and 0.0 differs from
            // -0.0, unlike ==.
            if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) == 0) continue;
            difference = "output " + std::to_string(c) + " differs at frame " + std::to_string(i) +
                         " (" + sampleText(a[c][i]) + " and " + sampleText(b[c][i]) + ")";
            return false;
        }
    }
    return true;
}
