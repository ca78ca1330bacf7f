#pragma once

// What the benchmarks share: stereo blocks laid out alike, and the summary's source, the fastest
// processor time of each benchmark, which other work on the machine disturbs least.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

constexpr std::int32_t BlockFrames = 512;

// The four channels lie in one block at fixed distances, so every benchmark sees the same
// layout: a heap that placed an output 4 KiB from an input would make loads wait on stores. The
// inputs hold the same noise in every run.
struct StereoBuffers {
    static constexpr std::size_t Stride = BlockFrames + 16; // floats from one channel to the next

    StereoBuffers() : samples(4 * Stride, 0.0f) {
        std::uint32_t state = 1;
        for (int channel = 0; channel < 2; ++channel) {
            inputs[channel] = samples.data() + (2 * channel) * Stride;
            outputs[channel] = samples.data() + (2 * channel + 1) * Stride;
            for (std::int32_t i = 0; i < BlockFrames; ++i) {
                state = state * 1664525u + 1013904223u;
                inputs[channel][i] = float(state >> 8) / float(1 << 23) - 1.0f;
            }
        }
    }
    std::vector<float> samples;
    float* inputs[2];
    float* outputs[2];
};

// The statistic the summary reads when only aggregates are reported: the fastest repetition.
constexpr char FastestStatistic[] = "min";

inline double fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// Registers a benchmark that reports its fastest repetition among its aggregates too.
template <class... Arguments> void addBenchmark(const std::string& name, Arguments&&... arguments) {
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Arguments>(arguments)...)
        ->ComputeStatistics(FastestStatistic, fastest);
}

// Prints the usual table and keeps each benchmark's processor time per iteration, the least over
// its repetitions (or its fastest aggregate when only aggregates are reported), for the summary
// that a subclass prints after it.
class FastestTimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            bool best = run.run_type == Run::RT_Aggregate && run.aggregate_name == FastestStatistic;
            if ((run.run_type != Run::RT_Iteration && !best) || run.iterations == 0) continue;
            double perIteration = run.cpu_accumulated_time * 1e9 / double(run.iterations);
            auto [entry, fresh] = nanoseconds.emplace(run.run_name.str(), perIteration);
            if (!fresh) entry->second = std::min(entry->second, perIteration);
        }
        ConsoleReporter::ReportRuns(runs);
    }

protected:
    // Nanoseconds per iteration of the named benchmark; 0 when it did not run.
    double time(const std::string& name) const {
        auto found = nanoseconds.find(name);
        return found == nanoseconds.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> nanoseconds;
};

// A benchmark program's main: registers its benchmarks, runs those the command line selects and
// prints them with the summary of `Reporter`.
template <class Reporter> int runBenchmarks(int argc, char** argv, void (*registerAll)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
