#pragma once

// The gate's envelope: a note-on ramps the level linearly from where it stands up to 1.0, the
// level holds for a fixed time or until a note-off, however long that takes, and a linear
// release takes it back to 0.
// The note number can lengthen both ramps and the velocity can lower the gain. Rendering happens
// in spans between queued notes; a note applied between two spans takes effect at the first
// frame of the next one.
//
// Numerics are fixed so every build computes the same samples: the level lives in double, each
// sample is float(double(in) * (level * gain)) (accumulating adds it to double(out) before
// rounding), and the level advances after each frame. A length that a step is divided by is
// always at least one sample, whatever sample rate the host announces.

#include "NoteEvent.h"
#include "StereoSpan.h"

#include <array>
#include <cstdint>

class GateEngine {
public:
    GateEngine();
    // Recomputes the rate-bound minimums and maximums and every length taken from them, the
    // fixed hold included; a running envelope keeps its counters.
    void changeSampleRate(float rate);
    // Takes the value of parameter `index` (0 to 6) into the engine.
    void applyParameter(std::int32_t index, float value);
    // Renders a block of `frames` frames in spans cut at the queued notes' offsets, each note
    // taking effect at the first frame after its offset's span. An offset past the block's end
    // takes effect after its last frame, so the next block starts in that state; an offset below
    // the one before it takes effect where the previous one did. Accumulating adds into the
    // outputs rather than overwriting them.
    void renderBlock(StereoSpan span, const NoteEvent* queue, std::int32_t count,
                     std::int32_t frames, bool accumulate);

private:
    // The ramp lengths a note-on of each note number starts, and the release's full step.
    struct NoteRamps {
        std::int32_t attack;  // samples
        std::int32_t release; // samples
        double releaseStep;   // level per sample, from full level
    };

    // Note numbers and velocities are MIDI data bytes read as signed: -128 to 127. A table
    // holds them at the index of their byte.
    static std::size_t byteIndex(std::int16_t value) { return std::uint8_t(value); }
    void updateAttackRamps();
    void updateReleaseRamps();
    void updateVelocityGains();
    void updateHoldLength();
    // Applies a queued note at the start of the next rendered span.
    void applyNote(const NoteEvent& entry);
    // Takes the level where the span starts and returns where the attack starts from.
    double startAttack(double level);
    void startRelease(double level);
    template <class Store>
    void renderNotes(StereoSpan& span, const NoteEvent* queue, std::int32_t count,
                     std::int32_t frames);
    // Renders `frames` frames at the span and moves the span past them.
    // Each takes the level where the span starts and returns it where it ends.
    template <class Store> double renderSpan(StereoSpan& span, std::int32_t frames, double level);
    template <class Store>
    double runPhases(StereoSpan& span, std::int32_t frames, double level, double step);

    // --- envelope ---
    double level{0.0};               // 0.0 closed to 1.0 full
    double gain{1.0};                // from the velocity of the last note-on
    double attackStep{0.0};          // level per sample
    double releaseStep{1.0 / 10000}; // level per sample

    // --- note and parameter copies ---
    float velocityScale{0.5f}; // velocity of the last note-on / 127
    float attackAmount{0.001f};
    float holdAmount{0.5f};
    float noteToAttack{0.0f};
    float releaseAmount{0.5f};
    float noteToRelease{0.0f};
    float velocityToLevel{0.0f};

    // --- pending notes: 0 = at the first frame of the next span, -1 = none ---
    std::int32_t noteOnPosition{-1};
    std::int32_t noteOffPosition{-1};

    // --- lengths and counters, samples; a counter at 0 or below has run out, so the gate starts
    // idle and silent until the first note-on ---
    std::int32_t attackCounter{0};
    std::int32_t releaseCounter{0};
    std::int32_t holdLength{200}; // for the next note-on in fixed hold mode
    std::int32_t holdCounter{0};  // a fixed hold's; unused by an endless one

    // --- bounds from the sample rate, samples ---
    std::int32_t attackMinimum{1};
    std::int32_t attackMaximum{1};
    std::int32_t holdMinimum{0};
    std::int32_t holdRange{0}; // fixed hold at parameter value 1.0
    std::int32_t releaseMinimum{1};
    std::int32_t releaseMaximum{1};

    // --- lengths fixed at the last note-on, samples ---
    std::int32_t attackCurrent{1};
    std::int32_t releaseCurrent{1};

    // --- what a note-on costs is looked up here, kept up to date with the parameters and the
    // rate, so a note event does no length arithmetic and no division but the attack step's ---
    std::size_t pendingNote{0};               // byte of the note-on waiting to start
    std::array<NoteRamps, 256> rampsByNote{}; // by note byte
    std::array<double, 256> gainByVelocity{}; // by velocity byte, for Velocity To VCA

    // --- modes ---
    bool gateOpen{false}; // from a note-on until its release has run out
    bool holdUntilNoteOff{true};
    bool endlessHold{false}; // the running hold lasts until a note-off or a note-on ends it
};
