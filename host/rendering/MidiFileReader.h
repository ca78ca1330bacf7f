#pragma once

// A strict reader of standard MIDI files (formats 0 and 1) that never holds the file in memory.
// It checks the whole structure first: the header chunk, every track chunk's length against the
// file, variable-length numbers of at most four bytes, running status, the lengths of meta and
// system exclusive events, and an end-of-track marker closing each track. Anything malformed or
// cut short throws MidiFileError naming what is wrong and the byte offset where it was found;
// nothing is guessed or invented. Then MidiTrackMerge streams the tracks' events in tick order,
// each track read through a small buffer of its own.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct MidiFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The bytes of a MIDI file, read where they are asked for: from an open file or from memory.
class MidiBytes {
public:
    explicit MidiBytes(std::vector<std::uint8_t> bytes);
    // Opens a regular file; throws MidiFileError for anything else (a device, a pipe, ...).
    static MidiBytes open(const std::string& path);
    ~MidiBytes();
    MidiBytes(MidiBytes&& other) noexcept;
    MidiBytes& operator=(MidiBytes&&) = delete;
    MidiBytes(const MidiBytes&) = delete;

    std::uint64_t size() const { return length; }
    // Copies up to `count` bytes at `offset` into `into` and answers how many it copied.
    std::size_t read(std::uint64_t offset, std::uint8_t* into, std::size_t count) const;

private:
    MidiBytes(int descriptor, std::uint64_t size);
    int fd{-1};
    std::uint64_t length{0};
    std::vector<std::uint8_t> memory;
};

// A channel message at its tick.
struct TimedMessage {
    std::int64_t tick;
    std::uint8_t bytes[3]; // status, data 1, data 2 (0 for two-byte messages)
};

struct TempoChange {
    std::int64_t tick;
    std::uint32_t microsecondsPerQuarter;
};

// What a track holds that a host acts on: channel messages and tempo changes.
struct TrackEvent {
    enum Kind { Message, Tempo } kind;
    TimedMessage message;
    std::uint32_t microsecondsPerQuarter;
};

struct TrackRange {
    std::uint64_t begin; // first byte of the track's events
    std::uint64_t end;   // one past its last byte
};

// The file's time division and where its tracks lie, once the whole file has been checked.
struct MidiFileLayout {
    // Ticks per quarter note, or 0 when the file counts time in SMPTE frames.
    int ticksPerQuarter{0};
    double secondsPerTick{0.0}; // for SMPTE time only
    std::vector<TrackRange> tracks;
};

// Reads one track's events in order through a buffer of its own.
class MidiTrackCursor {
public:
    MidiTrackCursor(const MidiBytes& bytes, TrackRange range, std::size_t bufferBytes);

    // The next message or tempo change; false after the end-of-track marker. Throws
    // MidiFileError for anything malformed.
    bool next(TrackEvent& event);

private:
    // Reads the event at `at`, after its delta time; answers false at the end-of-track marker.
    bool readEvent(TrackEvent& event, bool& found);
    void readMeta(TrackEvent& event, bool& found, bool& last);
    std::uint32_t readNumber(); // a variable-length quantity
    std::uint8_t readByte(const char* what);
    void skip(std::uint32_t count);
    [[noreturn]] void failAt(std::uint64_t offset, const std::string& what) const;

    const MidiBytes& source;
    std::uint64_t at;
    std::uint64_t end;
    std::int64_t tick{0};
    std::uint8_t runningStatus{0};
    bool ended{false};
    std::vector<std::uint8_t> buffer;
    std::uint64_t bufferStart{0}; // the file offset of buffer[0]
    std::size_t bufferFilled{0};
};

// The events of all tracks in tick order; those of one tick keep their track's order and the
// order of the tracks in the file.
class MidiTrackMerge {
public:
    MidiTrackMerge(const MidiBytes& bytes, const MidiFileLayout& layout);
    bool next(TrackEvent& event);

private:
    struct Pending {
        TrackEvent event;
        std::size_t track;
    };
    // Orders the heap so that its front is the earliest event, the first track's on a tie.
    static bool later(const Pending& a, const Pending& b);
    void advance(std::size_t track);

    std::vector<MidiTrackCursor> cursors;
    std::vector<Pending> heap; // the next event of each track not yet at its end
};

class MidiFileReader {
public:
    // Checks the whole file; throws MidiFileError naming what is wrong and where.
    static MidiFileLayout check(const MidiBytes& bytes);

private:
    explicit MidiFileReader(const MidiBytes& source) : bytes(source) {}
    void readHeader(MidiFileLayout& layout, int& tracks);
    std::uint32_t readBigEndian(std::size_t count, const char* what);
    [[noreturn]] void fail(const std::string& what) const;

    const MidiBytes& bytes;
    std::uint64_t at{0};
};

// The buffer each track reads through: all of them together stay within a few MiB however many
// tracks a file declares.
std::size_t trackBufferBytes(std::size_t tracks);
