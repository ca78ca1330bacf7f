#pragma once

// One instance of the gate in an LV2 host. Each cycle takes the control ports into the gate's
// parameters (only those that changed), then renders the cycle in spans: every MIDI event of the
// atom input acts on its own frame, note-offs before the other events of that frame, and a
// cycle carrying more notes than one processing call takes, or more frames than one call's
// count holds, is cut into several calls, so no note and no frame is lost. The rendering is the
// plug-in library's own: notes go straight into the queue its event intake fills, and the same
// overwriting processing call renders them, so a cycle gives the samples the library gives a host
// that sends the same notes. The host may hand several audio ports one buffer (an output in place
// on any input, one input buffer for both channels): the gate reads each frame's input before it
// writes that frame's output.
//
// An event timed before an earlier one acts with it, one timed before the cycle at its first
// frame, and one timed at or past the cycle's end after its last frame, that is at the next
// cycle's first. Only complete note-on and note-off messages play: events of another type,
// other MIDI messages, note messages cut short, made longer or without their status byte, and
// sequences in beat time (which a cycle cannot place on frames) are ignored. A control port
// holding an infinity or a NaN leaves its parameter at the last finite value it took; the host's
// log hears of it once for each port. While an audio port is unconnected the gate stands still:
// the connected outputs are silent and the cycle's notes are dropped.

#include "ControlPort.h"
#include "GatePlugin.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <optional>

class Lv2Gate {
public:
    // Null for a sample rate no float can hold or one that rounds to a float of 0, the only
    // things that cannot work; the host's log, when it offers one, or else standard error, is
    // told why. Without the host's URID map no MIDI event can be recognised: the instance runs,
    // its gate closed, and the log is told.
    static Lv2Gate* create(double sampleRate, const LV2_Feature* const* features);

    void connectPort(std::uint32_t port, void* data);
    // Starts from a closed gate, as a fresh instance does; the ports keep their values.
    void activate();
    // Renders every one of the `sampleCount` frames, however many.
    void run(std::uint32_t sampleCount);

private:
    struct Uris { // all 0 without the host's map
        LV2_URID midiEvent;
        LV2_URID sequence;
        LV2_URID beatTime;
    };

    Lv2Gate(float rate, const Uris& uris, const LV2_Log_Logger& logger);
    void takeControls();
    // Tells the log, the first time only, that a port's value is no finite number.
    void reportNonFinite(std::int32_t index, float value);
    bool audioConnected() const;
    void silenceOutputs(std::uint32_t frames);
    void takeSequence(std::uint32_t frames);
    using NoteMessage = std::uint8_t[3];
    // What the notes of one frame leave the gate doing: its last note-on, or else its first
    // note-off, or nothing.
    struct FrameNote {
        enum Kind { None, Off, On } kind{None};
        NoteMessage message{};
    };
    // Folds the event into its frame's note when it is a complete note-on or note-off.
    void takeNote(const LV2_Atom_Event& event, FrameNote& note) const;
    // Queues the frame's note, first rendering up to `frame` when the queue is full.
    void queueNote(std::uint32_t frame, const FrameNote& note);
    // Renders the cycle from where the last span ended up to `frame`, with the queued notes.
    void renderTo(std::uint32_t frame);

    float sampleRate;
    Uris uris;
    LV2_Log_Logger logger;
    std::optional<GatePlugin> plugin;
    std::uint32_t renderedTo{0}; // frames of the cycle rendered so far

    // --- ports, null until the host connects them ---
    std::array<float*, 2> inputs{};
    std::array<float*, 2> outputs{};
    const LV2_Atom_Sequence* sequence{nullptr};
    std::array<const float*, ParamCount> controls{};
    // The bits of the last port values taken; NotTaken matches no float's.
    static constexpr std::uint64_t NotTaken = ~std::uint64_t(0);
    std::array<std::uint64_t, ParamCount> applied{};
    std::array<bool, ParamCount> toldNonFinite{}; // by port, for the instance's life
};
