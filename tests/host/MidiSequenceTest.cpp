#include "MidiSequence.h"
#include "HostTestSupport.h"
#include "MidiFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {
using Bytes = std::vector<std::uint8_t>;

std::string writeFile(const MidiFileWriter& writer) {
    std::string path = (scratchDirectory() / "notes.mid").string();
    writer.save(path);
    return path;
}

std::string writeBytes(const Bytes& bytes) {
    std::string path = (scratchDirectory() / "notes.mid").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

Bytes bigEndian(std::uint32_t value, int count) {
    Bytes bytes;
    for (int i = count - 1; i >= 0; --i)
        bytes.push_back(std::uint8_t(value >> (8 * i)));
    return bytes;
}

// A header chunk: 14 bytes, so the first track's events start at byte 22.
Bytes header(int format, int tracks, int division = 96) {
    Bytes bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    for (const Bytes& field :
         {bigEndian(std::uint32_t(format), 2), bigEndian(std::uint32_t(tracks), 2),
          bigEndian(std::uint32_t(division), 2)})
        bytes.insert(bytes.end(), field.begin(), field.end());
    return bytes;
}

// A chunk holding `events`; its length field says `claimed` bytes when given.
Bytes chunk(const char* tag, const Bytes& events, long claimed = -1) {
    Bytes bytes(tag, tag + 4);
    Bytes length = bigEndian(std::uint32_t(claimed < 0 ? long(events.size()) : claimed), 4);
    bytes.insert(bytes.end(), length.begin(), length.end());
    bytes.insert(bytes.end(), events.begin(), events.end());
    return bytes;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

const Bytes EndOfTrack{0x00, 0xFF, 0x2F, 0x00};

// Every message the sequence sends, in order.
std::vector<MidiMessage> taken(MidiSequence& midi) {
    std::vector<MidiMessage> messages;
    while (midi.peek(0) != nullptr)
        messages.push_back(midi.take());
    return messages;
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
    EXPECT_EQ(midi.endFrame(), 132301);
    std::vector<MidiMessage> messages = taken(midi);

    struct Expected {
        std::int64_t frame;
        std::uint8_t status, data1, data2;
    };
    const Expected expected[] = {{22050, 0x90, 60, 100},
                                 {33075, 0x80, 60, 0},
                                 {66150, 0xC0, 5, 0},
                                 {88200, 0x99, 64, 90},
                                 {132300, 0x89, 64, 0}};
    ASSERT_EQ(messages.size(), std::size(expected)); // the tempo changes stay behind
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const MidiMessage& m = messages[i];
        EXPECT_EQ(m.frame, expected[i].frame) << i;
        EXPECT_EQ(m.bytes[0], expected[i].status) << i;
        EXPECT_EQ(m.bytes[1], expected[i].data1) << i;
        EXPECT_EQ(m.bytes[2], expected[i].data2) << i;
    }
}

TEST(MidiSequence, RefusesAFileThatIsNoMidiFile) {
    std::string path = (scratchDirectory() / "not.mid").string();
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("RIFF and nothing else", file);
    std::fclose(file);
    EXPECT_THROW(MidiSequence::load(path, 44100.0), std::runtime_error);
}

// A device or a pipe could be read without end, and a file that is read in passes must be
// read the same each time: anything but a regular file is refused before reading, without
// waiting for a pipe's writer.
TEST(MidiSequence, RefusesAnythingButARegularFile) {
    std::filesystem::path directory = scratchDirectory();
    std::string pipe = (directory / "pipe.mid").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "not a regular file"},
        {pipe, "not a regular file"},
        {(directory / "missing.mid").string(), "No such file"}};
    for (const auto& [path, says] : cases) {
        try {
            MidiSequence::load(path, 44100.0);
            ADD_FAILURE() << path << ": read without an error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
        }
    }
}

// Each file is malformed in one way; the error names it and the byte where it was found. Byte
// offsets: the header takes 0 to 13, a track chunk's header 14 to 21, its events start at 22.
TEST(MidiSequence, RefusesMalformedFilesSayingWhatAndWhere) {
    const Bytes note{0x00, 0x90, 0x3C, 0x64};
    const Bytes whole = join({header(0, 1), chunk("MTrk", join({note, EndOfTrack}))});
    struct Case {
        const char* name;
        Bytes bytes;
        std::string says;
    };
    const Case cases[] = {
        {"no header", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96},
         "has no MIDI header (at byte 0)"},
        {"no track", header(0, 1), "ends before track 1 (at byte 14)"},
        {"no end marker", join({header(0, 1), chunk("MTrk", note)}),
         "track without its end-of-track marker (at byte 26)"},
        {"track past the end", join({header(0, 1), chunk("MTrk", EndOfTrack, 100)}),
         "chunk of 100 bytes that runs past the end of the file (at byte 14)"},
        {"last three bytes cut", Bytes(whole.begin(), whole.end() - 3),
         "runs past the end of the file (at byte 14)"},
        {"five-byte number",
         join({header(0, 1),
               chunk("MTrk", join({{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, note, EndOfTrack}))}),
         "variable-length number longer than four bytes (at byte 22)"},
        {"running status without a status",
         join({header(0, 1), chunk("MTrk", join({{0x00, 0x3C, 0x64}, EndOfTrack}))}),
         "data byte where an event should start (at byte 23)"},
        {"status among data",
         join({header(0, 1), chunk("MTrk", join({{0x00, 0x90, 0x3C, 0x90}, EndOfTrack}))}),
         "status byte where a data byte should be (at byte 25)"},
        {"system message", join({header(0, 1), chunk("MTrk", join({{0x00, 0xF8}, EndOfTrack}))}),
         "system message, which a file cannot hold (at byte 23)"},
        {"meta past its track", join({header(0, 1), chunk("MTrk", {0x00, 0xFF, 0x01, 0x10, 0x41})}),
         "meta event longer than its track (at byte 23)"},
        {"sysex past its track", join({header(0, 1), chunk("MTrk", {0x00, 0xF0, 0x10, 0x41})}),
         "system exclusive event longer than its track (at byte 23)"},
        {"short tempo",
         join({header(0, 1),
               chunk("MTrk", join({{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}, EndOfTrack}))}),
         "tempo event that is not three bytes long (at byte 23)"},
        {"zero tempo",
         join({header(0, 1), chunk("MTrk", join({{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}, EndOfTrack}))}),
         "tempo of 0 microseconds per quarter note (at byte 23)"},
        {"end marker with data",
         join({header(0, 1), chunk("MTrk", {0x00, 0xFF, 0x2F, 0x01, 0x00})}),
         "end-of-track marker with data (at byte 23)"},
        {"events after the end", join({header(0, 1), chunk("MTrk", join({EndOfTrack, note}))}),
         "bytes after a track's end-of-track marker (at byte 26)"},
        {"cut inside a message", join({header(0, 1), chunk("MTrk", {0x00, 0x90, 0x3C})}),
         "cut short inside a channel message (at byte 25)"},
        {"format 0 with two tracks",
         join({header(0, 2), chunk("MTrk", EndOfTrack), chunk("MTrk", EndOfTrack)}),
         "format 0 but has 2 tracks (at byte 10)"},
        {"format 2", join({header(2, 1), chunk("MTrk", EndOfTrack)}),
         "is of format 2; zubhost reads 0 and 1 (at byte 8)"},
        {"no ticks", join({header(0, 1, 0), chunk("MTrk", EndOfTrack)}),
         "counts 0 ticks per quarter note (at byte 12)"},
        {"unknown frame rate", join({header(0, 1, 0xE004), chunk("MTrk", EndOfTrack)}),
         "SMPTE time division of an unknown frame rate (at byte 12)"},
    };
    for (const Case& c : cases) {
        std::string path = writeBytes(c.bytes);
        try {
            MidiSequence::load(path, 44100.0);
            ADD_FAILURE() << c.name << ": read without an error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << c.name << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << c.name;
        }
    }
}

// Running status, system exclusive, text and unknown chunks in a three-track file whose tempo
// lives in the first track: 96 ticks a quarter at 60 beats per minute from tick 96 on. Messages
// of one tick in different tracks keep the tracks' order.
TEST(MidiSequence, ReadsWhatAWellFormedFileMayHold) {
    const Bytes tempoTrack{0x00, 0xFF, 0x03, 0x01, 'T',  0x60, 0xFF, 0x51,
                           0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    const Bytes noteTrack{0x00, 0xF0, 0x02, 0x7E, 0xF7, // a system exclusive event
                          0x81, 0x40, 0x91, 0x3C, 0x64, // tick 192: note-on, channel 2
                          0x60, 0x3C, 0x00,             // tick 288: running status, velocity 0
                          0x00, 0xFF, 0x2F, 0x00};
    const Bytes controlTrack{0x81, 0x40, 0xB2, 0x07, 0x64, // tick 192: volume, channel 3
                             0x00, 0xFF, 0x2F, 0x00};
    std::string path = writeBytes(join({header(1, 3), chunk("XYZW", {1, 2, 3}),
                                        chunk("MTrk", tempoTrack), chunk("MTrk", noteTrack),
                                        chunk("MTrk", controlTrack)}));
    MidiSequence midi = MidiSequence::load(path, 1000.0);
    EXPECT_EQ(midi.messageCount(), 3u);
    EXPECT_EQ(midi.endFrame(), 2501);
    std::vector<MidiMessage> messages = taken(midi);
    ASSERT_EQ(messages.size(), 3u);
    // 96 ticks at 0.5 s a quarter, then 96 at 1 s: 1.5 s; then 96 more: 2.5 s.
    EXPECT_EQ(messages[0].frame, 1500);
    EXPECT_EQ(messages[0].bytes[0], 0x91);
    EXPECT_EQ(messages[1].frame, 1500);
    EXPECT_EQ(messages[1].bytes[0], 0xB2);
    EXPECT_EQ(messages[2].frame, 2500);
    EXPECT_EQ(messages[2].bytes[0], 0x91);
    EXPECT_EQ(messages[2].bytes[2], 0);

    // SMPTE time: 25 frames of 40 ticks a second, so tick 1000 lies at one second.
    std::string smpte = writeBytes(join(
        {header(0, 1, 0xE728), chunk("MTrk", join({{0x87, 0x68, 0x90, 0x3C, 0x64}, EndOfTrack}))}));
    MidiSequence smpteMidi = MidiSequence::load(smpte, 48000.0);
    EXPECT_EQ(taken(smpteMidi).at(0).frame, 48000);
}

// A note-off and a note-on on one frame: the note-off goes first whatever the file's order, so
// the new note is not ended by the old one's note-off.
TEST(MidiSequence, SendsNoteOffsBeforeNoteOnsOnOneFrame) {
    MidiSequence midi({{5, {0x90, 62, 100}},
                       {5, {0xB0, 7, 100}},
                       {5, {0x80, 60, 0}},
                       {5, {0x90, 61, 0}},
                       {4, {0x90, 60, 100}}});
    std::vector<MidiMessage> messages = taken(midi);
    const std::uint8_t expected[][2] = {{0x90, 60}, {0x80, 60}, {0x90, 61}, {0x90, 62}, {0xB0, 7}};
    ASSERT_EQ(messages.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(messages[i].bytes[0], expected[i][0]) << i;
        EXPECT_EQ(messages[i].bytes[1], expected[i][1]) << i;
    }
}

// No block carries more than 256 messages, so a frame keeps the first 256 in the order they
// are sent, note-offs first, and counts the rest; the report keeps the first crowded frames
// and the number of all of them.
TEST(MidiSequence, KeepsAtMost256MessagesOfAFrameNoteOffsFirst) {
    std::vector<MidiMessage> crowded(300, {7, {0x90, 60, 100}});
    crowded.insert(crowded.end(), 10, {7, {0x80, 61, 0}});
    crowded.push_back({8, {0x90, 62, 100}});
    MidiSequence midi(crowded);
    EXPECT_EQ(midi.messageCount(), 311u);
    std::vector<MidiMessage> messages = taken(midi);
    ASSERT_EQ(messages.size(), 257u);
    EXPECT_EQ(messages[9].bytes[0], 0x80);
    EXPECT_EQ(messages[10].bytes[0], 0x90);
    EXPECT_EQ(messages[255].frame, 7);
    EXPECT_EQ(messages[256].frame, 8);
    ASSERT_EQ(midi.crowded().first.size(), 1u);
    EXPECT_EQ(midi.crowded().first[0].messages, 310u);

    std::vector<MidiMessage> manyCrowded;
    for (std::int64_t frame = 0; frame < 20; ++frame)
        manyCrowded.insert(manyCrowded.end(), 257, {frame, {0x90, 60, 1}});
    MidiSequence many(manyCrowded);
    taken(many);
    EXPECT_EQ(many.crowded().first.size(), CrowdReport::FramesKept);
    EXPECT_EQ(many.crowded().first.back().frame, 15);
    EXPECT_EQ(many.crowded().frames, 20u);
}
