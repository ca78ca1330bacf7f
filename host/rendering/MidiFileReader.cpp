/*
 * Reads Standard MIDI Files of format 0 or 1, either from memory or from a regular file through
 * pread. check parses the header, then runs a cursor through every track to its end-of-track
 * marker and records each track's byte range. MidiTrackMerge later reopens one cursor per range,
 * with buffers that share a fixed total size, and merges their channel messages and tempo changes
 * through a heap in tick order. Every error is a MidiFileError that gives the byte offset where it
 * was found.
 */
#include "MidiFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr std::size_t ChunkHeaderSize = 8;
// The 4 MiB that all track cursors of a merge share between them.
constexpr std::size_t AllTrackBuffers = std::size_t(4) << 20;

// Data bytes each channel message carries, by its status's high four bits.
int dataBytesOf(std::uint8_t status) {
    int kind = status & 0xF0;
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte; the other channel
    // messages carry two.
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

double smpteSecondsPerTick(std::uint8_t framesCode, std::uint8_t ticksPerFrame) {
    // The upper byte is minus the frame rate; 29 stands for 30000/1001 frames a second.
    int frames = 256 - framesCode;
    double rate = frames == 29 ? 30000.0 / 1001.0 : double(frames);
    return 1.0 / (rate * ticksPerFrame);
}

[[noreturn]] void failAtOffset(std::uint64_t offset, const std::string& what) {
    throw MidiFileError(what + " (at byte " + std::to_string(offset) + ")");
}

bool isChunk(const MidiBytes& bytes, std::uint64_t at, const char* tag) {
    std::uint8_t found[4];
    // False as well when fewer than four bytes remain at `at`.
    return bytes.read(at, found, 4) == 4 && std::memcmp(found, tag, 4) == 0;
}
} // namespace

std::size_t trackBufferBytes(std::size_t tracks) {
    // Examples: 1 track gets 4096 bytes, 2000 tracks get 2097 bytes each, and 65535 tracks get 64
    // bytes each.
    return std::clamp<std::size_t>(AllTrackBuffers / std::max<std::size_t>(tracks, 1), 16, 4096);
}

MidiBytes::MidiBytes(std::vector<std::uint8_t> bytes)
    : length(bytes.size()), memory(std::move(bytes)) {}

// Takes ownership of the descriptor, which the destructor closes.
MidiBytes::MidiBytes(int descriptor, std::uint64_t size) : fd(descriptor), length(size) {}

MidiBytes::MidiBytes(MidiBytes&& other) noexcept
    : fd(other.fd), length(other.length), memory(std::move(other.memory)) {
    // The moved-from object gives up the descriptor, so that only one object closes it.
    other.fd = -1;
}

MidiBytes::~MidiBytes() {
    if (fd >= 0) close(fd);
}

MidiBytes MidiBytes::open(const std::string& path) {
    // A device or a pipe could be read forever, and its bytes could not be read twice.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        throw MidiFileError("cannot read the MIDI file " + path + ": " + std::strerror(errno));
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        throw MidiFileError("cannot read the MIDI file " + path + ": not a regular file");
    }
    // The length is fixed here from fstat; reads never go beyond it, even if the file grows.
    return MidiBytes(descriptor, std::uint64_t(status.st_size));
}

std::size_t MidiBytes::read(std::uint64_t offset, std::uint8_t* into, std::size_t count) const {
    // Reads at or past the length return 0 bytes.
    if (offset >= length) return 0;
    count = std::size_t(std::min<std::uint64_t>(count, length - offset));
    if (fd < 0) {
        std::copy_n(memory.begin() + std::ptrdiff_t(offset), count, into);
        return count;
    }
    std::size_t done = 0;
    while (done < count) {
        // pread reads at an absolute offset and leaves the descriptor's position alone, which lets
        // read stay const.
        ssize_t got = pread(fd, into + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw MidiFileError(std::string("cannot read the MIDI file: ") + std::strerror(errno));
        // The count returned may then be short; both callers treat a short read as an error.
        if (got == 0) break; // the file shrank while being read
        done += std::size_t(got);
    }
    return done;
}

MidiTrackCursor::MidiTrackCursor(const MidiBytes& bytes, TrackRange range, std::size_t bufferBytes)
    : source(bytes), at(range.begin), end(range.end), buffer(bufferBytes) {}

// Skipped events (system exclusive, and meta events other than tempo) still add their delta times
// to tick. The loop goes on until a message or a tempo change is found, or the track ends. Once
// ended, the cursor returns false on every later call.
bool MidiTrackCursor::next(TrackEvent& event) {
    bool found = false;
    while (!ended && !found) {
        if (at >= end) failAt(at, "has a track without its end-of-track marker");
        tick += readNumber();
        ended = !readEvent(event, found);
    }
    // The end-of-track marker must be the last bytes of its chunk.
    if (ended && !found && at != end) failAt(at, "has bytes after a track's end-of-track marker");
    return found;
}

bool MidiTrackCursor::readEvent(TrackEvent& event, bool& found) {
    std::uint64_t start = at;
    std::uint8_t first = readByte("event");
    if (first == 0xFF) {
        // Meta and system exclusive events cancel running status, so a data byte right after one
        // is an error.
        runningStatus = 0;
        bool last = false;
        readMeta(event, found, last);
        return !last;
    }
    if (first == 0xF0 || first == 0xF7) { // system exclusive, skipped
        runningStatus = 0;
        std::uint32_t length = readNumber();
        // Comparing the length with the bytes left keeps the skip below inside the track.
        if (length > end - at) failAt(start, "has a system exclusive event longer than its track");
        skip(length);
        return true;
    }
    if (first >= 0xF0) failAt(start, "has a system message, which a file cannot hold");
    event = {TrackEvent::Message, {tick, {first, 0, 0}}, 0};
    // Running status: after 0x90 0x3C 0x64, the bytes 0x3E 0x64 read as another 0x90 message.
    // Stepping at back lets the loop read 0x3E again, as its first data byte, from the buffer.
    if (first < 0x80) {
        if (runningStatus == 0) failAt(start, "has a data byte where an event should start");
        event.message.bytes[0] = runningStatus;
        --at; // the byte read is the first data byte
    }
    runningStatus = event.message.bytes[0];
    for (int i = 1; i <= dataBytesOf(event.message.bytes[0]); ++i) {
        event.message.bytes[i] = readByte("channel message");
        // A byte of 0x80 or above is a status byte, never data, so it ends the message too early
        // and is an error.
        if (event.message.bytes[i] >= 0x80)
            failAt(at - 1, "has a status byte where a data byte should be");
    }
    found = true;
    return true;
}

void MidiTrackCursor::readMeta(TrackEvent& event, bool& found, bool& last) {
    std::uint64_t start = at - 1;
    std::uint8_t type = readByte("meta event");
    std::uint32_t length = readNumber();
    if (length > end - at) failAt(start, "has a meta event longer than its track");
    if (type == 0x2F) {
        if (length != 0) failAt(start, "has an end-of-track marker with data");
        // No return here: type 0x2F is not tempo, so it falls through to skip(0).
        last = true;
    }
    if (type != 0x51) {
        skip(length);
        return;
    }
    if (length != 3) failAt(start, "has a tempo event that is not three bytes long");
    // Tempo is three big-endian bytes of microseconds per quarter note. For example, 07 A1 20
    // gives 500000, which is 120 quarters a minute.
    std::uint32_t tempo = 0;
    for (int i = 0; i < 3; ++i)
        tempo = tempo << 8 | readByte("tempo");
    if (tempo == 0) failAt(start, "has a tempo of 0 microseconds per quarter note");
    event = {TrackEvent::Tempo, {tick, {0, 0, 0}}, tempo};
    found = true;
}

// Each byte gives seven bits, and a set high bit means another byte follows. For example, 0x81
// 0x48 is 1*128 + 72 = 200. At most four bytes are allowed, which gives 28 bits.
std::uint32_t MidiTrackCursor::readNumber() {
    std::uint64_t start = at;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = readByte("variable-length number");
        value = value << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) return value;
    }
    failAt(start, "has a variable-length number longer than four bytes");
}

std::uint8_t MidiTrackCursor::readByte(const char* what) {
    // Reads past the track's end fail before the source is touched.
    if (at >= end) failAt(at, std::string("is cut short inside a ") + what);
    // The buffer is refilled from `at` whenever `at` falls outside the window it holds; the refill
    // never reaches beyond the track's end.
    if (at < bufferStart || at >= bufferStart + bufferFilled) {
        bufferStart = at;
        bufferFilled = source.read(at, buffer.data(),
                                   std::size_t(std::min<std::uint64_t>(buffer.size(), end - at)));
        if (bufferFilled == 0) failAt(at, "could not be read to its end");
    }
    return buffer[std::size_t(at++ - bufferStart)];
}

// There is no bounds check here; each caller has already compared the count with end - at.
void MidiTrackCursor::skip(std::uint32_t count) { at += count; }

void MidiTrackCursor::failAt(std::uint64_t offset, const std::string& what) const {
    failAtOffset(offset, what);
}

// Every cursor reads from the same MidiBytes. Each track's first event is put on the heap straight
// away.
MidiTrackMerge::MidiTrackMerge(const MidiBytes& bytes, const MidiFileLayout& layout) {
    std::size_t bufferBytes = trackBufferBytes(layout.tracks.size());
    cursors.reserve(layout.tracks.size());
    for (const TrackRange& range : layout.tracks)
        cursors.emplace_back(bytes, range, bufferBytes);
    for (std::size_t track = 0; track < cursors.size(); ++track)
        advance(track);
}

// Used as the heap's ordering, this puts the earliest tick at the front. Events at the same tick
// come from the lower track index first.
bool MidiTrackMerge::later(const Pending& a, const Pending& b) {
    if (a.event.message.tick != b.event.message.tick)
        return a.event.message.tick > b.event.message.tick;
    return a.track > b.track;
}

void MidiTrackMerge::advance(std::size_t track) {
    Pending pending{{}, track};
    // A track that has run out adds nothing, so the heap holds at most one pending event for each
    // track.
    if (!cursors[track].next(pending.event)) return;
    heap.push_back(pending);
    std::push_heap(heap.begin(), heap.end(), later);
}

bool MidiTrackMerge::next(TrackEvent& event) {
    if (heap.empty()) return false;
    std::pop_heap(heap.begin(), heap.end(), later);
    Pending taken = heap.back();
    heap.pop_back();
    event = taken.event;
    // Only the track that was just taken from is refilled, so the heap's order holds across
    // tracks.
    advance(taken.track);
    return true;
}

// Chunks of any kind are walked by their lengths, but only MTrk chunks count toward the header's
// track count. Each track is parsed in full here, so malformed events are reported before any
// merge begins.
MidiFileLayout MidiFileReader::check(const MidiBytes& bytes) {
    MidiFileReader reader(bytes);
    MidiFileLayout layout;
    int tracks = 0;
    reader.readHeader(layout, tracks);
    std::uint64_t size = bytes.size();
    std::uint64_t& at = reader.at;
    for (int track = 0; track < tracks;) {
        // Example: a header promising 3 tracks in a file holding two fails here, before reading a
        // third chunk header.
        if (size - at < ChunkHeaderSize)
            reader.fail("ends before track " + std::to_string(track + 1));
        std::uint64_t chunkStart = at;
        bool isTrack = isChunk(bytes, at, "MTrk");
        at += 4;
        std::uint32_t length = reader.readBigEndian(4, "chunk length");
        // Checked before `at` moves on, so `at` never passes the end of the file.
        if (length > size - at)
            failAtOffset(chunkStart, "has a chunk of " + std::to_string(length) +
                                         " bytes that runs past the end of the file");
        // Chunks of other kinds are skipped, as readers of the format must.
        if (isTrack) {
            TrackRange range{at, at + length};
            MidiTrackCursor cursor(bytes, range, trackBufferBytes(1));
            // The body is empty on purpose: draining the cursor parses every event and throws at
            // the first fault.
            for (TrackEvent event{}; cursor.next(event);) {
            }
            layout.tracks.push_back(range);
            ++track;
        }
        // The next chunk starts from the recorded length, however far the cursor read.
        at = chunkStart + ChunkHeaderSize + length;
    }
    return layout;
}

void MidiFileReader::readHeader(MidiFileLayout& layout, int& tracks) {
    // 14 bytes are the 8-byte chunk header plus the three 2-byte fields.
    if (bytes.size() < 14 || !isChunk(bytes, 0, "MThd")) fail("has no MIDI header");
    at = 4;
    std::uint32_t length = readBigEndian(4, "header length");
    // A header longer than 6 bytes is accepted; the position set at the end skips its extra bytes.
    if (length < 6 || length > bytes.size() - at)
        failAtOffset(4, "has a header of the wrong length");
    std::uint32_t format = readBigEndian(2, "format");
    tracks = int(readBigEndian(2, "track count"));
    std::uint32_t division = readBigEndian(2, "time division");
    auto high = std::uint8_t(division >> 8);
    auto low = std::uint8_t(division & 0xFF);
    if (format > 1)
        failAtOffset(8, "is of format " + std::to_string(format) + "; zubhost reads 0 and 1");
    if (format == 0 && tracks != 1)
        failAtOffset(10, "is of format 0 but has " + std::to_string(tracks) + " tracks");
    // With the high bit set, the high byte is the frame code and the low byte is ticks per frame.
    // For example, 0xE7 0x28 gives 25 frames and 40 ticks.
    if (high & 0x80) {
        int frames = 256 - high;
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || low == 0)
            failAtOffset(12, "has an SMPTE time division of an unknown frame rate");
        layout.secondsPerTick = smpteSecondsPerTick(high, low);
    } else {
        // Otherwise the whole 15-bit value is ticks per quarter note.
        layout.ticksPerQuarter = int(division);
        if (layout.ticksPerQuarter == 0) failAtOffset(12, "counts 0 ticks per quarter note");
    }
    at = 8 + length;
}

// Reads up to four big-endian bytes at `at`, so 00 00 00 06 gives 6; a short read is an error.
std::uint32_t MidiFileReader::readBigEndian(std::size_t count, const char* what) {
    std::uint8_t field[4];
    if (bytes.read(at, field, count) != count) fail(std::string("is cut short inside the ") + what);
    at += count;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | field[i];
    return value;
}

// The error names the current position.
void MidiFileReader::fail(const std::string& what) const { failAtOffset(at, what); }
