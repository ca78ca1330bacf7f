#include "MidiSequence.h"

#include "MidiFileReader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {
// Seconds from the file's start for ticks asked for in increasing order, through the file's
// tempo changes (or its fixed SMPTE tick length).
class TempoMap {
public:
    explicit TempoMap(const MidiFileContents& file) : contents(file) {
        if (file.ticksPerQuarter == 0)
            secondsPerTick = file.secondsPerTick;
        else
            secondsPerTick = 0.5 / file.ticksPerQuarter; // 120 beats per minute until told
    }

    double secondsAt(std::int64_t tick) {
        for (; contents.ticksPerQuarter != 0 && next < contents.tempos.size() &&
               contents.tempos[next].tick <= tick;
             ++next) {
            const TempoChange& change = contents.tempos[next];
            segmentSeconds += double(change.tick - segmentTick) * secondsPerTick;
            segmentTick = change.tick;
            secondsPerTick = change.microsecondsPerQuarter * 1.0e-6 / contents.ticksPerQuarter;
        }
        return segmentSeconds + double(tick - segmentTick) * secondsPerTick;
    }

private:
    const MidiFileContents& contents;
    std::size_t next{0};
    std::int64_t segmentTick{0};
    double segmentSeconds{0.0};
    double secondsPerTick;
};

bool isNoteOn(const MidiMessage& message) {
    return (message.bytes[0] & 0xF0) == 0x90 && message.bytes[2] != 0;
}

bool isNoteOff(const MidiMessage& message) {
    return (message.bytes[0] & 0xF0) == 0x80 ||
           ((message.bytes[0] & 0xF0) == 0x90 && message.bytes[2] == 0);
}
} // namespace

MidiSequence::MidiSequence(std::vector<MidiMessage> messages) : timeline(std::move(messages)) {
    // On one frame the note-offs go first, as sequencers send them, so a note that ends where
    // the next one starts does not cut that one off.
    auto order = [](const MidiMessage& m) { return std::pair(m.frame, isNoteOff(m) ? 0 : 1); };
    std::stable_sort(
        timeline.begin(), timeline.end(),
        [&](const MidiMessage& a, const MidiMessage& b) { return order(a) < order(b); });
}

MidiSequence MidiSequence::load(const std::string& path, double sampleRate) {
    MidiFileContents file = MidiFileReader::readFile(path);
    TempoMap tempo(file);
    std::vector<MidiMessage> messages;
    messages.reserve(file.messages.size());
    // The nearest frame is where a message takes effect.
    for (const TimedMessage& timed : file.messages)
        messages.push_back({std::llround(tempo.secondsAt(timed.tick) * sampleRate),
                            {timed.bytes[0], timed.bytes[1], timed.bytes[2]}});
    return MidiSequence(std::move(messages));
}

std::int64_t MidiSequence::endFrame() const {
    return timeline.empty() ? 0 : timeline.back().frame + 1;
}

std::vector<NoteSpan> MidiSequence::noteSpans() const {
    std::vector<NoteSpan> spans;
    std::map<std::pair<int, int>, std::vector<std::size_t>> sounding; // (channel, note) -> spans
    for (const MidiMessage& message : timeline) {
        std::pair<int, int> key{message.bytes[0] & 0x0F, message.bytes[1]};
        if (isNoteOn(message)) {
            sounding[key].push_back(spans.size());
            spans.push_back({message.frame, -1, message.bytes[1], message.bytes[2]});
        } else if (isNoteOff(message) && !sounding[key].empty()) {
            spans[sounding[key].front()].end = message.frame;
            sounding[key].erase(sounding[key].begin());
        }
    }
    for (NoteSpan& span : spans)
        if (span.end < 0) span.end = endFrame();
    return spans;
}
