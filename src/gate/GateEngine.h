#pragma once

// The gate's envelope: a note-on ramps the level linearly from where it stands up to 1.0, the
// level holds for a fixed time or until a note-off, and a linear release takes it back to 0.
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

#include <cstdint>

class GateEngine {
public:
    // Recomputes the rate-bound minimums and maximums and the ramp lengths; running counters and
    // the fixed hold length keep their sample counts.
    void changeSampleRate(float rate);
    // Takes the value of parameter `index` (0 to 6) into the engine.
    void applyParameter(std::int32_t index, float value);
    // Applies a queued note at the start of the next rendered span.
    void applyNote(const NoteEvent& entry);
    // Renders `frames` frames at the span and moves the span past them.
    void renderSpan(StereoSpan& span, std::int32_t frames);
    void setAccumulate(bool on) { accumulate = on; }

private:
    void updateAttackLength();
    void updateReleaseLength();
    void startAttack();
    void startRelease();
    void runEnvelope(StereoSpan& span, std::int32_t frames);
    template <class Store> void runPhases(StereoSpan& span, std::int32_t frames);

    // --- envelope ---
    double level{0.0};               // 0.0 closed to 1.0 full
    double gain{1.0};                // from the velocity of the last note-on
    double attackStep{0.0};          // level per sample
    double releaseStep{1.0 / 10000}; // level per sample

    // --- note and parameter copies ---
    float noteScale{0.0f};     // note number of the last applied entry / 127
    float velocityScale{0.5f}; // velocity of the last note-on / 127
    float attackAmount{0.001f};
    float noteToAttack{0.0f};
    float releaseAmount{0.5f};
    float noteToRelease{0.0f};
    float velocityToLevel{0.0f};

    // --- pending notes: 0 = at the first frame of the next span, -1 = none ---
    std::int32_t noteOnPosition{-1};
    std::int32_t noteOffPosition{-1};

    // --- lengths and counters, samples; a counter at 0 or below has run out, so the gate starts
    // idle and silent until the first note-on ---
    std::int32_t attackLength{200}; // for the next note-on
    std::int32_t attackCounter{0};
    std::int32_t releaseLength{10000}; // for the next note-on
    std::int32_t releaseCounter{0};
    std::int32_t holdLength{200}; // for the next note-on in fixed hold mode
    std::int32_t holdCounter{0};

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

    // --- modes ---
    bool gateOpen{false}; // from a note-on until its release has run out
    bool holdUntilNoteOff{true};
    bool accumulate{false}; // adding into the outputs rather than overwriting them
};
