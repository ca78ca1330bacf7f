// Checks of the audio path as a real-time host sees it: the event intake and the processing
// calls, made on a thread with a host's small stack, do nothing that can wait (no heap, no lock,
// no sleep, no blocking input or output, no system call at all), and no block takes far longer
// than the usual one.

#include "AudioPathWatch.h"
#include "AudioThread.h"
#include "BridgeQueries.h"
#include "GuardedBuffer.h"
#include "Opcodes.h"
#include "Renderer.h"
#include "Validator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <sstream>

namespace {
constexpr std::int32_t LargestBlock = 1024;
constexpr std::size_t WatchedBlocks = 600;
constexpr std::size_t TimedBlocks = 4000;
constexpr std::int32_t TimedBlockFrames = 256;
constexpr int TimedPasses = 5;
// The slowest block against the median one. A block's time is its fastest of the passes, so
// that a preemption of the host's thread, which seldom strikes the same block twice, does not
// count; what is left is the plug-in's own work, which repeats.
constexpr double MaxSlowestToMedian = 40.0;

// A stream cut into blocks ahead of time, each with its event block built, so that between
// the two calls of a block nothing of the host's runs.
struct PreparedStream {
    Signal input;
    std::vector<std::size_t> starts;
    std::vector<std::int32_t> sizes;
    std::vector<EventBlockBuilder> builders;
    std::vector<EventBlock*> events; // null for a block without events
};

PreparedStream prepareStream(CheckContext& context, HostedInstance& plugin,
                             const std::vector<std::int32_t>& sizes, std::size_t notes) {
    PreparedStream stream;
    stream.sizes = sizes;
    std::size_t total = 0;
    for (std::int32_t size : sizes) {
        stream.starts.push_back(total);
        total += std::size_t(size);
    }
    Scenario scenario = context.noisyScenario(plugin, total, notes);
    stream.input = scenario.input;
    stream.builders.resize(sizes.size());
    std::size_t next = 0;
    for (std::size_t b = 0; b < sizes.size(); ++b) {
        addBlockEvents(stream.builders[b], scenario.messages, next, std::int64_t(stream.starts[b]),
                       sizes[b]);
        stream.events.push_back(stream.builders[b].size() > 0 ? stream.builders[b].block()
                                                              : nullptr);
    }
    return stream;
}

// Buffers for the largest block, loaded with a block's input before its calls.
class BlockPlayer {
public:
    BlockPlayer(CheckContext& context, HostedInstance& instance, std::int32_t largest)
        : plugin(instance),
          in(std::max<std::size_t>(context.inputsOf(instance), 1), std::size_t(largest)),
          out(std::max<std::size_t>(context.outputsOf(instance), 1), std::size_t(largest)) {}

    void load(const PreparedStream& stream, std::size_t block) {
        for (std::size_t c = 0; c < in.channelCount(); ++c)
            std::copy_n(stream.input[c % stream.input.size()].begin() + long(stream.starts[block]),
                        stream.sizes[block], in.channel(c));
        out.fill(0.0f);
    }

    // The block's two calls, and nothing else.
    void play(const PreparedStream& stream, std::size_t block, bool accumulate) {
        if (stream.events[block]) plugin.dispatch(OpEvents, 0, 0, stream.events[block]);
        plugin.process(in.pointers(), out.pointers(), stream.sizes[block], accumulate);
    }

private:
    HostedInstance& plugin;
    GuardedChannels in;
    GuardedChannels out;
};

// The calls a bridge counted in the DLL it serves, after a first character that says it did;
// empty when the plug-in is no bridge that counts them.
std::string bridgedAudioPathCalls(const CheckContext& context, HostedInstance& plugin) {
    char text[2048] = {};
    if (context.askBridge(plugin, AudioPathCallsQuery, sizeof text - 1, text) != 1) return "";
    return "+" + std::string(text);
}

void realTimeSafety(CheckContext& context) {
    auto plugin = context.instance(44100.0f, LargestBlock);
    std::vector<std::int32_t> sizes;
    for (std::size_t b = 0; b < WatchedBlocks; ++b)
        sizes.push_back(context.randomInt(1, LargestBlock));
    PreparedStream stream = prepareStream(context, *plugin, sizes, WatchedBlocks);
    BlockPlayer player(context, *plugin, LargestBlock);
    std::int32_t parameters = std::min(plugin->record().paramCount, 1024);
    AudioPathWatch::reset();
    std::string uncounted = AudioThread::run([&] {
        for (std::size_t b = 0; b < sizes.size(); ++b) {
            if (b % 16 == 15 && parameters > 0) // the host's automation, between blocks
                plugin->setParameter(context.randomInt(0, parameters - 1),
                                     context.randomFloat(0.0f, 1.0f));
            player.load(stream, b);
            if (b > 0) AudioPathWatch::start(); // the first block may set up what it needs
            player.play(stream, b, !plugin->canOverwrite() || b % 2 == 1);
            AudioPathWatch::stop();
        }
    });
    if (!uncounted.empty()) context.note(uncounted);
    // A bridge that reports its DLL's own calls carries each call over to another process,
    // which its transport does with I/O and a lock: those are its, noted, and the DLL's are
    // checked.
    std::string dllCalls = bridgedAudioPathCalls(context, *plugin);
    bool bridged = !dllCalls.empty();
    for (const auto& [call, times] : AudioPathWatch::calls()) {
        std::string text = call + " was called " + std::to_string(times) +
                           " times in OpEvents and the processing calls after the first block";
        if (bridged)
            context.note(text + " by the bridge's transport, which the check exempts");
        else
            context.fail(text);
    }
    std::istringstream lines(dllCalls.substr(std::min<std::size_t>(1, dllCalls.size())));
    std::string call;
    unsigned long times = 0;
    while (lines >> call >> times)
        context.fail("the DLL called " + call + " " + std::to_string(times) +
                     " times in OpEvents and the processing calls after the first block");
}

using Seconds = std::chrono::duration<double>;

// Each block's fastest time over the passes, each pass on a fresh instance of the same settings.
// Behind a bridge that times the DLL, a block's time is the DLL's own processing call: the
// bridge's transport costs as much as a block's work, and would hide a slow block in the ratio.
std::vector<double> fastestBlockTimes(CheckContext& context, const PreparedStream& stream) {
    std::vector<double> fastest(stream.sizes.size(), std::numeric_limits<double>::infinity());
    std::uint64_t settings = context.random()();
    for (int pass = 0; pass < TimedPasses; ++pass) {
        auto plugin = context.instance(44100.0f, TimedBlockFrames);
        CheckContext::randomSettings(*plugin, settings);
        BlockPlayer player(context, *plugin, TimedBlockFrames);
        for (std::size_t b = 0; b < stream.sizes.size(); ++b) {
            player.load(stream, b);
            auto start = std::chrono::steady_clock::now();
            player.play(stream, b, !plugin->canOverwrite());
            Seconds spent = std::chrono::steady_clock::now() - start;
            std::intptr_t dllTime = context.askBridge(*plugin, ProcessTimeQuery);
            fastest[b] = std::min(fastest[b], dllTime > 0 ? double(dllTime) * 1e-9 : spent.count());
        }
    }
    return fastest;
}

void blockTime(CheckContext& context) {
    auto probe = context.instance(44100.0f, TimedBlockFrames);
    PreparedStream stream = prepareStream(
        context, *probe, std::vector<std::int32_t>(TimedBlocks, TimedBlockFrames), TimedBlocks);
    std::vector<double> times = fastestBlockTimes(context, stream);
    times.erase(times.begin()); // the first block may set up what it needs
    auto slowest = std::max_element(times.begin(), times.end());
    std::size_t slowestBlock = std::size_t(slowest - times.begin()) + 1;
    double slowestTime = *slowest;
    std::vector<double> sorted = times;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    double median = std::max(sorted[sorted.size() / 2], 1e-9);
    char text[200];
    std::snprintf(text, sizeof text,
                  "the slowest block (%zu) took %.2f us, %.1f times the median of %.2f us "
                  "(at most %g allowed)",
                  slowestBlock, slowestTime * 1e6, slowestTime / median, median * 1e6,
                  MaxSlowestToMedian);
    if (slowestTime / median > MaxSlowestToMedian)
        context.fail(text);
    else
        context.note(text);
}
} // namespace

void addRealTimeChecks(std::vector<Check>& checks) {
    checks.push_back({"real-time",
                      "no heap, lock, sleep, blocking I/O or system call in OpEvents or processing "
                      "after the first block, on a thread with a 512 KiB stack",
                      realTimeSafety});
    checks.push_back({"block-time",
                      "over 4000 blocks of 256 frames, the slowest against the median block",
                      blockTime});
}
