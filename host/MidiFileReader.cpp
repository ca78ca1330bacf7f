/*
 * Parses a whole standard MIDI file held in memory by moving one cursor, at, through its bytes.
 * readFile loads and size-checks the file, then read walks the header and each chunk, and
 * readTrack hands every delta-timed event to readEvent, which passes meta events on to readMeta.
 * Each read helper advances the cursor and checks it against a limit, either the track end or the
 * file end. Every failure goes through failAt, so each message carries a byte offset. Channel
 * messages and tempo changes of all tracks collect in one MidiFileContents and are sorted by tick
 * at the end.
 */
#include "MidiFileReader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
constexpr std::size_t ChunkHeaderSize = 8;

// Callers make sure four bytes remain at at: read checks for a whole chunk header first, and
// readHeader checks for 14 bytes first.
bool isChunk(const std::vector<std::uint8_t>& bytes, std::size_t at, const char* tag) {
    return std::equal(tag, tag + 4, bytes.begin() + long(at));
}

// Data bytes each channel message carries, by its status's high four bits.
int dataBytesOf(std::uint8_t status) {
    int kind = status & 0xF0;
    // Program change (0xC_) and channel pressure (0xD_) carry one data byte and every other
    // channel kind carries two, so 0xC3 gives 1 and 0x93 gives 2.
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Worked example: an upper byte of 0xE7 is 231, which means 25 frames a second; with 40 ticks a
// frame, one tick lasts 1 / (25 × 40) = 0.001 s.
double smpteSecondsPerTick(std::uint8_t framesCode, std::uint8_t ticksPerFrame) {
    // The upper byte is minus the frame rate; 29 stands for 30000/1001 frames a second.
    int frames = 256 - framesCode;
    double rate = frames == 29 ? 30000.0 / 1001.0 : double(frames);
    return 1.0 / (rate * ticksPerFrame);
}
} // namespace

MidiFileContents MidiFileReader::readFile(const std::string& path) {
    // A device or a pipe could be read forever; real MIDI files are far below the limit.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw MidiFileError("cannot read the MIDI file " + path + ": not a regular file");
    // The size is checked before any byte is read, so an oversized file is refused without being
    // loaded; MaxFileBytes >> 20 states the limit in MiB.
    if (std::filesystem::file_size(path, error) > MaxFileBytes)
        throw MidiFileError("the MIDI file " + path + " is larger than " +
                            std::to_string(MaxFileBytes >> 20) + " MiB");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw MidiFileError("cannot read the MIDI file " + path);
    std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
    try {
        // The reader's messages start with a verb phrase such as "is cut short inside the format
        // (at byte 9)", so the path in front makes a whole sentence.
        return MidiFileReader(std::move(content)).read();
    } catch (const MidiFileError& malformed) {
        throw MidiFileError("the MIDI file " + path + " " + malformed.what());
    }
}

MidiFileContents MidiFileReader::read() {
    MidiFileContents contents;
    int tracks = 0;
    readHeader(contents, tracks);
    for (int track = 0; track < tracks;) {
        // at never passes bytes.size(), because each chunk's length was checked against the rest
        // of the file, so this subtraction cannot wrap.
        if (bytes.size() - at < ChunkHeaderSize)
            fail("ends before track " + std::to_string(track + 1));
        std::size_t chunkStart = at;
        bool isTrack = isChunk(bytes, at, "MTrk");
        at += 4;
        std::uint32_t length = readBigEndian(4, "chunk length");
        // The length is compared with what is left rather than added to at, so a huge length
        // cannot overflow the sum.
        if (length > bytes.size() - at)
            failAt(chunkStart, "has a chunk of " + std::to_string(length) +
                                   " bytes that runs past the end of the file");
        // Chunks of other kinds are skipped, as readers of the format must.
        if (isTrack) {
            readTrack(at + length, contents);
            // Only MTrk chunks count toward the header's track count; a file with fewer of them
            // than promised fails at the top of the loop.
            ++track;
        }
        // The jump is measured from the chunk's start, whatever readTrack consumed; readTrack has
        // already insisted that it stopped exactly at the chunk's end.
        at = chunkStart + ChunkHeaderSize + length;
    }
    // Messages of one tick keep their track order: tracks were read one after another.
    std::stable_sort(contents.messages.begin(), contents.messages.end(),
                     [](const TimedMessage& a, const TimedMessage& b) { return a.tick < b.tick; });
    std::stable_sort(contents.tempos.begin(), contents.tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    return contents;
}

void MidiFileReader::readHeader(MidiFileContents& contents, int& tracks) {
    // 14 bytes cover the tag, the length and the three two-byte fields, which the reads below rely
    // on.
    if (bytes.size() < 14 || !isChunk(bytes, 0, "MThd")) fail("has no MIDI header");
    at = 4;
    std::uint32_t length = readBigEndian(4, "header length");
    // at is 8 here, so any length up to the rest of the file passes; a header longer than 6 bytes
    // has its extra bytes skipped by the final jump.
    if (length < 6 || length > bytes.size() - at) failAt(4, "has a header of the wrong length");
    std::uint32_t format = readBigEndian(2, "format");
    tracks = int(readBigEndian(2, "track count"));
    std::uint8_t high = readByte(bytes.size(), "time division");
    std::uint8_t low = readByte(bytes.size(), "time division");
    if (format > 1) failAt(8, "is of format " + std::to_string(format) + "; zubhost reads 0 and 1");
    if (format == 0 && tracks != 1)
        failAt(10, "is of format 0 but has " + std::to_string(tracks) + " tracks");
    // A set top bit means SMPTE timing; ticksPerQuarter then stays 0, which is how
    // MidiFileContents marks it.
    if (high & 0x80) {
        int frames = 256 - high;
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || low == 0)
            failAt(12, "has an SMPTE time division of an unknown frame rate");
        contents.secondsPerTick = smpteSecondsPerTick(high, low);
    } else {
        // Example: the bytes 0x01 0xE0 give 480 ticks per quarter note.
        contents.ticksPerQuarter = high << 8 | low;
        if (contents.ticksPerQuarter == 0) failAt(12, "counts 0 ticks per quarter note");
    }
    at = 8 + length;
}

void MidiFileReader::readTrack(std::size_t end, MidiFileContents& contents) {
    std::int64_t tick = 0;
    std::uint8_t runningStatus = 0;
    for (;;) {
        // Reaching the end before the marker is an error, so every track must close with 0xFF 0x2F
        // 0x00.
        if (at >= end) fail("has a track without its end-of-track marker");
        // Deltas add up to an absolute tick held in 64 bits, because a track may hold many deltas
        // of up to 0x0FFFFFFF each.
        tick += readNumber(end);
        if (!readEvent(end, tick, runningStatus, contents)) break;
    }
    if (at != end) fail("has bytes after a track's end-of-track marker");
}

bool MidiFileReader::readEvent(std::size_t end, std::int64_t tick, std::uint8_t& runningStatus,
                               MidiFileContents& contents) {
    std::size_t start = at;
    std::uint8_t first = readByte(end, "event");
    if (first == 0xFF) {
        // Meta and system exclusive events cancel running status, so a data byte that follows one
        // of them is refused.
        runningStatus = 0;
        bool last = false;
        readMeta(end, tick, contents, last);
        return !last;
    }
    if (first == 0xF0 || first == 0xF7) { // system exclusive, skipped
        runningStatus = 0;
        std::uint32_t length = readNumber(end);
        // The length is compared with the room left, end - at, so a large length cannot overflow.
        if (length > end - at) failAt(start, "has a system exclusive event longer than its track");
        at += length;
        return true;
    }
    if (first >= 0xF0) failAt(start, "has a system message, which a file cannot hold");
    TimedMessage message{tick, {first, 0, 0}};
    // With running status, the bytes 0x3C 0x40 after a note-on 0x90 become the message 0x90 0x3C
    // 0x40.
    if (first < 0x80) {
        if (runningStatus == 0) failAt(start, "has a data byte where an event should start");
        message.bytes[0] = runningStatus;
        // Stepping back lets the loop below read this byte again as data 1.
        --at; // the byte read is the first data byte
    }
    runningStatus = message.bytes[0];
    for (int i = 1; i <= dataBytesOf(message.bytes[0]); ++i) {
        message.bytes[i] = readByte(end, "channel message");
        if (message.bytes[i] >= 0x80)
            failAt(at - 1, "has a status byte where a data byte should be");
    }
    contents.messages.push_back(message);
    return true;
}

void MidiFileReader::readMeta(std::size_t end, std::int64_t tick, MidiFileContents& contents,
                              bool& last) {
    // readEvent has already consumed the 0xFF, so start points at it for error offsets.
    std::size_t start = at - 1;
    std::uint8_t type = readByte(end, "meta event");
    std::uint32_t length = readNumber(end);
    if (length > end - at) failAt(start, "has a meta event longer than its track");
    // The end-of-track marker takes no data, so with length 0 the skip at the bottom leaves at
    // just after it.
    if (type == 0x2F) {
        if (length != 0) failAt(start, "has an end-of-track marker with data");
        last = true;
    }
    if (type == 0x51) {
        if (length != 3) failAt(start, "has a tempo event that is not three bytes long");
        // The length was checked against end, so these three bytes lie inside the track; 500000
        // would mean 120 beats per minute.
        std::uint32_t tempo = readBigEndian(3, "tempo");
        if (tempo == 0) failAt(start, "has a tempo of 0 microseconds per quarter note");
        contents.tempos.push_back({tick, tempo});
        return;
    }
    at += length;
}

std::uint32_t MidiFileReader::readNumber(std::size_t end) {
    std::size_t start = at;
    std::uint32_t value = 0;
    // Four bytes give at most 28 bits, so the result never exceeds 0x0FFFFFFF.
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = readByte(end, "variable-length number");
        // Each byte adds seven bits and its high bit says more follow: 0x81 0x00 gives 1, then 1
        // << 7 | 0 = 128.
        value = value << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) return value;
    }
    failAt(start, "has a variable-length number longer than four bytes");
}

std::uint8_t MidiFileReader::readByte(std::size_t end, const char* what) {
    if (at >= end) fail(std::string("is cut short inside a ") + what);
    return bytes[at++];
}

std::uint32_t MidiFileReader::readBigEndian(std::size_t count, const char* what) {
    // This read is bounded by the file end, not a track end; readMeta checks a tempo's length
    // against its track before calling it.
    if (bytes.size() - at < count) fail(std::string("is cut short inside the ") + what);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[at++];
    return value;
}

void MidiFileReader::fail(const std::string& what) const { failAt(at, what); }

void MidiFileReader::failAt(std::size_t offset, const std::string& what) const {
    throw MidiFileError(what + " (at byte " + std::to_string(offset) + ")");
}
