/*
 * Turns the words of a render command into a RenderJob and runs it, writing the job's output to
 * standard output. Each option is parsed through Arguments and range-checked before it reaches the
 * job, so any bad value stops the command with a UsageError before the plug-in is touched. Options
 * that are left out keep the RenderJob's own defaults. The exception is the block size, which
 * falls back to 512 frames here.
 */
#include "Arguments.h"
#include "Commands.h"
#include "PluginProbe.h"
#include "RenderJob.h"

#include <cmath>
#include <iostream>
#include <limits>

namespace {
// Hosts hand a plug-in blocks of at most a few thousand frames; a larger one only makes the
// buffers of a block take more memory.
constexpr long long MaxBlockFrames = 8192;
} // namespace

int renderCommand(const std::vector<std::string>& words) {
    // The third field marks --set as repeatable; --accumulate takes no value and only its presence
    // counts.
    Arguments arguments(words, {{"--midi", true},
                                {"--in", true},
                                {"--out", true},
                                {"--sample-rate", true},
                                {"--block", true},
                                {"--program", true},
                                {"--set", true, true},
                                {"--accumulate", false},
                                {"--tail", true},
                                {"--plot", true},
                                {"--max-length", true}});
    if (arguments.positional().size() != 1) throw UsageError("render wants one plug-in path");
    if (!arguments.has("--midi") || !arguments.has("--out"))
        throw UsageError("render wants --midi NOTES.mid and --out OUT.wav");
    RenderJob job;
    job.pluginPath = arguments.positional()[0];
    job.midiPath = arguments.value("--midi");
    job.outputPath = arguments.value("--out");
    if (arguments.has("--in")) job.inputPath = arguments.value("--in");
    if (arguments.has("--plot")) job.plotPath = arguments.value("--plot");
    if (arguments.has("--sample-rate"))
        job.sampleRate = float(arguments.number("--sample-rate", 44100.0));
    // Read even when --block is absent, so the job always gets a block size: 512 by default, and 0
    // or 8193 are refused.
    long long block = arguments.integer("--block", 512);
    if (block < 1 || block > MaxBlockFrames)
        throw UsageError("--block wants a frame count from 1 to " + std::to_string(MaxBlockFrames));
    job.settings.blockSize = std::int32_t(block);
    job.settings.accumulate = arguments.has("--accumulate");
    if (arguments.has("--tail")) {
        double tail = arguments.number("--tail", 0.0);
        // Written as a negation so that a NaN, for which both comparisons are false, is refused
        // along with values outside 0 to 3600.
        if (!(tail >= 0.0 && tail <= 3600.0)) throw UsageError("--tail wants 0 to 3600 seconds");
        job.settings.tailSeconds = tail;
    }
    if (arguments.has("--program")) {
        long long program = arguments.integer("--program", 0);
        // The upper bound keeps the cast below from wrapping a value above the 32-bit maximum into
        // a negative program.
        if (program < 0 || program > std::numeric_limits<std::int32_t>::max())
            throw UsageError("--program wants a program number");
        job.program = std::int32_t(program);
    }
    if (arguments.has("--max-length")) {
        double seconds = arguments.number("--max-length", 0.0);
        // std::isfinite refuses infinity, which passes the comparison with 0.
        if (!(seconds > 0.0 && std::isfinite(seconds)))
            throw UsageError("--max-length wants a number of seconds above 0");
        job.maxLengthSeconds = seconds;
    }
    // Every --set value, in the order given; empty when there is none.
    job.parameterSettings = arguments.values("--set");
    PluginProbe::check(job.pluginPath);
    job.run(std::cout);
    return 0;
}
