/*
 * Drives the plug-in through lilv the way a host would, and renders the same notes through a
 * second gate so the two outputs can be compared sample by sample. One process-wide Lv2World loads
 * every bundle once and finds the plug-in. Each HostedLv2Gate owns its Lv2Features, audio and
 * control buffers and an 8-byte-aligned sequence buffer, and connects them all before activating.
 * Each cycle it forges a fresh sequence, copies input in, runs, and copies output out.
 * ReferenceGate sorts the notes and splits blocks so that no call carries more than EventsPerBlock
 * events.
 */
#include "Lv2TestHost.h"

#include "Opcodes.h"

#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

// --- world ---

Lv2World& Lv2World::get() {
    // A function-local static: the world is loaded on first use and freed at exit, and if the
    // constructor throws, the next call tries again.
    static Lv2World loaded;
    return loaded;
}

Lv2World::Lv2World() : lilvWorld(lilv_world_new()) {
    lilv_world_load_all(lilvWorld);
    LilvNode* uri = lilv_new_uri(lilvWorld, TessalyUri);
    // The plugin pointer belongs to the world's plugin collection, so it is never freed here and
    // stays valid until lilv_world_free.
    tessaly = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilvWorld), uri);
    lilv_node_free(uri);
    if (tessaly == nullptr) throw std::runtime_error("lilv found no Tessaly bundle in LV2_PATH");
}

Lv2World::~Lv2World() {
    // Cached nodes are freed before the world that created them.
    for (auto& [uri, kept] : nodes)
        lilv_node_free(kept);
    lilv_world_free(lilvWorld);
}

const LilvNode* Lv2World::node(const std::string& uri) {
    // operator[] inserts a null entry on first lookup, so each distinct uri gets one node, which
    // is reused afterwards.
    LilvNode*& kept = nodes[uri];
    if (kept == nullptr) kept = lilv_new_uri(lilvWorld, uri.c_str());
    return kept;
}

// --- features ---

namespace {

int logMessage(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
    char text[1024];
    // Messages longer than 1023 characters are cut off in the stored copy, while the returned
    // count is the full untruncated length.
    int written = std::vsnprintf(text, sizeof text, format, args);
    // The handle is the Lv2Features that the constructor stored in logData.
    static_cast<Lv2Features*>(handle)->logged.emplace_back(text);
    return written;
}

int logFormatted(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = logMessage(handle, type, format, args);
    va_end(args);
    return written;
}

} // namespace

// Every struct stores this as its handle and the feature lists point into members, which is why
// copying is deleted: a copy would hand the plug-in pointers into the original.
Lv2Features::Lv2Features()
    : mapData{this, [](LV2_URID_Map_Handle handle,
                       const char* uri) { return static_cast<Lv2Features*>(handle)->map(uri); }},
      logData{this, logFormatted, logMessage}, mapFeature{LV2_URID__map, &mapData},
      logFeature{LV2_LOG__log, &logData}, allFeatures{&mapFeature, &logFeature, nullptr},
      logFeatures{&logFeature, nullptr} {}

LV2_URID Lv2Features::map(const char* uri) {
    // emplace leaves an existing entry alone, so a repeated uri keeps its first URID; new uris get
    // size+1, so the first is 1 and the second is 2, never the reserved 0.
    auto [entry, added] = urids.emplace(uri, LV2_URID(urids.size() + 1));
    return entry->second;
}

// --- instance ---

HostedLv2Gate::HostedLv2Gate(double sampleRate)
    : sequenceStorage(SequenceBytes / sizeof(std::uint64_t)) {
    const LilvPlugin* plugin = Lv2World::get().plugin();
    lilvInstance = lilv_plugin_instantiate(plugin, sampleRate, features.all());
    if (lilvInstance == nullptr) throw std::runtime_error("the plug-in refused to instantiate");
    std::array<float, PortCount> defaults{};
    // The array is indexed by port, so the copy skips the five audio and sequence ports and takes
    // the seven control defaults.
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    std::copy_n(defaults.begin() + FirstControlPort, controls.size(), controls.begin());
    for (std::vector<float>& buffer : audio)
        buffer.resize(MaxCycle);
    // The identity mapping gives each port its own buffer.
    connectAudio({0, 1, 2, 3});
    // uint64_t storage gives atoms their 8-byte alignment: 65536 / 8 = 8192 words.
    lilv_instance_connect_port(lilvInstance, 4, sequenceStorage.data());
    for (std::uint32_t parameter = 0; parameter < controls.size(); ++parameter)
        lilv_instance_connect_port(lilvInstance, FirstControlPort + parameter,
                                   &controls[parameter]);
    // An empty sequence is forged before activation, so a run before any forge still reads a
    // well-formed sequence.
    forge({});
    lilv_instance_activate(lilvInstance);
}

HostedLv2Gate::~HostedLv2Gate() {
    lilv_instance_deactivate(lilvInstance);
    lilv_instance_free(lilvInstance);
}

void HostedLv2Gate::connectAudio(const std::array<std::size_t, 4>& buffers) {
    for (std::uint32_t port = 0; port < 4; ++port) {
        // at() throws std::out_of_range for a buffer number above 3; ports keeps the same pointers
        // the plug-in sees, so runCycle copies through the same aliases.
        ports[port] = audio.at(buffers[port]).data();
        lilv_instance_connect_port(lilvInstance, port, ports[port]);
    }
}

LV2_Atom_Sequence* HostedLv2Gate::sequence() {
    return reinterpret_cast<LV2_Atom_Sequence*>(sequenceStorage.data());
}

void HostedLv2Gate::forge(const std::vector<Note>& notes) {
    forgeWith([&](LV2_Atom_Forge& forge) {
        for (const Note& note : notes)
            forgeNote(forge, note);
    });
}

void HostedLv2Gate::forgeWith(const std::function<void(LV2_Atom_Forge&)>& body) {
    LV2_Atom_Forge forge;
    // Every call rewrites from the start of the buffer, replacing the previous cycle's sequence;
    // the 0 unit in the head stamps events in frames.
    lv2_atom_forge_init(&forge, features.uridMap());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(sequenceStorage.data()),
                              SequenceBytes);
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_sequence_head(&forge, &frame, 0);
    body(forge);
    // Popping the frame closes the sequence so its size covers every event written.
    lv2_atom_forge_pop(&forge, &frame);
}

void HostedLv2Gate::forgeNote(LV2_Atom_Forge& forge, const Note& note) {
    forgeMidi(forge, note.frame, {note.status, note.data1, note.data2});
}

void HostedLv2Gate::forgeMidi(LV2_Atom_Forge& forge, std::int64_t frame,
                              const std::vector<std::uint8_t>& bytes) {
    const auto size = std::uint32_t(bytes.size());
    lv2_atom_forge_frame_time(&forge, frame);
    lv2_atom_forge_atom(&forge, size, features.map(LV2_MIDI__MidiEvent));
    // Only the body write is checked; when the 65536-byte buffer has no room, it throws instead of
    // silently truncating.
    if (!lv2_atom_forge_write(&forge, bytes.data(), size))
        throw std::runtime_error("the sequence buffer is full");
}

void HostedLv2Gate::runCycle(const Stereo& input, Stereo& output, std::size_t start,
                             std::size_t frames) {
    const auto from = std::ptrdiff_t(start);
    // frames must not exceed MaxCycle, the size of each port buffer, and start + frames must lie
    // within both input and output.
    std::copy_n(input.left.begin() + from, frames, ports[0]);
    std::copy_n(input.right.begin() + from, frames, ports[1]);
    lilv_instance_run(lilvInstance, std::uint32_t(frames));
    std::copy_n(ports[2], frames, output.left.begin() + from);
    std::copy_n(ports[3], frames, output.right.begin() + from);
}

Stereo HostedLv2Gate::play(const Stereo& input, const std::vector<Note>& notes, std::size_t cycle,
                           const std::function<void(std::size_t)>& beforeCycle) {
    Stereo output(input.frames());
    // For example, 1000 frames at cycle 256 run from starts 0, 256, 512 and 768, and the last
    // cycle has 232 frames.
    for (std::size_t start = 0; start < input.frames(); start += cycle) {
        if (beforeCycle) beforeCycle(start / cycle);
        const std::size_t frames = std::min(cycle, input.frames() - start);
        std::vector<Note> inCycle;
        // Notes outside the input are dropped; each note is copied so its frame can be rebased, so
        // frame 300 with start 256 becomes 44.
        for (Note note : notes)
            if (note.frame >= std::int64_t(start) && note.frame < std::int64_t(start + frames)) {
                note.frame -= std::int64_t(start);
                inCycle.push_back(note);
            }
        forge(inCycle);
        runCycle(input, output, start, frames);
    }
    return output;
}

// --- reference ---

namespace {

constexpr std::size_t EventsPerBlock = 256;

bool isNoteOff(const Note& note) {
    // Status 0x8n is a note-off, and so is 0x9n with velocity 0.
    return (note.status & 0xF0) == 0x80 || ((note.status & 0xF0) == 0x90 && note.data2 == 0);
}

} // namespace

ReferenceGate::ReferenceGate(float sampleRate) {
    host.dispatch(OpSetSampleRate, 0, 0, nullptr, sampleRate);
    host.dispatch(OpSetBlockSize, 0, std::intptr_t(HostedLv2Gate::MaxCycle));
}

void ReferenceGate::setParameters(const std::array<float, 7>& normalised) {
    for (std::int32_t index = 0; index < 7; ++index)
        host.setParameter(index, normalised[std::size_t(index)]);
}

void ReferenceGate::render(const Stereo& input, Stereo& output, std::size_t start,
                           std::size_t frames, std::vector<Note> notes, std::size_t block) {
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        // Notes are ordered by frame, with note-offs before other events on the same frame;
        // stable_sort keeps the given order otherwise.
        return a.frame != b.frame ? a.frame < b.frame : isNoteOff(a) && !isNoteOff(b);
    });
    std::size_t next = 0;
    for (std::size_t cycle = start; cycle < start + frames; cycle += block) {
        const auto cycleEnd = std::int64_t(std::min(cycle + block, start + frames));
        auto at = std::int64_t(cycle);
        while (at < cycleEnd) {
            std::int64_t end = cycleEnd;
            // Example: 300 notes all at frame 10, with at = 0. Here end becomes 10, so the first
            // sub-block takes no notes and covers 10 frames. The next sub-block ends at 10 and
            // takes 256 notes with no frames. The rest follow up to cycleEnd.
            if (notes.size() - next > EventsPerBlock)
                end = std::min(end, notes[next + EventsPerBlock].frame);
            std::vector<MidiEventRecord> events;
            for (; next < notes.size() && events.size() < EventsPerBlock &&
                   (notes[next].frame < end || notes[next].frame == at);
                 ++next) {
                const Note& note = notes[next];
                events.push_back(
                    midiEvent(std::int32_t(note.frame - at), note.status, note.data1, note.data2));
            }
            host.sendEvents(events);
            // count is 0 for a sub-block that carries only overflow events on one frame.
            const auto count = std::size_t(end - at);
            float* in[2] = {const_cast<float*>(input.left.data()) + at,
                            const_cast<float*>(input.right.data()) + at};
            float* out[2] = {output.left.data() + at, output.right.data() + at};
            host.host.processOverwriting(in, out, std::int32_t(count));
            at = end;
        }
    }
}

Stereo referenceRender(const Stereo& input, const std::vector<Note>& notes, std::size_t block,
                       const std::array<float, 7>& parameters, float sampleRate) {
    // A fresh gate per call, so no state carries over between renders.
    ReferenceGate gate(sampleRate);
    gate.setParameters(parameters);
    Stereo output(input.frames());
    gate.render(input, output, 0, input.frames(), notes, block);
    return output;
}
