// The cost of the LV2 plug-in's run per cycle of 512 frames against TESSALY.so's processing call
// on the same block, both loaded as hosts load them: with the gate held open and no notes, and
// with 16 note-ons per cycle (the library takes them through OpEvents first, inside the timing).
// The summary gives each LV2 figure over the library's, from the same run (aim: at most 1.05).

#include "EventBlock.h"
#include "Opcodes.h"
#include "PluginRecord.h"

#include <benchmark/benchmark.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using EntryFunction = PluginRecord* (*)(HostCallback);
using DescriptorFunction = const LV2_Descriptor* (*)(std::uint32_t);

constexpr std::int32_t Frames = 512;
constexpr int NotesPerCycle = 16;
constexpr float SampleRate = 44100.0f;
// Attack 1.0 (500 ms), so each note restarts a long attack; Hold Mode on, so the gate holds.
constexpr float Attack = 1.0f;
constexpr float HoldMode = 1.0f;

void* load(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("cannot load ") + dlerror());
    return handle;
}

// The four channels in one block at fixed distances, filled with noise.
struct StereoBuffers {
    static constexpr std::size_t Stride = Frames + 16;

    StereoBuffers() : samples(4 * Stride, 0.0f) {
        std::uint32_t state = 1;
        for (int channel = 0; channel < 2; ++channel) {
            inputs[channel] = samples.data() + (2 * channel) * Stride;
            outputs[channel] = samples.data() + (2 * channel + 1) * Stride;
            for (std::int32_t i = 0; i < Frames; ++i) {
                state = state * 1664525u + 1013904223u;
                inputs[channel][i] = float(state >> 8) / float(1 << 23) - 1.0f;
            }
        }
    }
    std::vector<float> samples;
    float* inputs[2];
    float* outputs[2];
};

MidiEventRecord noteOn(std::int32_t offset, std::uint8_t note) {
    return {EventKindMidi, sizeof(MidiEventRecord), offset, 0, 0, 0, {0x90, note, 100, 0}, 0, 0,
            {0, 0}};
}

// The offsets of the notes of one cycle.
std::int32_t noteFrame(int note) { return note * Frames / NotesPerCycle; }

// --- TESSALY.so ---

std::intptr_t answerVersion(PluginRecord*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                            float) {
    return opcode == ReqVersion ? 2400 : 0;
}

class Library {
public:
    Library() {
        auto entry = reinterpret_cast<EntryFunction>(dlsym(load(TESSALY_PLUGIN_SO), "main"));
        record = entry ? entry(answerVersion) : nullptr;
        if (record == nullptr) throw std::runtime_error("TESSALY.so made no instance");
        dispatch(OpOpen, 0);
        dispatch(OpSetSampleRate, 0, nullptr, SampleRate);
        dispatch(OpSetBlockSize, Frames);
        dispatch(OpSetActive, 1);
        record->setParamProc(record, 0, Attack);
        record->setParamProc(record, 3, HoldMode);
        for (int note = 0; note < NotesPerCycle; ++note)
            notes.push_back(noteOn(noteFrame(note), std::uint8_t(60 + note)));
        pointers.resize(offsetof(EventBlock, eventPointers) / sizeof(void*));
        for (MidiEventRecord& note : notes)
            pointers.push_back(&note);
    }
    ~Library() { dispatch(OpClose, 0); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void dispatch(std::int32_t opcode, std::intptr_t value, void* ptr = nullptr, float opt = 0.0f) {
        record->dispatchProc(record, opcode, 0, value, ptr, opt);
    }
    // The notes of a cycle (all, or only the first to open the gate), then the block.
    void sendNotes(std::size_t count) {
        auto block = reinterpret_cast<EventBlock*>(pointers.data());
        block->eventCount = std::int32_t(count);
        dispatch(OpEvents, 0, block);
    }
    void process(StereoBuffers& buffers) {
        record->overwriteProc(record, buffers.inputs, buffers.outputs, Frames);
    }

private:
    PluginRecord* record;
    std::vector<MidiEventRecord> notes;
    std::vector<void*> pointers;
};

// --- the LV2 plug-in ---

class Lv2Plugin {
public:
    Lv2Plugin() {
        auto entry =
            reinterpret_cast<DescriptorFunction>(dlsym(load(TESSALY_LV2_SO), "lv2_descriptor"));
        descriptor = entry ? entry(0) : nullptr;
        if (descriptor == nullptr) throw std::runtime_error("the LV2 library has no plug-in");
        const LV2_Feature mapFeature{LV2_URID__map, &map};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        handle = descriptor->instantiate(descriptor, SampleRate, "", features);
        if (handle == nullptr) throw std::runtime_error("the LV2 plug-in made no instance");
        controls[0] = Attack * 500.0f;
        controls[3] = HoldMode;
        descriptor->connect_port(handle, 4, sequence.data());
        for (std::uint32_t parameter = 0; parameter < 7; ++parameter)
            descriptor->connect_port(handle, 5 + parameter, &controls[parameter]);
        descriptor->activate(handle);
    }
    ~Lv2Plugin() { descriptor->cleanup(handle); }
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    void connect(StereoBuffers& buffers) {
        float* audio[4] = {buffers.inputs[0], buffers.inputs[1], buffers.outputs[0],
                           buffers.outputs[1]};
        for (std::uint32_t port = 0; port < 4; ++port)
            descriptor->connect_port(handle, port, audio[port]);
    }
    // The sequence of the cycles to come: the first `count` notes of a cycle.
    void forgeNotes(std::size_t count) {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &map);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(sequence.data()),
                                  sequence.size() * sizeof(std::uint64_t));
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        for (std::size_t note = 0; note < count; ++note) {
            const std::uint8_t bytes[3] = {0x90, std::uint8_t(60 + note), 100};
            lv2_atom_forge_frame_time(&forge, noteFrame(int(note)));
            lv2_atom_forge_atom(&forge, sizeof bytes, midiEvent);
            lv2_atom_forge_write(&forge, bytes, sizeof bytes);
        }
        lv2_atom_forge_pop(&forge, &frame);
    }
    void run() { descriptor->run(handle, Frames); }

private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = *static_cast<std::map<std::string, LV2_URID>*>(handle);
        return uris.emplace(uri, LV2_URID(uris.size() + 1)).first->second;
    }

    std::map<std::string, LV2_URID> uris;
    LV2_URID_Map map{&uris, mapUri};
    LV2_URID midiEvent{mapUri(&uris, LV2_MIDI__MidiEvent)};
    const LV2_Descriptor* descriptor{nullptr};
    LV2_Handle handle{nullptr};
    std::vector<std::uint64_t> sequence = std::vector<std::uint64_t>(1024);
    float controls[7] = {0.5f, 1.5f, 1.5f, 0.0f, 0.0f, 0.0f, 0.0f};
};

// Each case opens the gate with one note first, so the cycles without notes render the hold.
void libraryCycles(benchmark::State& state, bool withNotes) {
    Library library;
    StereoBuffers buffers;
    library.sendNotes(1);
    library.process(buffers);
    for (auto _ : state) {
        if (withNotes) library.sendNotes(NotesPerCycle);
        library.process(buffers);
        benchmark::ClobberMemory();
    }
}

void lv2Cycles(benchmark::State& state, bool withNotes) {
    Lv2Plugin plugin;
    StereoBuffers buffers;
    plugin.connect(buffers);
    plugin.forgeNotes(1);
    plugin.run();
    plugin.forgeNotes(withNotes ? NotesPerCycle : 0);
    for (auto _ : state) {
        plugin.run();
        benchmark::ClobberMemory();
    }
}

// --- summary ---

constexpr char FastestStatistic[] = "min";

double fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// The usual table, then each case's nanoseconds per cycle and the LV2 plug-in's over the
// library's: processor time, the least over repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            bool best = run.run_type == Run::RT_Aggregate && run.aggregate_name == FastestStatistic;
            if ((run.run_type != Run::RT_Iteration && !best) || run.iterations == 0) continue;
            double perCycle = run.cpu_accumulated_time * 1e9 / double(run.iterations);
            auto [entry, fresh] = nanoseconds.emplace(run.run_name.str(), perCycle);
            if (!fresh) entry->second = std::min(entry->second, perCycle);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-12s %14s %14s %14s\n", "cycle", "TESSALY.so ns", "LV2 ns",
                    "LV2 / library");
        for (const char* name : {"no notes", "16 notes"}) {
            double library = nanoseconds["library/" + std::string(name)];
            double lv2 = nanoseconds["lv2/" + std::string(name)];
            std::printf("%-12s %14.1f %14.1f %14.3f\n", name, library, lv2, lv2 / library);
        }
    }

private:
    std::map<std::string, double> nanoseconds;
};

void registerAll() {
    for (bool withNotes : {false, true}) {
        const std::string name = withNotes ? "16 notes" : "no notes";
        benchmark::RegisterBenchmark(("library/" + name).c_str(), libraryCycles, withNotes)
            ->ComputeStatistics(FastestStatistic, fastest);
        benchmark::RegisterBenchmark(("lv2/" + name).c_str(), lv2Cycles, withNotes)
            ->ComputeStatistics(FastestStatistic, fastest);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
