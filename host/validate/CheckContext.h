#pragma once

// What one validator check works with: the plug-in library, a random source seeded for this
// check alone (so a failure is reproduced from the seed it prints), the failures and notes it
// collects, and a player that drives an instance through blocks of audio and events with every
// buffer guarded.

#include "HostedInstance.h"
#include "MidiSequence.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using Signal = std::vector<std::vector<float>>; // one vector of samples per channel

// A stretch of audio played through an instance: the input, the block sizes (used in turn
// until the input is used up), the MIDI messages at absolute frames, and the processing call.
struct Scenario {
    Signal input;
    std::vector<std::int32_t> blockSizes{512};
    std::vector<MidiMessage> messages; // in time order
    bool accumulate{false};
    Signal prior; // what the output buffers hold before an accumulating call; empty for zeros
};

// What a check that plays instances on several threads at once hears of each block: before its
// calls (where it may hold the thread back) and after them.
class BlockWatch {
public:
    virtual ~BlockWatch() = default;
    virtual void beforeBlock() = 0;
    virtual void afterBlock() = 0;
};

class CheckContext {
public:
    static constexpr std::size_t MaxFailures = 8;

    CheckContext(const PluginModule& module, std::uint64_t seed);

    // A new instance, started at `rate` with `blockSize` announced as the largest block.
    std::unique_ptr<HostedInstance> instance(float rate = 44100.0f, std::int32_t blockSize = 4096);
    // A new instance as main hands it over, before any opcode.
    std::unique_ptr<HostedInstance> bareInstance(bool watchEnvironment = false);
    std::mt19937_64& random() { return generator; }
    const PluginModule& module() const { return library; }
    // A bridge query (BridgeQueries.h) put to `plugin`. Only a bridge zubhost chose is asked, so
    // that no plug-in can answer for itself: 0 for any other.
    std::intptr_t askBridge(HostedInstance& plugin, std::int32_t query, std::intptr_t size = 0,
                            void* ptr = nullptr) const;
    std::int32_t randomInt(std::int32_t low, std::int32_t high); // both ends included
    float randomFloat(float low, float high);

    void fail(const std::string& what);
    void note(const std::string& what);
    bool failed() const { return failureCount > 0; }
    const std::vector<std::string>& failures() const { return failureTexts; }
    const std::vector<std::string>& notes() const { return noteTexts; }
    std::size_t totalFailures() const { return failureCount; }

    // Channel counts the instance declares, within what any host can provide.
    std::size_t inputsOf(HostedInstance& plugin) const;
    std::size_t outputsOf(HostedInstance& plugin) const;

    Signal noise(std::size_t channels, std::size_t frames, float level = 0.5f);
    // Noise for each of the instance's inputs (one at least) with `notes` random notes.
    Scenario noisyScenario(HostedInstance& plugin, std::size_t frames, std::size_t notes);
    // Notes spread over `frames`: note-ons and note-offs on random channels and pitches.
    std::vector<MidiMessage> randomNotes(std::size_t frames, std::size_t count);
    // A random program and random parameter values in 0..1, drawn from `seed` alone so that
    // two instances can be given the same settings.
    static void randomSettings(HostedInstance& plugin, std::uint64_t seed);

    // Plays the scenario; every buffer is guarded and a write past one is a failure named
    // with `label`. Overwriting falls back to accumulating when the plug-in cannot overwrite.
    // A `watch` hears of each block's calls.
    Signal play(HostedInstance& plugin, const Scenario& scenario, const std::string& label,
                BlockWatch* watch = nullptr);

    // A failure for each non-finite output sample from `from` on (the first one per channel).
    bool expectFinite(const Signal& output, const std::string& label, std::size_t from = 0);

private:
    const PluginModule& library;
    std::mt19937_64 generator;
    std::size_t failureCount{0};
    std::vector<std::string> failureTexts;
    std::vector<std::string> noteTexts;
};

// A sample with all the digits that tell two floats apart.
std::string sampleText(double sample);

// The same frames of two signals, compared sample for sample; the first difference is
// described in `difference`.
bool identical(const Signal& a, const Signal& b, std::string& difference);
