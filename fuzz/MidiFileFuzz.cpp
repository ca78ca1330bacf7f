// Feeds any bytes to zubhost's MIDI file reader. It must either refuse them with MidiFileError or
// give messages it really found: channel messages with a status and data bytes in range, in
// tick order, no more of them than the bytes could hold, and tempos above zero. Anything else
// aborts, as do the sanitizers.

#include "MidiFileReader.h"

#include <cstdio>
#include <cstdlib>

namespace {
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "MIDI file reader: %s\n", what);
    std::abort();
}

void checkContents(const MidiFileContents& contents, std::size_t size) {
    // Even with running status a message takes a delta time and a data byte.
    require(contents.messages.size() <= size / 2, "more messages than the file can hold");
    std::int64_t tick = 0;
    for (const TimedMessage& message : contents.messages) {
        require(message.tick >= tick, "messages out of tick order");
        tick = message.tick;
        require(message.bytes[0] >= 0x80 && message.bytes[0] < 0xF0, "not a channel message");
        require(message.bytes[1] < 0x80 && message.bytes[2] < 0x80, "a data byte above 127");
    }
    for (const TempoChange& change : contents.tempos)
        require(change.microsecondsPerQuarter > 0, "a tempo of zero");
    require((contents.ticksPerQuarter > 0) != (contents.secondsPerTick > 0.0), "no time division");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        checkContents(MidiFileReader(std::vector<std::uint8_t>(data, data + size)).read(), size);
    } catch (const MidiFileError&) {
        // A refusal is a right answer for malformed bytes.
    }
    return 0;
}
