#include "MidiSequence.h"
#include "HostTestSupport.h"
#include "MidiFileWriter.h"

#include <gtest/gtest.h>

namespace {
std::string writeFile(const MidiFileWriter& writer) {
    std::string path = (scratchDirectory() / "notes.mid").string();
    writer.save(path);
    return path;
}
} // namespace

// 120 beats per minute for two beats (one second), then 60: beat 3 lies at two seconds.
TEST(MidiSequence, PlacesMessagesOnFramesThroughTheTempoMap) {
    MidiFileWriter writer;
    writer.setTempo(0.0, 120.0);
    writer.setTempo(2.0, 60.0);
    writer.addNote(1.0, 0.5, 60, 100);
    writer.addNote(3.0, 1.0, 64, 90, 9);
    writer.addMessage(2.5, 0xC0, 5, 0); // a program change: one data byte
    MidiSequence midi = MidiSequence::load(writeFile(writer), 44100.0);

    struct Expected {
        std::int64_t frame;
        std::uint8_t status, data1, data2;
    };
    const Expected expected[] = {{22050, 0x90, 60, 100},
                                 {33075, 0x80, 60, 0},
                                 {66150, 0xC0, 5, 0},
                                 {88200, 0x99, 64, 90},
                                 {132300, 0x89, 64, 0}};
    ASSERT_EQ(midi.messages().size(), std::size(expected)); // the tempo changes stay behind
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const MidiMessage& m = midi.messages()[i];
        EXPECT_EQ(m.frame, expected[i].frame) << i;
        EXPECT_EQ(m.bytes[0], expected[i].status) << i;
        EXPECT_EQ(m.bytes[1], expected[i].data1) << i;
        EXPECT_EQ(m.bytes[2], expected[i].data2) << i;
    }
    EXPECT_EQ(midi.endFrame(), 132301);
}

TEST(MidiSequence, FindsOneSpanPerNote) {
    // Overlapping notes of one pitch end first in, first out; a velocity-0 note-on ends a note;
    // a note never ended lasts to the end; a note-off without a note-on is ignored.
    MidiSequence midi({{0, {0x90, 60, 100}},
                       {10, {0x90, 60, 50}},
                       {20, {0x80, 60, 0}},
                       {30, {0x90, 60, 0}},
                       {35, {0x80, 61, 0}},
                       {40, {0x91, 72, 127}},
                       {99, {0xB0, 7, 100}}});
    std::vector<NoteSpan> spans = midi.noteSpans();
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].start, 0);
    EXPECT_EQ(spans[0].end, 20);
    EXPECT_EQ(spans[1].start, 10);
    EXPECT_EQ(spans[1].end, 30);
    EXPECT_EQ(spans[1].velocity, 50);
    EXPECT_EQ(spans[2].note, 72);
    EXPECT_EQ(spans[2].end, 100);
}

TEST(MidiSequence, RefusesAFileThatIsNoMidiFile) {
    std::string path = (scratchDirectory() / "not.mid").string();
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("RIFF and nothing else", file);
    std::fclose(file);
    EXPECT_THROW(MidiSequence::load(path, 44100.0), std::runtime_error);
}
