#pragma once

// A strict reader of standard MIDI files (formats 0 and 1). It checks the whole structure: the
// header chunk, every track chunk's length against the file, variable-length numbers of at most
// four bytes, running status, the lengths of meta and system exclusive events, and an end-of-track
// marker closing each track. Anything malformed or cut short throws MidiFileError naming what
// is wrong and the byte offset where it was found; nothing is guessed or invented.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct MidiFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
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

struct MidiFileContents {
    // Ticks per quarter note, or 0 when the file counts time in SMPTE frames.
    int ticksPerQuarter{0};
    double secondsPerTick{0.0};         // for SMPTE time only
    std::vector<TimedMessage> messages; // all tracks merged, in tick order
    std::vector<TempoChange> tempos;    // in tick order
};

class MidiFileReader {
public:
    static constexpr std::uintmax_t MaxFileBytes = std::uintmax_t(16) << 20;

    explicit MidiFileReader(std::vector<std::uint8_t> fileBytes) : bytes(std::move(fileBytes)) {}
    // Reads a regular file of at most MaxFileBytes; throws MidiFileError.
    static MidiFileContents readFile(const std::string& path);

    MidiFileContents read(); // throws MidiFileError

private:
    void readHeader(MidiFileContents& contents, int& tracks);
    void readTrack(std::size_t end, MidiFileContents& contents);
    // Reads the event at `at`, after its delta time; answers false at the end-of-track marker.
    bool readEvent(std::size_t end, std::int64_t tick, std::uint8_t& runningStatus,
                   MidiFileContents& contents);
    // Keeps a tempo change, skips other meta events; sets `last` at the end-of-track marker.
    void readMeta(std::size_t end, std::int64_t tick, MidiFileContents& contents, bool& last);
    std::uint32_t readNumber(std::size_t end); // a variable-length quantity
    std::uint8_t readByte(std::size_t end, const char* what);
    std::uint32_t readBigEndian(std::size_t count, const char* what);
    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void failAt(std::size_t offset, const std::string& what) const;

    std::vector<std::uint8_t> bytes;
    std::size_t at{0};
};
