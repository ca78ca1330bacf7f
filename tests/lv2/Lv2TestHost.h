#pragma once

// A host's side of the LV2 bundle, through lilv as a music host loads it: the world with the
// bundle of the build tree, the URID map and log features, and instances whose ports are
// connected to buffers of their own, fed each cycle with an atom sequence from the atom forge.
// Beside it, the same notes played through TESSALY.so's record, for comparison.

#include "GateHost.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

constexpr const char* TessalyUri = "urn:korvane:tessaly";

// The bundle's port list: stereo in, stereo out, the MIDI input, then the parameters in order.
constexpr std::uint32_t FirstControlPort = 5;
constexpr std::uint32_t PortCount = FirstControlPort + 7;

// A MIDI message at a frame of the whole stream.
struct Note {
    std::int64_t frame;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

// The world, loaded once from LV2_PATH, and the plug-in it found.
class Lv2World {
public:
    static Lv2World& get();
    LilvWorld* world() const { return lilvWorld; }
    const LilvPlugin* plugin() const { return tessaly; }
    // A node of `uri` that the world keeps.
    const LilvNode* node(const std::string& uri);

private:
    Lv2World();
    ~Lv2World();
    LilvWorld* lilvWorld;
    const LilvPlugin* tessaly{nullptr};
    std::map<std::string, LilvNode*> nodes;
};

// URIDs handed out in order from 1, and every message logged through the log feature.
class Lv2Features {
public:
    Lv2Features();
    Lv2Features(const Lv2Features&) = delete;
    Lv2Features& operator=(const Lv2Features&) = delete;

    LV2_URID map(const char* uri);
    // Null-terminated feature lists: both features, or the log alone.
    const LV2_Feature* const* all() { return allFeatures.data(); }
    const LV2_Feature* const* logOnly() { return logFeatures.data(); }
    LV2_URID_Map* uridMap() { return &mapData; }

    std::vector<std::string> logged;

private:
    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map mapData;
    LV2_Log_Log logData;
    LV2_Feature mapFeature;
    LV2_Feature logFeature;
    std::array<const LV2_Feature*, 3> allFeatures;
    std::array<const LV2_Feature*, 2> logFeatures;
};

// One instance at a sample rate, activated, with every port connected to its own buffer. The
// control buffers start at the ports' defaults.
class HostedLv2Gate {
public:
    static constexpr std::size_t MaxCycle = 8192;
    static constexpr std::size_t SequenceBytes = 65536;

    explicit HostedLv2Gate(double sampleRate = 44100.0);
    ~HostedLv2Gate();
    HostedLv2Gate(const HostedLv2Gate&) = delete;
    HostedLv2Gate& operator=(const HostedLv2Gate&) = delete;

    LilvInstance* instance() const { return lilvInstance; }
    float& control(std::uint32_t parameter) { return controls[parameter]; }
    // Forges the cycle's sequence: `notes` at frames from the cycle's start, in the order given.
    void forge(const std::vector<Note>& notes);
    // Forges a sequence whose events `body` writes.
    void forgeWith(const std::function<void(LV2_Atom_Forge&)>& body);
    // Forges one note, or a MIDI event of any bytes, into an open sequence.
    void forgeNote(LV2_Atom_Forge& forge, const Note& note);
    void forgeMidi(LV2_Atom_Forge& forge, std::int64_t frame,
                   const std::vector<std::uint8_t>& bytes);
    // Connects audio port p (In L, In R, Out L, Out R) to the host's buffer number buffers[p],
    // 0 to 3; hosts that process in place or share a mono source hand several ports one buffer.
    // Each port starts on a buffer of its own.
    void connectAudio(const std::array<std::size_t, 4>& buffers);
    // The sequence buffer the input port reads, for writing odd sequences by hand.
    LV2_Atom_Sequence* sequence();
    // Runs one cycle of `frames` frames (at most MaxCycle) on the current sequence; the input
    // is taken from `input` at `start` (its right channel wins where both inputs share a buffer)
    // and the output written to `output` there.
    void runCycle(const Stereo& input, Stereo& output, std::size_t start, std::size_t frames);
    // Plays `input` through cycles of `cycle` frames; each note lands in the cycle of its frame.
    // `beforeCycle`, when given, is called with each cycle's number before it runs.
    Stereo play(const Stereo& input, const std::vector<Note>& notes, std::size_t cycle,
                const std::function<void(std::size_t)>& beforeCycle = {});

    Lv2Features features;

private:
    LilvInstance* lilvInstance{nullptr};
    std::array<float, 7> controls{};
    std::array<std::vector<float>, 4> audio;
    std::array<float*, 4> ports{}; // the buffer of each audio port
    std::vector<std::uint64_t> sequenceStorage;
};

// TESSALY.so at a sample rate, driven through its record.
class ReferenceGate {
public:
    explicit ReferenceGate(float sampleRate = 44100.0f);
    void setParameters(const std::array<float, 7>& normalised);
    // Renders `frames` frames of `input` at `start` into `output` in blocks of `block` frames.
    // Each block gets its notes (frames of the whole stream), note-offs first among those of one
    // frame; a block that would carry more notes than one event block takes ends at the note
    // that would not fit, and more of them on one frame go in blocks of no frames.
    void render(const Stereo& input, Stereo& output, std::size_t start, std::size_t frames,
                std::vector<Note> notes, std::size_t block);

    GateHost host;
};

// A whole stream through a fresh ReferenceGate with the given normalised parameter values.
Stereo referenceRender(const Stereo& input, const std::vector<Note>& notes, std::size_t block,
                       const std::array<float, 7>& parameters, float sampleRate = 44100.0f);
