// Which of the host's events reach the note queue, seen through the audio: over an input of 1.0
// the first attack frame is silent and the next one is not, so a note-on at frame f makes frame
// f + 1 the first sounding frame.

#include "GateHost.h"
#include "Opcodes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr std::size_t BlockFrames = 1024;

// Sends `events` for the first of `blocks` blocks over an input of 1.0 and returns the left
// channel of all of them.
std::vector<float> playAfter(GateHost& gate, std::vector<MidiEventRecord> events, int blocks = 2) {
    EXPECT_EQ(gate.sendEvents(std::move(events)), 1);
    std::vector<float> left;
    for (int block = 0; block < blocks; ++block) {
        Stereo ones(BlockFrames, 1.0f), out(BlockFrames, 9.0f);
        gate.process(ones, out);
        left.insert(left.end(), out.left.begin(), out.left.end());
    }
    return left;
}

std::ptrdiff_t firstSound(const std::vector<float>& left) {
    auto sound = std::find_if(left.begin(), left.end(), [](float s) { return s != 0.0f; });
    return sound == left.end() ? -1 : sound - left.begin();
}

} // namespace

TEST(EventIntake, NoteOnsOnAnyChannelOpenTheGate) {
    struct Row {
        std::uint8_t status;
        std::uint8_t velocity;
        std::int32_t kind; // 1 is a MIDI event
        bool opens;
    };
    const Row rows[] = {
        {0x90, 100, 1, true},  {0x9F, 100, 1, true},
        {0x90, 0xFF, 1, true}, // a velocity above 127 reads as negative: still on
        {0x7F, 100, 1, true},  // a running-status data byte passes as a note
        {0x90, 0, 1, false},   // velocity 0 is a note-off
        {0x80, 100, 1, false}, {0x8F, 100, 1, false},
        {0xA0, 100, 1, false}, {0xB0, 100, 1, false},
        {0xC0, 100, 1, false}, {0xE0, 100, 1, false},
        {0xF0, 100, 1, false}, {0x90, 100, 2, false}, // records of other kinds are skipped
        {0x90, 100, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(row.status) << " kind " << row.kind);
        GateHost gate;
        auto left = playAfter(gate, {midiEvent(10, row.status, 60, row.velocity, row.kind)});
        EXPECT_EQ(firstSound(left), row.opens ? 11 : -1);
    }
}

// In note-off hold mode the release starts at the note-off: its first frame is still at full
// level, the next one below it.
TEST(EventIntake, NoteOffsAndZeroVelocityNoteOnsEndTheHold) {
    for (MidiEventRecord off :
         {noteOff(300), midiEvent(300, 0x8F, 61, 0x7F), midiEvent(300, 0x95, 60, 0)}) {
        SCOPED_TRACE(int(off.midiBytes[0]));
        GateHost gate;
        gate.setParameter(3, 1.0f);
        auto left = playAfter(gate, {noteOn(0), off}, 1);
        EXPECT_EQ(left[300], 1.0f);
        EXPECT_LT(left[301], 1.0f);
    }
}

TEST(EventIntake, OffsetsMustLieWithinTheAnnouncedBlockSize) {
    struct Row {
        std::int32_t offset;
        std::ptrdiff_t firstSound;
    };
    const Row rows[] = {{0, 1}, {1023, 1024}, {1024, -1}, {-1, -1}, {INT32_MIN, -1}};
    for (const Row& row : rows) {
        GateHost gate;
        EXPECT_EQ(firstSound(playAfter(gate, {noteOn(row.offset)})), row.firstSound)
            << "offset " << row.offset;
    }
    for (const Row& row : {Row{511, 512}, Row{512, -1}, Row{600, -1}}) {
        GateHost gate;
        gate.dispatch(OpSetBlockSize, 0, 512);
        EXPECT_EQ(firstSound(playAfter(gate, {noteOn(row.offset)})), row.firstSound)
            << "offset " << row.offset << " with 512 announced, in calls of 1024 frames";
    }
}

// At one offset the last note-on sets the gain; with Velocity To VCA at 1.0 the held level is
// velocity / 127.
TEST(EventIntake, KeepsTheFirst256NotesOfABlock) {
    GateHost gate;
    gate.setParameter(6, 1.0f);
    std::vector<MidiEventRecord> events(255, noteOn(0, 10));
    events.push_back(noteOn(0, 64));
    events.resize(300, noteOn(0, 127));
    auto left = playAfter(gate, events, 1);
    EXPECT_EQ(left[500], float(64 / 127.0));
}

TEST(EventIntake, OtherKindsAndMissingRecordsDoNotStopTheWalk) {
    GateHost gate;
    gate.setParameter(6, 1.0f);
    EventBlockBuilder events({noteOn(0, 127), midiEvent(0, 0x90, 60, 127, 6)});
    events.addMissing();
    events.add(noteOn(0, 32));
    EXPECT_EQ(gate.sendBlock(events.block()), 1);
    Stereo ones(BlockFrames, 1.0f), out(BlockFrames);
    gate.process(ones, out);
    EXPECT_EQ(out.left[500], float(32 / 127.0));
}

TEST(EventIntake, EachBlockReplacesTheQueueEvenWhenEmpty) {
    GateHost gate;
    gate.sendEvents({noteOn(0)});
    EXPECT_EQ(firstSound(playAfter(gate, {})), -1);
    gate.sendEvents({noteOn(0)});
    EventBlockBuilder misdeclared({noteOn(0)});
    EventBlock* block = misdeclared.block();
    block->eventCount = -3;
    EXPECT_EQ(gate.sendBlock(block), 1);
    Stereo ones(BlockFrames, 1.0f), out(BlockFrames);
    gate.process(ones, out);
    EXPECT_EQ(firstSound(out.left), -1);
}

// Were the note applied again, the second block would restart the attack and reach full level
// 100 frames later.
TEST(EventIntake, ProcessingEmptiesTheQueue) {
    GateHost gate;
    gate.sendEvents({noteOn(0)});
    std::vector<float> left;
    for (int block = 0; block < 3; ++block) {
        Stereo ones(100, 1.0f), out(100);
        gate.process(ones, out);
        left.insert(left.end(), out.left.begin(), out.left.end());
    }
    EXPECT_EQ(std::find(left.begin(), left.end(), 1.0f) - left.begin(), 220);
}
