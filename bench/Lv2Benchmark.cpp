// The cost of the LV2 plug-in's run per cycle of 512 frames against TESSALY.so's processing call
// on the same block, both loaded as hosts load them: with the gate held open and no notes, and
// with 16 note-ons per cycle (the library takes them through OpEvents first, inside the timing).
// The summary gives each LV2 figure over the library's, from the same run (aim: at most 1.05).

#include "BenchmarkSupport.h"
#include "EventBlockBuilder.h"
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

constexpr std::int32_t Frames = BlockFrames;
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
        firstNote.addMidi(noteFrame(0), 0x90, 60, 100);
        for (int note = 0; note < NotesPerCycle; ++note)
            allNotes.addMidi(noteFrame(note), 0x90, std::uint8_t(60 + note), 100);
        // Built once, outside the timing, as a host keeps the block it fills.
        firstBlock = firstNote.block();
        allBlock = allNotes.block();
    }
    ~Library() { dispatch(OpClose, 0); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void dispatch(std::int32_t opcode, std::intptr_t value, void* ptr = nullptr, float opt = 0.0f) {
        record->dispatchProc(record, opcode, 0, value, ptr, opt);
    }
    // The notes of a cycle, or only the first, which opens the gate.
    void sendNotes(bool all) { dispatch(OpEvents, 0, all ? allBlock : firstBlock); }
    void process(StereoBuffers& buffers) {
        record->overwriteProc(record, buffers.inputs, buffers.outputs, Frames);
    }

private:
    PluginRecord* record;
    EventBlockBuilder firstNote;
    EventBlockBuilder allNotes;
    EventBlock* firstBlock{nullptr};
    EventBlock* allBlock{nullptr};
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
    library.sendNotes(false);
    library.process(buffers);
    for (auto _ : state) {
        if (withNotes) library.sendNotes(true);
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

// The usual table, then each case's nanoseconds per cycle and the LV2 plug-in's over the
// library's: processor time, the least over repetitions.
class SummaryReporter : public FastestTimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-12s %14s %14s %14s\n", "cycle", "TESSALY.so ns", "LV2 ns",
                    "LV2 / library");
        for (const char* name : {"no notes", "16 notes"}) {
            double library = time("library/" + std::string(name));
            double lv2 = time("lv2/" + std::string(name));
            std::printf("%-12s %14.1f %14.1f %14.3f\n", name, library, lv2, lv2 / library);
        }
    }
};

void registerAll() {
    for (bool withNotes : {false, true}) {
        const std::string name = withNotes ? "16 notes" : "no notes";
        addBenchmark("library/" + name, libraryCycles, withNotes);
        addBenchmark("lv2/" + name, lv2Cycles, withNotes);
    }
}

} // namespace

int main(int argc, char** argv) { return runBenchmarks<SummaryReporter>(argc, argv, registerAll); }
