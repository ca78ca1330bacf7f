// The gate's envelope and sample numerics, driven through event blocks and both processing entry
// points. Over an input of 1.0 at gain 1.0 the output is the envelope itself, so phase lengths
// can be read off it (measureEnvelope).

#include "GateHost.h"
#include "Opcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>

namespace {

std::vector<float> envelope(GateHost& gate, const std::vector<MidiEventRecord>& events,
                            std::size_t frames, std::size_t blockSize = 4096) {
    return gate.play(Stereo(frames, 1.0f), events, blockSize).left;
}

std::ptrdiff_t firstFullFrom(const std::vector<float>& left, std::size_t from) {
    return std::find(left.begin() + std::ptrdiff_t(from), left.end(), 1.0f) - left.begin();
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first frame where the two signals differ in any bit, or -1.
std::ptrdiff_t firstDifference(const Stereo& a, const Stereo& b) {
    for (std::size_t i = 0; i < a.frames(); ++i)
        if (!sameBits(a.left[i], b.left[i]) || !sameBits(a.right[i], b.right[i]))
            return std::ptrdiff_t(i);
    return -1;
}

std::int64_t total(const EnvelopeLengths& lengths) {
    return lengths.attack + lengths.hold + lengths.release;
}

// The samples a note-on at frame 0 must give, written out from the gate's numerics: the factor
// level x gain is formed in double, the level moves after each frame, and each sample is rounded
// to float once. Accumulating adds to double(out) before that rounding.
Stereo referenceNote(const Stereo& in, Stereo out, bool accumulate, double gain, int attack,
                     int hold, int release) {
    std::size_t frame = 0;
    auto put = [&](double factor) {
        for (auto [source, target] : {std::pair{&in.left, &out.left}, {&in.right, &out.right}}) {
            double product = double((*source)[frame]) * factor;
            float& sample = (*target)[frame];
            sample = accumulate ? float(double(sample) + product) : float(product);
        }
        ++frame;
    };
    double level = 0.0;
    for (int i = 0; i < attack; ++i, level += 1.0 / attack)
        put(level * gain);
    for (int i = 0; i < hold; ++i)
        put(gain);
    level = 1.0;
    for (int i = 0; i < release; ++i, level -= 1.0 / release)
        put(level * gain);
    for (; frame < out.frames() && !accumulate; ++frame)
        out.left[frame] = out.right[frame] = 0.0f;
    return out;
}

} // namespace

// Before any note the gate is closed: overwriting writes silence, accumulating adds nothing.
TEST(GateEngine, StaysSilentUntilTheFirstNoteOn) {
    GateHost gate;
    Stereo in = noise(20000), overwritten(20000, 7.0f), accumulated(20000, 7.0f);
    gate.process(in, overwritten);
    gate.process(in, accumulated, true);
    EXPECT_EQ(overwritten.left, std::vector<float>(20000, 0.0f));
    EXPECT_EQ(overwritten.right, std::vector<float>(20000, 0.0f));
    EXPECT_EQ(accumulated.left, std::vector<float>(20000, 7.0f));
    EXPECT_EQ(accumulated.right, std::vector<float>(20000, 7.0f));
}

// Lengths in samples: the attack is trunc(0.5 s x rate x (Attack + NoteToAttack x note/127)),
// between 5 ms and 500 ms; the fixed hold trunc(3 s x rate x Hold), at least 10 ms; the release
// trunc(3 s x rate x (Release + NoteToRelease x note/127)), between 5 ms and 3 s.
TEST(GateEngine, PhaseLengthsFollowParametersNoteAndRate) {
    struct Row {
        float rate;
        float attack, hold, release, noteToAttack, noteToRelease;
        std::uint8_t note;
        EnvelopeLengths lengths;
    };
    const Row rows[] = {
        {44100, 0.001f, 0.5f, 0.5f, 0, 0, 60, {220, 66150, 66150}}, // attack raised to 5 ms
        {48000, 0.001f, 0.5f, 0.5f, 0, 0, 60, {240, 72000, 72000}},
        {44100, 0.1f, 0.0f, 0.0f, 0, 0, 60, {2205, 441, 220}},
        {44100, 0.5f, 0.1f, 0.25f, 1.0f, 0.5f, 127, {22050, 13230, 99225}}, // attack cut to 500 ms
        {48000, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f, 64, {6047, 144000, 72566}},
        // Note bytes of 0x80 and above read as signed bytes and shorten the ramps: 0xC0 is -64,
        // 0x80 is -128 (which takes the attack below zero, so it is raised to 5 ms).
        {44100, 0.5f, 0.1f, 0.5f, 0.25f, 0.25f, 0xC0, {8247, 13230, 49482}},
        {44100, 0.001f, 0.1f, 0.5f, 1.0f, 0.25f, 0x80, {220, 13230, 32814}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz, note " << int(row.note));
        GateHost gate;
        gate.dispatch(OpSetSampleRate, 0, 0, nullptr, row.rate);
        const float values[] = {row.attack, row.hold,         row.release,
                                0.0f,       row.noteToAttack, row.noteToRelease};
        for (std::int32_t index = 0; index < 6; ++index)
            gate.setParameter(index, values[index]);
        auto left =
            envelope(gate, {noteOn(0, 127, row.note)}, std::size_t(total(row.lengths) + 100));
        EXPECT_EQ(measureEnvelope(left), row.lengths);
    }
}

TEST(GateEngine, RampsAreLinear) {
    GateHost gate;
    auto left = envelope(gate, {noteOn(0)}, 133000);
    for (int k = 0; k < 220; k += 7)
        EXPECT_NEAR(left[std::size_t(k)], k / 220.0, 1e-6) << "attack frame " << k;
    for (int k = 0; k < 66150; k += 997)
        EXPECT_NEAR(left[std::size_t(220 + 66150 + k)], 1.0 - k / 66150.0, 1e-6)
            << "release frame " << k;
}

// The same samples in every build: checked bit for bit against the numerics written out, in
// blocks that cut every phase, overwriting and accumulating onto earlier contents.
TEST(GateEngine, SamplesFollowTheDoublePrecisionNumericsExactly) {
    const int attack = 551, hold = 441, release = 264; // Attack 0.025, Hold 0, Release 0.002
    const double gain = (1.0 - double(0.6f)) + double(0.6f) * 100 / 127.0;
    Stereo in = noise(2000), earlier = noise(4000);
    earlier.left.erase(earlier.left.begin(), earlier.left.begin() + 2000);
    earlier.right.erase(earlier.right.begin(), earlier.right.begin() + 2000);
    for (bool accumulate : {false, true}) {
        SCOPED_TRACE(accumulate ? "accumulating" : "overwriting");
        GateHost gate;
        gate.setParameter(0, 0.025f);
        gate.setParameter(1, 0.0f);
        gate.setParameter(2, 0.002f);
        gate.setParameter(6, 0.6f);
        Stereo out = gate.play(in, {noteOn(0, 100)}, 100, accumulate, earlier);
        Stereo expected = referenceNote(in, earlier, accumulate, gain, attack, hold, release);
        EXPECT_EQ(firstDifference(out, expected), -1);
    }
}

// Accumulating onto silence gives what overwriting gives, and the block size changes nothing.
TEST(GateEngine, BlockSizeAndModeDoNotChangeTheResult) {
    const std::vector<MidiEventRecord> events = {
        noteOn(0, 100, 40),    noteOff(700),   noteOff(701),      noteOn(1500, 60, 100),
        noteOn(1500, 90, 70),  noteOff(3000),  noteOn(3001, 127), noteOn(3001, 0),
        noteOn(5120, 20, 127), noteOff(11999),
    };
    auto render = [&](std::size_t blockSize, bool accumulate) {
        GateHost gate;
        gate.setParameter(0, 0.02f);
        gate.setParameter(2, 0.05f);
        gate.setParameter(3, 1.0f);
        gate.setParameter(4, 0.3f);
        gate.setParameter(6, 0.5f);
        return gate.play(noise(12000), events, blockSize, accumulate);
    };
    Stereo whole = render(12000, false);
    EXPECT_NE(std::count(whole.left.begin(), whole.left.end(), 0.0f), 12000);
    for (std::size_t blockSize : {1, 7, 64, 333, 512}) {
        SCOPED_TRACE(blockSize);
        EXPECT_EQ(firstDifference(render(blockSize, false), whole), -1);
        Stereo accumulated = render(blockSize, true);
        EXPECT_EQ(accumulated.left, whole.left);
        EXPECT_EQ(accumulated.right, whole.right);
    }
}

TEST(GateEngine, NoteOffModeHoldsUntilTheNoteOff) {
    GateHost gate;
    gate.setParameter(3, 1.0f);
    auto left = envelope(gate, {noteOn(0), noteOff(200300)}, 200300 + 66150 + 100);
    EXPECT_EQ(measureEnvelope(left), (EnvelopeLengths{220, 200080, 66150}));
    EXPECT_EQ(left[200301], float(1.0 - 1.0 / 66150));
}

// A note-off during the attack starts the release at once, and one during the release starts it
// again: each time from the present level down to 0 over the whole release length.
TEST(GateEngine, NoteOffsRestartTheReleaseFromThePresentLevel) {
    const int attack = 2205, release = 13230; // Attack 0.1, Release 0.1
    const int firstOff = 1000, secondOff = firstOff + release / 2;
    GateHost gate;
    gate.setParameter(0, 0.1f);
    gate.setParameter(2, 0.1f);
    gate.setParameter(3, 1.0f);
    auto left = envelope(gate, {noteOn(0), noteOff(firstOff), noteOff(secondOff)},
                         secondOff + release + 100);
    EXPECT_EQ(std::count(left.begin(), left.end(), 1.0f), 0) << "the attack never reached a hold";
    struct Release {
        int start;
        double from;
        std::vector<int> frames; // counted from the start
    };
    const double reached = double(firstOff) / attack;
    const Release releases[] = {{firstOff, reached, {0, 1, release / 4, release / 2 - 1}},
                                {secondOff, reached / 2, {0, 1, release / 2, release - 1}}};
    for (const Release& r : releases) {
        for (int k : r.frames)
            EXPECT_NEAR(left[std::size_t(r.start + k)], r.from * (1.0 - double(k) / release), 1e-6)
                << "frame " << k << " of the release from frame " << r.start;
    }
    EXPECT_EQ(left[std::size_t(secondOff + release)], 0.0f);
}

// The hold until the note-off lasts until the note-off however long it is in coming: a note
// held for more than a billion frames (over a second at 1 GHz, where the attack alone takes
// 5,000,000) is still at full level, and the note-off then starts the release. Blocks reuse one
// small buffer, so the run costs only the frames' arithmetic.
TEST(GateEngine, HoldUntilTheNoteOffHasNoLimit) {
    constexpr std::size_t Block = std::size_t(1) << 16;
    constexpr std::int64_t Held = 1'006'000'000;
    GateHost gate;
    gate.dispatch(OpSetSampleRate, 0, 0, nullptr, 1e9f);
    gate.setParameter(3, 1.0f);
    const Stereo in(Block, 1.0f);
    Stereo out(Block);
    gate.sendEvents({noteOn(0)});
    for (std::int64_t rendered = 0; rendered < Held; rendered += std::int64_t(Block))
        gate.process(in, out);
    EXPECT_EQ(std::count(out.left.begin(), out.left.end(), 1.0f), std::ptrdiff_t(Block));
    EXPECT_EQ(std::count(out.right.begin(), out.right.end(), 1.0f), std::ptrdiff_t(Block));
    gate.sendEvents({noteOff(0)});
    gate.process(in, out);
    EXPECT_EQ(out.left[0], 1.0f);
    EXPECT_LT(out.left[Block - 1], 1.0f);
}

// Hold Mode 0.5 is the lowest value that holds until the note-off; the float just below it
// holds for the fixed time and ignores the note-off.
TEST(GateEngine, HoldUntilTheNoteOffStartsAtExactlyOneHalf) {
    struct Row {
        float holdMode;
        bool untilNoteOff;
    };
    const Row rows[] = {{0.5f, true}, {std::nextafter(0.5f, 0.0f), false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::setprecision(9) << row.holdMode);
        GateHost gate;
        gate.setParameter(3, row.holdMode);
        auto left = envelope(gate, {noteOn(0), noteOff(1000)}, 2000);
        EXPECT_EQ(left[1000], 1.0f);
        EXPECT_EQ(left[1001] < 1.0f, row.untilNoteOff);
        EXPECT_EQ(left[1999] == 1.0f, !row.untilNoteOff);
    }
}

TEST(GateEngine, FixedHoldIgnoresNoteOffs) {
    GateHost gate;
    auto left = envelope(gate, {noteOn(0), noteOff(10), noteOff(5000)}, 133000);
    EXPECT_EQ(measureEnvelope(left), (EnvelopeLengths{220, 66150, 66150}));
}

// Switching to fixed hold keeps the open-ended hold already loaded; note-offs then count no more.
TEST(GateEngine, HoldModeChangeKeepsTheRunningHold) {
    GateHost gate;
    gate.setParameter(3, 1.0f);
    envelope(gate, {noteOn(0)}, 1000);
    gate.setParameter(3, 0.0f);
    auto left = envelope(gate, {noteOff(0)}, 200000);
    EXPECT_EQ(std::count(left.begin(), left.end(), 1.0f), 200000);
}

TEST(GateEngine, NotesAtBlockEdgesStartWhereTheyAre) {
    for (std::size_t frame : {std::size_t(0), std::size_t(511), std::size_t(512)}) {
        SCOPED_TRACE(frame);
        GateHost gate;
        gate.setParameter(3, 1.0f);
        auto left = envelope(gate, {noteOff(0), noteOn(std::int32_t(frame))}, 2048, 512);
        EXPECT_EQ(std::count(left.begin(), left.begin() + std::ptrdiff_t(frame) + 1, 0.0f),
                  std::ptrdiff_t(frame) + 1);
        EXPECT_EQ(left[frame + 1], float(1 / 220.0));
        EXPECT_EQ(firstFullFrom(left, 0), std::ptrdiff_t(frame) + 220);
    }
}

// A note-on while the gate is open ramps up from the present level; nothing drops to zero.
TEST(GateEngine, NoteOnDuringReleaseRestartsTheAttackFromThePresentLevel) {
    GateHost gate;
    gate.setParameter(1, 0.0f); // hold 441
    auto left = envelope(gate, {noteOn(0), noteOn(1661)}, 3000);
    EXPECT_NEAR(left[1660], 1.0 - 999 / 66150.0, 1e-6);
    EXPECT_NEAR(left[1661], 1.0 - 1000 / 66150.0, 1e-6);
    EXPECT_GT(left[1662], left[1661]);
    EXPECT_EQ(firstFullFrom(left, 1661), 1661 + 220);
}

TEST(GateEngine, NoteOffAndNoteOnInOneBlockActAtTheirOffsets) {
    GateHost gate;
    gate.setParameter(3, 1.0f);
    auto left = envelope(gate, {noteOn(0), noteOff(1024 + 100), noteOn(1024 + 300)}, 4096, 1024);
    EXPECT_EQ(left[1123], 1.0f);
    EXPECT_EQ(left[1124], 1.0f);
    EXPECT_LT(left[1125], 1.0f);
    EXPECT_NEAR(left[1324], 1.0 - 200 / 66150.0, 1e-6);
    EXPECT_GT(left[1325], left[1324]);
    EXPECT_EQ(firstFullFrom(left, 1125), 1324 + 220);
}

TEST(GateEngine, NoteOnAtEachBlockStartRestartsTheAttack) {
    GateHost gate;
    auto left = envelope(gate, {noteOn(0), noteOn(100)}, 1000, 100);
    EXPECT_EQ(firstFullFrom(left, 0), 320);
}

// Velocity To VCA v and velocity n give the gain (1 - v) + v x n / 127.
TEST(GateEngine, VelocityLowersTheGainByVelocityToVca) {
    struct Row {
        float velocityToVca;
        std::uint8_t velocity;
        double gain;
    };
    const Row rows[] = {{1.0f, 64, 64 / 127.0},
                        {0.0f, 1, 1.0},
                        {0.0f, 127, 1.0},
                        {0.5f, 127, 1.0},
                        {0.25f, 32, 0.75 + 8 / 127.0},
                        // A velocity byte of 0x80 and above reads as a signed byte: 0x90 is -112,
                        // so the gain turns negative and the output comes out inverted.
                        {1.0f, 0x90, -112 / 127.0},
                        {0.5f, 0xFF, 0.5 - 0.5 / 127.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.velocityToVca << " at " << int(row.velocity));
        GateHost gate;
        gate.setParameter(6, row.velocityToVca);
        auto left = gate.play(Stereo(1000, 0.8f), {noteOn(0, row.velocity)}, 1000).left;
        EXPECT_EQ(left[500], float(double(0.8f) * row.gain));
    }
}

// A new Velocity To VCA acts at once, on the velocity of the last note-on kept as a float; a
// velocity byte of 0x80 and above is kept as the signed byte it reads as.
TEST(GateEngine, VelocityToVcaActsOnTheRunningHold) {
    const std::pair<std::uint8_t, int> velocities[] = {{64, 64}, {0x90, -112}};
    for (const auto& [byte, velocity] : velocities) {
        SCOPED_TRACE(int(byte));
        GateHost gate;
        gate.play(Stereo(1000, 0.8f), {noteOn(0, byte)}, 1000);
        gate.setParameter(6, 1.0f);
        auto left = gate.play(Stereo(10, 0.8f), {}, 10).left;
        EXPECT_EQ(left[0], float(double(0.8f) * double(float(velocity * (1.0 / 127)))));
    }
}

// A program switch puts the new program's values into the engine: the next note follows program
// 1's Attack, Hold, Release and Velocity To VCA sample for sample, although the engine held
// program 0's values just before the switch.
TEST(GateEngine, ProgramSwitchPlaysTheNewProgramsValues) {
    const int attack = 551, hold = 441, release = 264; // Attack 0.025, Hold 0, Release 0.002
    const double gain = (1.0 - double(0.6f)) + double(0.6f) * 100 / 127.0;
    GateHost gate;
    gate.dispatch(OpSetProgram, 0, 1);
    gate.setParameter(0, 0.025f);
    gate.setParameter(1, 0.0f);
    gate.setParameter(2, 0.002f);
    gate.setParameter(6, 0.6f);
    gate.dispatch(OpSetProgram, 0, 0);
    for (std::int32_t index = 0; index < 7; ++index) // program 0's own values, set by the host
        gate.setParameter(index, gate.parameter(index));
    gate.dispatch(OpSetProgram, 0, 1);
    Stereo in = noise(2000);
    Stereo out = gate.play(in, {noteOn(0, 100)}, 512);
    Stereo expected = referenceNote(in, Stereo(2000), false, gain, attack, hold, release);
    EXPECT_EQ(firstDifference(out, expected), -1);
}

// However the host gives the rate, every length follows it, the fixed hold included: the value
// texts promise seconds (Attack 1.0 is 0.5 s, Hold and Release 0.5 are 1.5 s each).
TEST(GateEngine, EveryLengthFollowsTheRateHoweverItIsGiven) {
    struct Row {
        std::int32_t opcode;
        float rate;
        EnvelopeLengths lengths;
    };
    const Row rows[] = {
        {10, 48000.0f, {24000, 72000, 72000}}, // OpSetSampleRate
        {43, 48000.0f, {24000, 72000, 72000}}, // OpSetBlockAndRate
        {10, 8000.0f, {4000, 12000, 12000}},
        {43, 96000.0f, {48000, 144000, 144000}},
    };
    for (const Row& row : rows) {
        GateHost gate;
        gate.setParameter(0, 1.0f);
        gate.dispatch(row.opcode, 0, 512, nullptr, row.rate);
        auto left = envelope(gate, {noteOn(0)}, std::size_t(total(row.lengths) + 100));
        EXPECT_EQ(measureEnvelope(left), row.lengths)
            << "opcode " << row.opcode << " at " << row.rate;
    }
}

// A rate change in the middle of a note leaves its running counters alone; the next note-on
// takes the lengths of the new rate.
TEST(GateEngine, ARunningEnvelopeKeepsItsLengthsAcrossARateChange) {
    GateHost gate;
    gate.setParameter(3, 0.0f); // fixed hold
    auto first = envelope(gate, {noteOn(0)}, 10000);
    gate.dispatch(10, 0, 0, nullptr, 48000.0f);
    auto rest = envelope(gate, {}, 220 + 66150 + 66150 + 100 - 10000);
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(measureEnvelope(first), (EnvelopeLengths{220, 66150, 66150}));

    auto next = envelope(gate, {noteOn(0)}, 240 + 72000 + 72000 + 100);
    EXPECT_EQ(measureEnvelope(next), (EnvelopeLengths{240, 72000, 72000}));
}

// Lengths from values far outside 0..1 saturate: huge or infinite gives the longest, NaN gives 0
// before the shortest applies.
TEST(GateEngine, ExtremeParameterValuesGiveBoundedLengths) {
    const float infinity = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Row {
        std::int32_t index;
        float value;
        EnvelopeLengths lengths;
    };
    const Row rows[] = {
        {0, infinity, {22050, 66150, 66150}}, {0, -infinity, {220, 66150, 66150}},
        {0, nan, {220, 66150, 66150}},        {2, 1e30f, {220, 66150, 132300}},
        {2, nan, {220, 66150, 220}},          {1, nan, {220, 441, 66150}},
        {1, -1.0f, {220, 441, 66150}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.index << " at " << row.value);
        GateHost gate;
        gate.setParameter(row.index, row.value);
        auto left = envelope(gate, {noteOn(0)}, std::size_t(total(row.lengths) + 100));
        EXPECT_EQ(measureEnvelope(left), row.lengths);
    }
    GateHost gate;
    gate.setParameter(1, 1e30f);
    auto left = envelope(gate, {noteOn(0)}, 300000);
    EXPECT_EQ(std::count(left.begin() + 220, left.end(), 1.0f), 300000 - 220) << "longest hold";
}

// A rate of 0, below 0 or NaN leaves one-sample ramps and no hold; an infinite rate very long
// ones. The output stays finite either way, whichever opcode brings the rate.
TEST(GateEngine, UnusableSampleRatesKeepRampsAtOneSampleOrMore) {
    const float infinity = std::numeric_limits<float>::infinity();
    for (std::int32_t opcode : {OpSetSampleRate, OpSetBlockAndRate})
        for (float rate : {0.0f, -44100.0f, std::nanf(""), -infinity, infinity}) {
            SCOPED_TRACE(rate);
            GateHost gate;
            gate.dispatch(opcode, 0, 1024, nullptr, rate);
            auto left = envelope(gate, {noteOn(0)}, 3000);
            EXPECT_TRUE(std::all_of(left.begin(), left.end(),
                                    [](float s) { return std::isfinite(s) && s >= 0 && s <= 1; }));
            if (rate == infinity) continue;
            std::vector<float> expected(3000, 0.0f);
            expected[1] = 1.0f;
            EXPECT_EQ(left, expected);
        }
}

// A note past the call's frames acts after its last frame; nothing is written past the buffers.
TEST(GateEngine, NotesPastTheCallStartTheNextOne) {
    for (std::int32_t offset : {256, 700}) {
        SCOPED_TRACE(offset);
        GateHost gate;
        gate.sendEvents({noteOn(offset)});
        std::vector<float> in(256 + 16, 1.0f), left(256 + 16, 5.0f), right(256 + 16, 5.0f);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        gate.host.processOverwriting(inputs, outputs, 256);
        EXPECT_EQ(std::count(left.begin(), left.begin() + 256, 0.0f), 256);
        EXPECT_EQ(std::count(left.begin() + 256, left.end(), 5.0f), 16);
        EXPECT_EQ(std::count(right.begin() + 256, right.end(), 5.0f), 16);
        auto next = gate.play(Stereo(4, 1.0f), {}, 4).left;
        EXPECT_EQ(next,
                  (std::vector<float>{0.0f, float(1 / 220.0), float(2 / 220.0), float(3 / 220.0)}));
    }
}

// A note whose offset lies below the one before it acts where that one did.
TEST(GateEngine, DecreasingOffsetsActAtThePreviousOffset) {
    auto render = [](std::vector<MidiEventRecord> events) {
        GateHost gate;
        gate.setParameter(6, 1.0f);
        gate.sendEvents(std::move(events));
        Stereo out(1024);
        gate.process(noise(1024), out);
        return out;
    };
    Stereo both = render({noteOn(300, 127), noteOn(100, 64)});
    EXPECT_EQ(firstDifference(both, render({noteOn(300, 64)})), -1);
    EXPECT_EQ(std::count(both.left.begin(), both.left.begin() + 301, 0.0f), 301);
}

TEST(GateEngine, ZeroFramesStillApplyTheQueuedNotes) {
    GateHost gate;
    gate.sendEvents({noteOn(0)});
    float in = 1.0f, out = 5.0f;
    float* inputs[2] = {&in, &in};
    float* outputs[2] = {&out, &out};
    gate.host.processOverwriting(inputs, outputs, 0);
    EXPECT_EQ(out, 5.0f);
    auto next = gate.play(Stereo(3, 1.0f), {}, 3).left;
    EXPECT_EQ(next, (std::vector<float>{0.0f, float(1 / 220.0), float(2 / 220.0)}));
}

// Such calls leave the buffers and the queue alone; the next proper call plays the note.
TEST(GateEngine, NegativeFramesOrMissingBuffersProcessNothing) {
    GateHost gate;
    gate.sendEvents({noteOn(0)});
    std::vector<float> in(8, 1.0f), left(8, 5.0f), right(8, 5.0f);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    float* missingChannel[2] = {left.data(), nullptr};
    gate.host.processOverwriting(inputs, outputs, -5);
    gate.host.processAccumulating(inputs, outputs, -1);
    gate.host.processOverwriting(nullptr, outputs, 8);
    gate.host.processOverwriting(inputs, nullptr, 8);
    gate.host.processOverwriting(inputs, missingChannel, 8);
    gate.host.processAccumulating(missingChannel, outputs, 8);
    EXPECT_EQ(left, std::vector<float>(8, 5.0f));
    EXPECT_EQ(right, std::vector<float>(8, 5.0f));
    gate.host.processOverwriting(inputs, outputs, 2);
    EXPECT_EQ(left[1], float(1 / 220.0));
}
