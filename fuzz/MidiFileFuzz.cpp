// Feeds any bytes to zubhost's MIDI file reader. Its check must either refuse them with
// MidiFileError or pass a file whose events then stream without an error: channel messages with
// a status and data bytes in range, in tick order, no more of them than the bytes could hold,
// and tempos above zero. Anything else aborts, as do the sanitizers.

#include "MidiFileReader.h"

#include <cstdio>
#include <cstdlib>

namespace {
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "MIDI file reader: %s\n", what);
    std::abort();
}

// Streams the checked file's events through the track merge, as a render does.
void checkEvents(const MidiBytes& bytes, const MidiFileLayout& layout) {
    require((layout.ticksPerQuarter > 0) != (layout.secondsPerTick > 0.0), "no time division");
    MidiTrackMerge merge(bytes, layout);
    std::size_t events = 0;
    std::int64_t tick = 0;
    for (TrackEvent event{}; merge.next(event); ++events) {
        require(event.message.tick >= tick, "events out of tick order");
        tick = event.message.tick;
        if (event.kind == TrackEvent::Tempo) {
            require(event.microsecondsPerQuarter > 0, "a tempo of zero");
            continue;
        }
        const std::uint8_t* message = event.message.bytes;
        require(message[0] >= 0x80 && message[0] < 0xF0, "not a channel message");
        require(message[1] < 0x80 && message[2] < 0x80, "a data byte above 127");
    }
    // Even with running status an event takes a delta time and a data byte.
    require(events <= bytes.size() / 2, "more events than the file can hold");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MidiBytes bytes(std::vector<std::uint8_t>(data, data + size));
    MidiFileLayout layout;
    try {
        layout = MidiFileReader::check(bytes);
    } catch (const MidiFileError&) {
        return 0; // a refusal is a right answer for malformed bytes
    }
    // Once checked, reading the events again finds nothing wrong.
    try {
        checkEvents(bytes, layout);
    } catch (const MidiFileError& error) {
        std::fprintf(stderr, "MIDI file reader: refused a checked file: %s\n", error.what());
        std::abort();
    }
    return 0;
}
