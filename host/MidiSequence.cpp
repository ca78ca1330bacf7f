#include "MidiSequence.h"

#include <smf.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {
bool isChannelMessage(const smf_event_t& event) {
    return event.midi_buffer_length >= 1 && event.midi_buffer[0] >= 0x80 &&
           event.midi_buffer[0] < 0xF0;
}

bool isNoteOn(const MidiMessage& message) {
    return (message.bytes[0] & 0xF0) == 0x90 && message.bytes[2] != 0;
}

bool isNoteOff(const MidiMessage& message) {
    return (message.bytes[0] & 0xF0) == 0x80 ||
           ((message.bytes[0] & 0xF0) == 0x90 && message.bytes[2] == 0);
}
} // namespace

MidiSequence::MidiSequence(std::vector<MidiMessage> messages) : timeline(std::move(messages)) {
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const MidiMessage& a, const MidiMessage& b) { return a.frame < b.frame; });
}

MidiSequence MidiSequence::load(const std::string& path, double sampleRate) {
    std::unique_ptr<smf_t, void (*)(smf_t*)> file(smf_load(path.c_str()), smf_delete);
    if (!file) throw std::runtime_error("cannot read the MIDI file " + path);
    std::vector<MidiMessage> messages;
    // libsmf merges the tracks in time order and gives each event its time in seconds from the
    // file's tempo map; the nearest frame is where the event takes effect.
    while (smf_event_t* event = smf_get_next_event(file.get())) {
        if (!isChannelMessage(*event)) continue;
        MidiMessage message{std::llround(event->time_seconds * sampleRate), {0, 0, 0}};
        int length = std::min(event->midi_buffer_length, 3);
        std::copy(event->midi_buffer, event->midi_buffer + length, message.bytes);
        messages.push_back(message);
    }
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
