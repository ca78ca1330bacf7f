#include "GateEngine.h"

#include "Conversions.h"
#include "GateParameter.h"

#include <algorithm>
#include <cstring>

namespace {

// Shortest and longest envelope phases, in seconds.
constexpr double AttackMinimumSeconds = 0.005;
constexpr double AttackMaximumSeconds = 0.5;
constexpr double HoldMinimumSeconds = 0.01;
constexpr double HoldRangeSeconds = 3.0;
constexpr double ReleaseMinimumSeconds = 0.005;
constexpr double ReleaseMaximumSeconds = 3.0;

std::int32_t samplesFor(float rate, double seconds) { return truncateToInt32(rate * seconds); }

// A ramp divides by its length, so its bounds stay at least one sample even for a rate of 0,
// below 0 or NaN, and the longest is never shorter than the shortest.
void rampBounds(float rate, double minimumSeconds, double maximumSeconds, std::int32_t& minimum,
                std::int32_t& maximum) {
    minimum = std::max(1, samplesFor(rate, minimumSeconds));
    maximum = std::max(minimum, samplesFor(rate, maximumSeconds));
}

// The length the parameters ask for, cut at the longest; no lower bound until a note-on.
std::int32_t scaledLength(std::int32_t maximum, float noteScale, float noteAmount, float amount) {
    double share = double(noteScale) * double(noteAmount) + double(amount);
    return std::min(maximum, truncateToInt32(double(maximum) * share));
}

std::int32_t clampLength(std::int32_t length, std::int32_t minimum, std::int32_t maximum) {
    return std::min(std::max(length, minimum), maximum);
}

// The ramp a note-on of the note byte at `index` starts: the length the parameters ask for, with
// the note number's share, kept between the shortest and the longest.
std::int32_t noteRampLength(std::size_t index, std::int32_t minimum, std::int32_t maximum,
                            float noteAmount, float amount) {
    const float noteScale = float(std::int8_t(index) * (1.0 / 127));
    return clampLength(scaledLength(maximum, noteScale, noteAmount, amount), minimum, maximum);
}

// How a computed sample reaches an output frame.
struct Overwrite {
    static void put(float& out, double in, double factor) { out = float(in * factor); }
    static void silence(float* out, std::int32_t frames) {
        std::memset(out, 0, std::size_t(frames) * sizeof(float));
    }
};

struct Accumulate {
    static void put(float& out, double in, double factor) {
        out = float(double(out) + in * factor);
    }
    static void silence(float*, std::int32_t) {}
};

// A host may hand an output the buffer of either input, or both inputs one buffer, so each
// frame's two input samples are read, widened to double, before its two output samples are
// written.

// Both channels at one gain.
template <class Store> void steady(const StereoSpan& span, std::int32_t frames, double gain) {
    const float* const inLeft = span.in[0];
    const float* const inRight = span.in[1];
    float* const outLeft = span.out[0];
    float* const outRight = span.out[1];
    for (std::int32_t i = 0; i < frames; ++i) {
        const double left = inLeft[i];
        const double right = inRight[i];
        Store::put(outLeft[i], left, gain);
        Store::put(outRight[i], right, gain);
    }
}

// Both channels along a linear ramp; the level moves after each frame. Returns the new level.
template <class Store>
double ramp(const StereoSpan& span, std::int32_t frames, double level, double step, double gain) {
    const float* const inLeft = span.in[0];
    const float* const inRight = span.in[1];
    float* const outLeft = span.out[0];
    float* const outRight = span.out[1];
    for (std::int32_t i = 0; i < frames; ++i) {
        const double factor = level * gain;
        const double left = inLeft[i];
        const double right = inRight[i];
        Store::put(outLeft[i], left, factor);
        Store::put(outRight[i], right, factor);
        level += step;
    }
    return level;
}

} // namespace

GateEngine::GateEngine() {
    updateAttackRamps();
    updateReleaseRamps();
    updateVelocityGains();
}

void GateEngine::changeSampleRate(float rate) {
    rampBounds(rate, AttackMinimumSeconds, AttackMaximumSeconds, attackMinimum, attackMaximum);
    rampBounds(rate, ReleaseMinimumSeconds, ReleaseMaximumSeconds, releaseMinimum, releaseMaximum);
    holdMinimum = samplesFor(rate, HoldMinimumSeconds);
    holdRange = samplesFor(rate, HoldRangeSeconds);
    updateHoldLength();
    updateAttackRamps();
    updateReleaseRamps();
}

void GateEngine::updateHoldLength() {
    holdLength = std::max(holdMinimum, truncateToInt32(double(holdRange) * double(holdAmount)));
}

void GateEngine::updateAttackRamps() {
    for (std::size_t i = 0; i < rampsByNote.size(); ++i)
        rampsByNote[i].attack =
            noteRampLength(i, attackMinimum, attackMaximum, noteToAttack, attackAmount);
}

void GateEngine::updateReleaseRamps() {
    for (std::size_t i = 0; i < rampsByNote.size(); ++i) {
        NoteRamps& ramps = rampsByNote[i];
        ramps.release =
            noteRampLength(i, releaseMinimum, releaseMaximum, noteToRelease, releaseAmount);
        ramps.releaseStep = 1.0 / ramps.release;
    }
}

// A negative velocity byte gives a gain above the unmodulated one, or below zero.
void GateEngine::updateVelocityGains() {
    for (std::size_t i = 0; i < gainByVelocity.size(); ++i)
        gainByVelocity[i] =
            (1.0 - double(velocityToLevel)) + double(velocityToLevel) * std::int8_t(i) / 127.0;
}

void GateEngine::applyParameter(std::int32_t index, float value) {
    switch (index) {
    case ParamAttack:
        attackAmount = value;
        updateAttackRamps();
        break;
    case ParamHold:
        holdAmount = value;
        updateHoldLength();
        break;
    case ParamRelease:
        releaseAmount = value;
        updateReleaseRamps();
        break;
    case ParamHoldMode: holdUntilNoteOff = value >= 0.5f; break;
    case ParamNoteToAttack:
        noteToAttack = value;
        updateAttackRamps();
        break;
    case ParamNoteToRelease:
        noteToRelease = value;
        updateReleaseRamps();
        break;
    case ParamVelocityToLevel:
        velocityToLevel = value;
        gain = (1.0 - double(value)) + double(value) * double(velocityScale);
        updateVelocityGains();
        break;
    default: break;
    }
}

// A note-off counts only in note-off hold mode and while the gate is open; it is not matched
// against the note that opened the gate.
void GateEngine::applyNote(const NoteEvent& entry) {
    if (entry.velocity == 0) {
        if (gateOpen && holdUntilNoteOff) noteOffPosition = 0;
        return;
    }
    noteOnPosition = 0;
    pendingNote = byteIndex(entry.note);
    velocityScale = float(entry.velocity * (1.0 / 127));
    gain = gainByVelocity[byteIndex(entry.velocity)];
}

void GateEngine::renderBlock(StereoSpan span, const NoteEvent* queue, std::int32_t count,
                             std::int32_t frames, bool accumulate) {
    if (accumulate)
        renderNotes<Accumulate>(span, queue, count, frames);
    else
        renderNotes<Overwrite>(span, queue, count, frames);
}

template <class Store>
void GateEngine::renderNotes(StereoSpan& span, const NoteEvent* queue, std::int32_t count,
                             std::int32_t frames) {
    // The level travels from span to span in a register; the member holds it between blocks.
    double now = level;
    std::int32_t previous = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t offset = std::clamp(queue[i].offset, previous, frames);
        now = renderSpan<Store>(span, offset - previous, now);
        applyNote(queue[i]);
        previous = offset;
    }
    if (frames > previous) now = renderSpan<Store>(span, frames - previous, now);
    level = now;
}

template <class Store>
double GateEngine::renderSpan(StereoSpan& span, std::int32_t frames, double now) {
    double step = attackStep;
    if (noteOnPosition >= 0) {
        now = startAttack(now);
        // The step reaches the ramp in a register, not through the member that keeps it for
        // the spans after: the division is on the level's path from sample to sample.
        step = attackStep = (1.0 - now) / attackCurrent;
    }
    if (noteOffPosition >= 0) startRelease(now);
    if (frames > 0) now = runPhases<Store>(span, frames, now, step);
    return now;
}

// From a closed gate the attack starts at silence; an open gate ramps on from where it stands.
double GateEngine::startAttack(double level) {
    noteOnPosition = -1;
    if (!gateOpen) level = 0.0;
    gateOpen = true;
    const NoteRamps& ramps = rampsByNote[pendingNote];
    attackCurrent = ramps.attack;
    attackCounter = attackCurrent;
    endlessHold = holdUntilNoteOff;
    holdCounter = endlessHold ? 0 : holdLength;
    releaseCurrent = ramps.release;
    releaseCounter = releaseCurrent;
    releaseStep = ramps.releaseStep;
    return level;
}

// The release runs from the present level to 0 over the length fixed at the note-on.
void GateEngine::startRelease(double level) {
    noteOffPosition = -1;
    releaseStep = level / releaseCurrent;
    attackCounter = 0;
    holdCounter = 0;
    endlessHold = false;
    releaseCounter = releaseCurrent;
}

// Attack, hold, release and silence in turn, each taking the frames it needs.
template <class Store>
double GateEngine::runPhases(StereoSpan& span, std::int32_t frames, double level, double step) {
    if (attackCounter > 0 && frames > 0) {
        std::int32_t count = std::min(attackCounter, frames);
        attackCounter -= frames;
        level = ramp<Store>(span, count, level, step, gain);
        span.advance(count);
        frames -= count;
    }
    if ((endlessHold || holdCounter > 0) && frames > 0) {
        level = 1.0;
        std::int32_t count = frames;
        if (!endlessHold) {
            count = std::min(holdCounter, frames);
            holdCounter -= frames;
        }
        steady<Store>(span, count, gain);
        span.advance(count);
        frames -= count;
    }
    if (releaseCounter > 0 && frames > 0) {
        std::int32_t count = std::min(releaseCounter, frames);
        level = ramp<Store>(span, count, level, -releaseStep, gain);
        span.advance(count);
        releaseCounter -= count;
        frames -= count;
        if (releaseCounter <= 0) gateOpen = false;
    }
    if (frames > 0 && !gateOpen) {
        Store::silence(span.out[0], frames);
        Store::silence(span.out[1], frames);
    }
    span.advance(frames);
    return level;
}
