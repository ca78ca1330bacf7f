// Checks of the processing calls: any block size, any sample rate, input no microphone gives,
// plain stimuli, and the two processing calls agreeing with each other.

#include "Opcodes.h"
#include "Validator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {
// The largest block any check hands the plug-in; blockSizes renders its reference in blocks of
// only this size.
constexpr std::int32_t LargestBlock = 4096;
// Frames in each stream of blockSizes and accumulate; accumulate also sizes its prior output noise
// from it.
constexpr std::size_t StreamFrames = 40000;

std::string modeName(bool accumulate) { return accumulate ? "accumulating" : "overwriting"; }

// Block sizes from 0 to 4096, odd ones among them, changing from call to call. The stream cut
// into them must sound as it does in blocks of 4096: events are placed on absolute frames.
void blockSizes(CheckContext& context) {
    // Fixed sizes cover zero, one, small primes and values just around powers of two, so empty,
    // tiny and uneven blocks all occur.
    std::vector<std::int32_t> sizes{0,   1,   2,   3,   5,    7,    31,   64,   127,  128, 255,
                                    256, 511, 512, 513, 1000, 1023, 1024, 2047, 4095, 4096};
    // Twenty-four random sizes join the 21 fixed ones, and the shuffle mixes them so that
    // consecutive calls change size.
    for (int i = 0; i < 24; ++i)
        sizes.push_back(context.randomInt(0, LargestBlock));
    std::shuffle(sizes.begin(), sizes.end(), context.random());
    auto probe = context.instance();
    // A probe instance only gives the scenario its shape; each render below uses a fresh instance.
    Scenario scenario = context.noisyScenario(*probe, StreamFrames, 40);
    // One settings seed is drawn and applied to both renders, so the reference and the varied
    // render differ only in how the stream is cut.
    std::uint64_t settings = context.random()();
    for (bool accumulate : {false, true}) {
        scenario.accumulate = accumulate;
        scenario.blockSizes = {LargestBlock};
        auto whole = context.instance();
        CheckContext::randomSettings(*whole, settings);
        Signal reference =
            context.play(*whole, scenario, modeName(accumulate) + " in blocks of 4096");
        scenario.blockSizes = sizes;
        auto varied = context.instance();
        CheckContext::randomSettings(*varied, settings);
        Signal output = context.play(*varied, scenario, modeName(accumulate) + " in varied blocks");
        // When expectFinite returns false, the sample comparison for that mode is skipped.
        if (!context.expectFinite(output, modeName(accumulate) + " in varied blocks")) continue;
        for (std::size_t c = 0; c < output.size(); ++c) {
            for (std::size_t i = 0; i < output[c].size(); ++i) {
                // Absolute tolerance of 1e-5 per sample. Only the first differing frame of each
                // output channel is reported, then the break moves on to the next channel.
                if (std::fabs(output[c][i] - reference[c][i]) <= 1.0e-5f) continue;
                context.fail(
                    modeName(accumulate) + " in varied blocks: output " + std::to_string(c) +
                    " differs from the render in blocks of 4096 at frame " + std::to_string(i));
                break;
            }
        }
    }
}

// Rates from 8 kHz to 384 kHz, a fractional one, and rates no host should send.
void sampleRates(CheckContext& context) {
    // Nine rates a host may send, then zero, negative, NaN, infinite and near-zero rates. The
    // plug-in must still give finite output after any of them.
    const float rates[] = {8000.0f,
                           11025.0f,
                           22050.0f,
                           44100.0f,
                           44123.45f,
                           48000.0f,
                           96000.0f,
                           192000.0f,
                           384000.0f,
                           0.0f,
                           -44100.0f,
                           std::nanf(""),
                           std::numeric_limits<float>::infinity(),
                           1.0e-3f};
    for (float rate : rates) {
        // Each rate is set once through setSampleRate and once through the OpSetBlockAndRate
        // dispatch with a block size of 1024.
        for (bool viaBlockAndRate : {false, true}) {
            // Every pass starts from an instance made at 44100 Hz and 1024 frames, so the rate
            // under test always replaces one already set.
            auto plugin = context.instance(44100.0f, 1024);
            if (viaBlockAndRate)
                plugin->dispatch(OpSetBlockAndRate, 0, 1024, nullptr, rate);
            else
                plugin->setSampleRate(rate);
            Scenario scenario = context.noisyScenario(*plugin, 20000, 12);
            // Blocks of 1024 and 333 frames, so the rate is tested with uneven block sizes as
            // well.
            scenario.blockSizes = {1024, 333};
            char label[96];
            // %g prints NaN and infinity readably. snprintf truncates a label longer than 95
            // characters.
            std::snprintf(label, sizeof label, "at %g Hz%s", double(rate),
                          viaBlockAndRate ? " (set with the block size)" : "");
            context.expectFinite(context.play(*plugin, scenario, label), label);
        }
    }
}

// Bursts of NaN and of infinities in the input: the output must be finite again from the first
// frame after the burst.
void nonFiniteInput(CheckContext& context) {
    const float bursts[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (float bad : bursts) {
        auto plugin = context.instance();
        Scenario scenario = context.noisyScenario(*plugin, 16384, 0);
        // Notes keep coming so that the plug-in is busy before, during and after the burst.
        for (std::int64_t frame = 0; frame < 16384; frame += 1500)
            scenario.messages.push_back({frame, {0x90, std::uint8_t(40 + frame % 50), 100}});
        // The burst starts between frames 2000 and 6000 and lasts 1 to 3000 frames, so it ends by
        // frame 9000, inside the 16384 frames. For example, from 4000 with a length of 2500 fills
        // frames 4000 to 6499.
        auto from = std::size_t(context.randomInt(2000, 6000));
        auto to = from + std::size_t(context.randomInt(1, 3000));
        for (auto& channel : scenario.input)
            std::fill(channel.begin() + long(from), channel.begin() + long(to), bad);
        scenario.blockSizes = {512, 777};
        Signal output = context.play(*plugin, scenario, "after a burst");
        char label[64];
        std::snprintf(label, sizeof label, "after a burst of %g ending at frame %zu", double(bad),
                      to);
        // to is passed as the first frame that must be finite, so the output during the burst is
        // not judged.
        context.expectFinite(output, label, to);
    }
}

// Only play is timed; the finiteness check runs after the clock is read, and the output is
// dropped.
double secondsToPlay(CheckContext& context, HostedInstance& plugin, const Scenario& scenario) {
    auto start = std::chrono::steady_clock::now();
    Signal output = context.play(plugin, scenario, "denormal input");
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    context.expectFinite(output, "denormal input");
    return spent.count();
}

// Denormal input must give finite output; what it costs against ordinary input is reported.
void denormalInput(CheckContext& context) {
    auto plugin = context.instance();
    // At 200000 frames the timing is long enough to measure, and the same scenario feeds both
    // timed runs.
    Scenario ordinary = context.noisyScenario(*plugin, 200000, 60);
    Scenario tiny = ordinary;
    // The copy keeps the notes and blocks and scales only the input: a sample of 0.5 becomes
    // 5e-39.
    for (auto& channel : tiny.input)
        for (float& sample : channel)
            sample *= 1.0e-38f;                // below FLT_MIN: denormal
    secondsToPlay(context, *plugin, ordinary); // warm-up
    // Each timed run uses a fresh instance, so neither carries state from the warm-up or from the
    // other run.
    double normalTime = secondsToPlay(context, *context.instance(), ordinary);
    double denormalTime = secondsToPlay(context, *context.instance(), tiny);
    char note[128];
    std::snprintf(note, sizeof note,
                  "denormal input costs %.2f times ordinary input (%.1f ms and %.1f ms)",
                  denormalTime / std::max(normalTime, 1e-9), denormalTime * 1e3, normalTime * 1e3);
    // The cost is only reported as a note; it never fails the check.
    context.note(note);
}

// Reports the first subnormal sample of each output channel, then moves on to the next channel.
void expectNoDenormals(CheckContext& context, const Signal& output, const std::string& label) {
    for (std::size_t c = 0; c < output.size(); ++c) {
        auto found = std::find_if(output[c].begin(), output[c].end(),
                                  [](float x) { return std::fpclassify(x) == FP_SUBNORMAL; });
        if (found == output[c].end()) continue;
        context.fail(label + ": output " + std::to_string(c) + " holds a denormal at frame " +
                     std::to_string(found - output[c].begin()));
    }
}

// Silence and a lone impulse, with and without notes: finite output without denormals.
void stimuli(CheckContext& context) {
    for (bool impulse : {false, true}) {
        for (bool withNotes : {false, true}) {
            auto plugin = context.instance();
            Scenario scenario;
            // At least one input channel, even for a plug-in without inputs, each holding 30000
            // zeros.
            scenario.input.assign(std::max<std::size_t>(context.inputsOf(*plugin), 1),
                                  std::vector<float>(30000, 0.0f));
            if (impulse)
                for (auto& channel : scenario.input)
                    channel[std::size_t(context.randomInt(0, 2000))] = 1.0f;
            if (withNotes) scenario.messages = context.randomNotes(30000, 10);
            std::string label = std::string(impulse ? "an impulse" : "silence") +
                                (withNotes ? " with notes" : " without notes");
            Signal output = context.play(*plugin, scenario, label);
            context.expectFinite(output, label);
            expectNoDenormals(context, output, label);
        }
    }
}

// Accumulating onto what the outputs hold must give that plus what overwriting writes, to
// within float rounding.
void accumulate(CheckContext& context) {
    // The probe gives the scenario's shape and tells whether overwriting exists; it is never
    // played.
    auto probe = context.instance();
    Scenario scenario = context.noisyScenario(*probe, StreamFrames, 40);
    // A random block of 1 to 4096 frames alternates with blocks of 512, and both renders use this
    // same list.
    scenario.blockSizes = {context.randomInt(1, 4096), 512};
    // Both instances get the same random settings, so they differ only in how the output is
    // written.
    std::uint64_t settings = context.random()();
    bool overwriting = probe->canOverwrite();
    auto first = context.instance();
    CheckContext::randomSettings(*first, settings);
    // Without an overwriting call, accumulating onto silence is what the host can compare to.
    Signal written =
        context.play(*first, scenario, overwriting ? "overwriting" : "accumulating onto silence");
    scenario.accumulate = true;
    // Noise already in the output buffers, one channel per output, which accumulating must add to.
    scenario.prior = context.noise(context.outputsOf(*probe), StreamFrames);
    auto second = context.instance();
    CheckContext::randomSettings(*second, settings);
    Signal summed = context.play(*second, scenario, "accumulating");
    for (std::size_t c = 0; c < summed.size(); ++c) {
        for (std::size_t i = 0; i < summed[c].size(); ++i) {
            double expected = double(scenario.prior[c][i]) + double(written[c][i]);
            // The allowed error scales with the magnitudes, about two float epsilons of their sum,
            // plus a tiny floor so that two zeros must match exactly. For example, a prior of 0.5
            // and a written 0.25 allow 1.875e-7.
            double tolerance = 2.5e-7 * (std::fabs(double(scenario.prior[c][i])) +
                                         std::fabs(double(written[c][i]))) +
                               1e-30;
            if (std::fabs(double(summed[c][i]) - expected) <= tolerance) continue;
            context.fail("output " + std::to_string(c) + " at frame " + std::to_string(i) +
                         ": accumulating gave " + sampleText(summed[c][i]) +
                         " where the previous output plus the overwritten one is " +
                         sampleText(expected));
            // Only the first mismatching frame of each output channel is reported.
            break;
        }
    }
    if (!overwriting)
        context.note("the plug-in cannot overwrite; compared with accumulating onto silence");
}
} // namespace

// Each entry pairs a check's name and its one-line description with the function that runs it.
void addAudioChecks(std::vector<Check>& checks) {
    checks.push_back({"block-sizes",
                      "blocks of 0 to 4096 frames, changing between calls, sound as one stream",
                      blockSizes});
    checks.push_back({"sample-rates",
                      "8 kHz to 384 kHz, 44123.45 Hz, and 0, negative, NaN and infinite rates",
                      sampleRates});
    checks.push_back({"non-finite-input",
                      "the output is finite again right after a burst of NaN or infinities",
                      nonFiniteInput});
    checks.push_back({"denormal-input", "denormal input gives finite output; its cost is reported",
                      denormalInput});
    checks.push_back(
        {"stimuli", "silence and an impulse give finite output without denormals", stimuli});
    checks.push_back({"accumulate",
                      "accumulating adds to the outputs exactly what overwriting writes",
                      accumulate});
}
