// Cost of the gate's two processing entry points on stereo blocks of 512 frames, per envelope
// phase and with 16 notes per block, next to reference loops that do the least work the
// numerics allow. A summary at the end gives nanoseconds per frame and the ratios, all from the
// same run.

#include "BenchmarkSupport.h"
#include "EventBlockBuilder.h"
#include "GatePlugin.h"
#include "Opcodes.h"
#include "PluginFactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t Frames = BlockFrames;
constexpr int NotesPerBlock = 16;

std::intptr_t TESSALY_CDECL answerVersion(PluginRecord*, std::int32_t opcode, std::int32_t,
                                          std::intptr_t, void*, float) {
    return opcode == ReqVersion ? 2400 : 0;
}

MidiEventRecord note(std::int32_t offset, std::uint8_t velocity) {
    return midiRecord(offset, 0x90, 60, velocity);
}

// How a phase is entered: the rate and parameters, and the notes of an untimed block that starts
// the phase, sent again every `kickEvery` blocks so the phase never runs out.
struct Phase {
    const char* name;
    float sampleRate;
    std::vector<std::pair<std::int32_t, float>> parameters;
    std::vector<MidiEventRecord> kick;
    std::int64_t kickEvery;
};

// At 10 MHz the attack (Attack 1.0) lasts 5,000,000 samples and the release (Release 1.0)
// 30,000,000; the hold until a note-off lasts until one comes.
const Phase Phases[] = {
    {"closed", 44100.0f, {}, {}, 0},
    {"attack", 1e7f, {{0, 1.0f}, {3, 1.0f}}, {note(0, 127)}, 4096},
    {"hold", 44100.0f, {{3, 1.0f}}, {note(0, 127)}, 1 << 20},
    {"release", 1e7f, {{2, 1.0f}, {3, 1.0f}}, {note(0, 127), note(Frames - 1, 0)}, 32768},
};

class Gate {
public:
    explicit Gate(const Phase& phase) : record(createPlugin<GatePlugin>(answerVersion)) {
        dispatch(OpSetSampleRate, 0, nullptr, phase.sampleRate);
        for (auto [index, value] : phase.parameters)
            record->setParamProc(record, index, value);
        dispatch(OpSetBlockSize, Frames);
    }
    ~Gate() { dispatch(OpClose); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void dispatch(std::int32_t opcode, std::intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f) {
        record->dispatchProc(record, opcode, 0, value, ptr, opt);
    }
    void process(StereoBuffers& buffers, bool accumulate) {
        auto entry = accumulate ? record->processProc : record->overwriteProc;
        entry(record, buffers.inputs, buffers.outputs, Frames);
    }
    void play(EventBlock* notes, StereoBuffers& buffers, bool accumulate) {
        dispatch(OpEvents, 0, notes);
        process(buffers, accumulate);
    }

private:
    PluginRecord* record;
};

void processPhase(benchmark::State& state, const Phase& phase, bool accumulate) {
    Gate gate(phase);
    StereoBuffers buffers;
    EventBlockBuilder kickNotes(phase.kick);
    EventBlock* kick = kickNotes.block();
    gate.play(kick, buffers, accumulate);
    std::int64_t block = 0;
    for (auto _ : state) {
        if (phase.kickEvery > 0 && ++block % phase.kickEvery == 0) {
            state.PauseTiming();
            gate.play(kick, buffers, accumulate);
            state.ResumeTiming();
        }
        gate.process(buffers, accumulate);
        benchmark::ClobberMemory();
    }
}

// Every block brings 16 note-ons, each restarting the attack (Attack 1.0 at 44.1 kHz); the
// events are taken and rendered inside the timing.
void processNotes(benchmark::State& state, bool accumulate) {
    Gate gate({"notes", 44100.0f, {{0, 1.0f}, {3, 1.0f}}, {}, 0});
    StereoBuffers buffers;
    std::vector<MidiEventRecord> notes;
    for (int i = 0; i < NotesPerBlock; ++i)
        notes.push_back(note(i * Frames / NotesPerBlock, std::uint8_t(60 + i)));
    EventBlockBuilder noteBlock(notes);
    EventBlock* block = noteBlock.block();
    for (auto _ : state) {
        gate.play(block, buffers, accumulate);
        benchmark::ClobberMemory();
    }
}

// --- reference loops ---

// Read once into locals, so the compiler cannot fold the values into the loops; the locals stay
// in registers.
volatile double ReferenceGain = 0.75;
volatile double ReferenceLevel = 0.25;
volatile double ReferenceStep = 1e-9;

void referenceMemset(benchmark::State& state) {
    StereoBuffers buffers;
    for (auto _ : state) {
        for (float* out : buffers.outputs)
            std::memset(out, 0, Frames * sizeof(float));
        benchmark::ClobberMemory();
    }
}

void referenceMemcpy(benchmark::State& state) {
    StereoBuffers buffers;
    for (auto _ : state) {
        for (int channel = 0; channel < 2; ++channel)
            std::memcpy(buffers.outputs[channel], buffers.inputs[channel], Frames * sizeof(float));
        benchmark::ClobberMemory();
    }
}

template <bool Accumulate> void store(float& out, float in, double factor) {
    out = Accumulate ? float(double(out) + double(in) * factor) : float(double(in) * factor);
}

// The loops sit in functions of their own, like the gate's, so the level stays in a register
// rather than being reloaded around the benchmark's bookkeeping calls.
template <bool Accumulate> [[gnu::noinline]] void holdLoop(StereoBuffers& buffers, double gain) {
    for (int channel = 0; channel < 2; ++channel) {
        const float* const in = buffers.inputs[channel];
        float* const out = buffers.outputs[channel];
        for (std::int32_t i = 0; i < Frames; ++i)
            store<Accumulate>(out[i], in[i], gain);
    }
}

template <bool Accumulate>
[[gnu::noinline]] double rampLoop(StereoBuffers& buffers, double level, double step) {
    const float* const inLeft = buffers.inputs[0];
    const float* const inRight = buffers.inputs[1];
    float* const outLeft = buffers.outputs[0];
    float* const outRight = buffers.outputs[1];
    for (std::int32_t i = 0; i < Frames; ++i) {
        store<Accumulate>(outLeft[i], inLeft[i], level);
        store<Accumulate>(outRight[i], inRight[i], level);
        level += step;
    }
    return level;
}

template <bool Accumulate> void referenceHold(benchmark::State& state) {
    StereoBuffers buffers;
    const double gain = ReferenceGain;
    for (auto _ : state) {
        holdLoop<Accumulate>(buffers, gain);
        benchmark::ClobberMemory();
    }
}

template <bool Accumulate> void referenceRamp(benchmark::State& state) {
    StereoBuffers buffers;
    const double step = ReferenceStep;
    double level = ReferenceLevel;
    for (auto _ : state) {
        level = rampLoop<Accumulate>(buffers, level, step);
        benchmark::ClobberMemory();
    }
    ReferenceLevel = level;
}

// --- summary ---

const char* modeName(bool accumulate) { return accumulate ? "accumulating" : "overwriting"; }

std::string referenceFor(const std::string& phase, bool accumulate) {
    if (phase == "closed") return "reference/memset";
    std::string loop = phase == "hold" ? "reference/hold" : "reference/ramp";
    return accumulate ? loop + "+out" : loop;
}

// Prints the usual table, then each entry point's nanoseconds per frame with its ratios to the
// reference loop of its phase and to memcpy, and the cost of one note event. The figures are
// processor time, the least over repetitions, so other work on the machine disturbs them less;
// with only aggregates reported, the fastest repetition's aggregate gives the same.
class SummaryReporter : public FastestTimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-26s %9s %12s %10s  %s\n", "entry point / phase", "ns/frame", "x reference",
                    "x memcpy", "reference");
        for (bool accumulate : {false, true})
            for (const Phase& phase : Phases)
                printRow(std::string(modeName(accumulate)) + "/" + phase.name,
                         referenceFor(phase.name, accumulate));
        for (const char* reference : {"reference/memset", "reference/hold", "reference/ramp",
                                      "reference/hold+out", "reference/ramp+out"})
            printRow(reference, reference);
        for (bool accumulate : {false, true}) {
            std::string mode = modeName(accumulate);
            printRow(mode + "/16 notes", referenceFor("attack", accumulate));
            double perNote = (time(mode + "/16 notes") - time(mode + "/attack")) / NotesPerBlock;
            std::printf("%-26s %9.2f ns per note event over the attack phase\n",
                        (mode + "/16 notes").c_str(), perNote);
        }
    }

private:
    void printRow(const std::string& name, const std::string& reference) {
        double own = time(name);
        std::printf("%-26s %9.3f %12.2f %10.2f  %s\n", name.c_str(), own / Frames,
                    own / time(reference), own / time("reference/memcpy"), reference.c_str());
    }
};

void registerAll() {
    for (bool accumulate : {false, true}) {
        std::string mode = modeName(accumulate);
        for (const Phase& phase : Phases)
            addBenchmark(mode + "/" + phase.name, processPhase, phase, accumulate);
        addBenchmark(mode + "/16 notes", processNotes, accumulate);
    }
    addBenchmark("reference/memset", referenceMemset);
    addBenchmark("reference/memcpy", referenceMemcpy);
    addBenchmark("reference/hold", referenceHold<false>);
    addBenchmark("reference/ramp", referenceRamp<false>);
    addBenchmark("reference/hold+out", referenceHold<true>);
    addBenchmark("reference/ramp+out", referenceRamp<true>);
}

} // namespace

int main(int argc, char** argv) { return runBenchmarks<SummaryReporter>(argc, argv, registerAll); }
