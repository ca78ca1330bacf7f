// The cost of one processing call through the Wine bridge: the 64-bit DLL served by its helper
// against the native library in this process, both loaded as a host loads them, with blocks of
// 64, 512 and 4096 frames. The figures are wall-clock time, since the bridge's work happens in
// the helper's process; the summary gives each call's extra time over the native call
// (aim: under 50 us at 512 frames). The DLL needs Wine and a Wine prefix (the caller's).

#include "EventBlock.h"
#include "Opcodes.h"
#include "PluginRecord.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using EntryFunction = PluginRecord* (*)(HostCallback);

constexpr std::int32_t BlockSizes[] = {64, 512, 4096};
constexpr std::int32_t LargestBlock = 4096;

std::intptr_t hostCallback(PluginRecord*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                           float) {
    return opcode == ReqVersion ? 2400 : 0;
}

// An instance started as a host starts one, with one long note holding the gate open.
PluginRecord* startInstance(const std::string& library) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("cannot load ") + dlerror());
    auto entry = reinterpret_cast<EntryFunction>(dlsym(handle, "main"));
    PluginRecord* record = entry ? entry(hostCallback) : nullptr;
    if (record == nullptr) throw std::runtime_error(library + " made no instance");
    record->dispatchProc(record, OpOpen, 0, 0, nullptr, 0.0f);
    record->dispatchProc(record, OpSetSampleRate, 0, 0, nullptr, 44100.0f);
    record->dispatchProc(record, OpSetBlockSize, 0, LargestBlock, nullptr, 0.0f);
    record->dispatchProc(record, OpSetActive, 0, 1, nullptr, 0.0f);
    record->setParamProc(record, 3, 1.0f); // hold until the note-off, which never comes
    return record;
}

// A note that opens the gate at the coming block's first frame.
void openGate(PluginRecord* record) {
    MidiEventRecord note{
        EventKindMidi, sizeof(MidiEventRecord), 0, 0, 0, 0, {0x90, 60, 100, 0}, 0, 0, {0, 0}};
    EventBlock events{1, 0, {&note, nullptr}};
    record->dispatchProc(record, OpEvents, 0, 0, &events, 0.0f);
}

struct Plugins {
    PluginRecord* native{nullptr};
    PluginRecord* bridged{nullptr};
};

Plugins& plugins() {
    static Plugins loaded = [] {
        Plugins both;
        both.native = startInstance(NATIVE_PLUGIN);
        setenv("TESSALY_WINE_DLL", WINDOWS_PLUGIN, 1);
        both.bridged = startInstance(BRIDGE_LIBRARY);
        return both;
    }();
    return loaded;
}

void processCall(benchmark::State& state, bool bridged, std::int32_t frames) {
    PluginRecord* record = bridged ? plugins().bridged : plugins().native;
    std::vector<std::vector<float>> in(2, std::vector<float>(LargestBlock, 0.25f));
    std::vector<std::vector<float>> out(2, std::vector<float>(LargestBlock));
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    openGate(record);
    record->overwriteProc(record, inputs, outputs, frames);
    if (out[0][frames - 1] == 0.0f) state.SkipWithError("the gate stayed closed");
    for (auto _ : state) {
        record->overwriteProc(record, inputs, outputs, frames);
        benchmark::ClobberMemory();
    }
}

std::string name(bool bridged, std::int32_t frames) {
    return std::string(bridged ? "bridge" : "native") + "/" + std::to_string(frames);
}

// The usual table, then per block size both calls in microseconds and the bridge's extra time.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            double perCall = run.real_accumulated_time * 1e6 / double(run.iterations);
            auto [entry, fresh] = microseconds.emplace(run.run_name.function_name, perCall);
            if (!fresh) entry->second = std::min(entry->second, perCall);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%8s %12s %12s %14s\n", "frames", "native us", "bridge us", "bridge cost us");
        for (std::int32_t frames : BlockSizes) {
            double native = microseconds[name(false, frames)];
            double bridged = microseconds[name(true, frames)];
            std::printf("%8d %12.2f %12.2f %14.2f\n", frames, native, bridged, bridged - native);
        }
    }

private:
    std::map<std::string, double> microseconds;
};
} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        plugins();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bridge_benchmark: %s\n", error.what());
        return 1;
    }
    // Alternating, so that both see the same machine.
    for (std::int32_t frames : BlockSizes)
        for (bool bridged : {false, true})
            benchmark::RegisterBenchmark(name(bridged, frames).c_str(), processCall, bridged,
                                         frames)
                ->UseRealTime();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
