#include "Lv2Gate.h"

#include <lv2/atom/util.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The most frames one processing call takes.
constexpr std::int32_t MaxFrames = std::numeric_limits<std::int32_t>::max();

const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (; features != nullptr && *features != nullptr; ++features)
        if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
    return nullptr;
}

using NoteMessage = std::uint8_t[3];

// A note-on or note-off message: its status byte, then two data bytes.
bool isNote(const NoteMessage& message) {
    const std::uint8_t kind = message[0] & 0xF0;
    return (kind == 0x80 || kind == 0x90) && message[1] < 0x80 && message[2] < 0x80;
}

// A note-off, or a note-on of velocity 0, which MIDI counts as one.
bool isNoteOff(const NoteMessage& message) {
    const std::uint8_t kind = message[0] & 0xF0;
    return kind == 0x80 || (kind == 0x90 && message[2] == 0);
}

// The events of a sequence as byte offsets from its body. An event whose header or body would
// reach past the sequence's size ends it, whatever sizes the host wrote.
class SequenceReader {
public:
    explicit SequenceReader(const LV2_Atom_Sequence& sequence)
        : body(reinterpret_cast<const std::uint8_t*>(&sequence.body)), size(sequence.atom.size) {}

    std::uint64_t begin() const { return sizeof(LV2_Atom_Sequence_Body); }
    // Null at the end.
    const LV2_Atom_Event* at(std::uint64_t offset) const {
        if (offset + sizeof(LV2_Atom_Event) > size) return nullptr;
        auto event = reinterpret_cast<const LV2_Atom_Event*>(body + offset);
        if (offset + sizeof(LV2_Atom_Event) + event->body.size > size) return nullptr;
        return event;
    }
    // The offset after `event`, which at(offset) gave.
    static std::uint64_t next(std::uint64_t offset, const LV2_Atom_Event& event) {
        return offset + lv2_atom_pad_size(std::uint32_t(sizeof(LV2_Atom_Event)) + event.body.size);
    }

private:
    const std::uint8_t* body;
    std::uint64_t size;
};

// The frame an event acts on: its own, kept between the frame of the events before it and the
// cycle's end.
std::uint32_t actingFrame(const LV2_Atom_Event& event, std::uint32_t earliest,
                          std::uint32_t frames) {
    const std::int64_t time = event.time.frames;
    if (time <= std::int64_t(earliest)) return earliest;
    return time < std::int64_t(frames) ? std::uint32_t(time) : frames;
}

} // namespace

Lv2Gate* Lv2Gate::create(double sampleRate, const LV2_Feature* const* features) {
    auto map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)));
    auto log = static_cast<LV2_Log_Log*>(const_cast<void*>(feature(features, LV2_LOG__log)));
    LV2_Log_Logger logger;
    lv2_log_logger_init(&logger, map, log);
    // A rate too small for a float rounds to 0, which the gate cannot run at either.
    if (!(sampleRate > 0.0) || sampleRate > double(std::numeric_limits<float>::max()) ||
        float(sampleRate) == 0.0f) {
        lv2_log_error(&logger, "Tessaly: cannot run at a sample rate of %g Hz\n", sampleRate);
        return nullptr;
    }
    Uris uris{};
    if (map != nullptr)
        uris = {map->map(map->handle, LV2_MIDI__MidiEvent),
                map->map(map->handle, LV2_ATOM__Sequence),
                map->map(map->handle, LV2_ATOM__beatTime)};
    else
        lv2_log_warning(&logger,
                        "Tessaly: the host offers no URID map (%s), so no MIDI note can open "
                        "the gate\n",
                        LV2_URID__map);
    return new (std::nothrow) Lv2Gate(float(sampleRate), uris, logger);
}

Lv2Gate::Lv2Gate(float rate, const Uris& mapped, const LV2_Log_Logger& hostLog)
    : sampleRate(rate), uris(mapped), logger(hostLog) {
    activate();
}

void Lv2Gate::connectPort(std::uint32_t port, void* data) {
    switch (port) {
    case PortInLeft:
    case PortInRight: inputs[port - PortInLeft] = static_cast<float*>(data); break;
    case PortOutLeft:
    case PortOutRight: outputs[port - PortOutLeft] = static_cast<float*>(data); break;
    case PortEvents: sequence = static_cast<const LV2_Atom_Sequence*>(data); break;
    default:
        if (port >= PortFirstControl && port < PortCount)
            controls[port - PortFirstControl] = static_cast<const float*>(data);
    }
}

// The gate's queue holds no more than the events of one processing call, so its intake is told
// of no block size that could refuse a note.
void Lv2Gate::activate() {
    plugin.emplace(nullptr);
    plugin->changeBlockSize(MaxFrames);
    plugin->changeSampleRate(sampleRate);
    applied.fill(NotTaken);
}

void Lv2Gate::run(std::uint32_t sampleCount) {
    takeControls();
    if (!audioConnected()) {
        silenceOutputs(sampleCount);
        return;
    }
    renderedTo = 0;
    takeSequence(sampleCount);
    renderTo(sampleCount);
}

// A port left unconnected keeps the value last taken, and so does one holding an infinity or a
// NaN, which would make every sample of an open gate infinite or NaN.
void Lv2Gate::takeControls() {
    for (std::int32_t index = 0; index < ParamCount; ++index) {
        const float* port = controls[std::size_t(index)];
        if (port == nullptr) continue;
        const float value = *port;
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // Only finite values are taken, so a port that still holds its last one is finite.
        std::uint64_t& last = applied[std::size_t(index)];
        if (bits == last) continue;
        if (!std::isfinite(value)) {
            reportNonFinite(index, value);
            continue;
        }
        last = bits;
        plugin->setParameterValue(index, ControlPorts[std::size_t(index)].normalised(value));
    }
}

// The audio thread may log only traces, and only to the host's log: standard error would take
// a system call there.
void Lv2Gate::reportNonFinite(std::int32_t index, float value) {
    bool& told = toldNonFinite[std::size_t(index)];
    if (told || logger.log == nullptr) return;
    told = true;
    lv2_log_trace(&logger,
                  "Tessaly: control port '%s' holds %g, not a finite number; the gate keeps "
                  "its last finite value\n",
                  ControlPorts[std::size_t(index)].symbol, double(value));
}

bool Lv2Gate::audioConnected() const {
    return inputs[0] != nullptr && inputs[1] != nullptr && outputs[0] != nullptr &&
           outputs[1] != nullptr;
}

void Lv2Gate::silenceOutputs(std::uint32_t frames) {
    for (float* output : outputs)
        if (output != nullptr) std::fill_n(output, frames, 0.0f);
}

// Events arrive grouped by the frame they act on. The gate takes a frame's notes as if its
// note-offs came before its note-ons, in whatever order the host wrote them, so a note-off and a
// note-on on one frame leave the gate opened. Each frame then queues one note, which leaves the
// gate as the whole group would: a note-on sets every length, counter and step a note-off sets,
// so the last note-on is all that counts, and a second note-off restarts the release from the
// level the first one started it at.
void Lv2Gate::takeSequence(std::uint32_t frames) {
    if (uris.sequence == 0 || sequence == nullptr || sequence->atom.type != uris.sequence ||
        sequence->body.unit == uris.beatTime)
        return;
    const SequenceReader reader(*sequence);
    std::uint32_t frame = 0;
    FrameNote note;
    for (std::uint64_t offset = reader.begin(); const LV2_Atom_Event* event = reader.at(offset);
         offset = reader.next(offset, *event)) {
        const std::uint32_t acting = actingFrame(*event, frame, frames);
        if (acting != frame) {
            queueNote(frame, note);
            note = {};
            frame = acting;
        }
        takeNote(*event, note);
    }
    queueNote(frame, note);
}

inline void Lv2Gate::takeNote(const LV2_Atom_Event& event, FrameNote& note) const {
    if (event.body.type != uris.midiEvent || event.body.size != sizeof(NoteMessage)) return;
    NoteMessage message;
    std::memcpy(message, &event + 1, sizeof message);
    if (!isNote(message)) return;
    const bool off = isNoteOff(message);
    if (off && note.kind != FrameNote::None) return;
    note.kind = off ? FrameNote::Off : FrameNote::On;
    std::memcpy(note.message, message, sizeof message);
}

// A processing call takes notes at offsets below the most frames it takes, so a note further
// on first renders up to its frame.
inline void Lv2Gate::queueNote(std::uint32_t frame, const FrameNote& note) {
    if (note.kind == FrameNote::None) return;
    if (plugin->queueFull() || frame - renderedTo >= std::uint32_t(MaxFrames)) renderTo(frame);
    const NoteMessage& message = note.message;
    plugin->queueNote(std::int32_t(frame - renderedTo), message[0], message[1], message[2]);
}

// The first processing call takes the queued notes; frames beyond what one call takes follow
// in calls of their own. The queue is empty after every processing call, so a span without
// notes takes none.
void Lv2Gate::renderTo(std::uint32_t frame) {
    do {
        const auto count = std::int32_t(std::min<std::uint32_t>(frame - renderedTo, MaxFrames));
        float* in[2] = {inputs[0] + renderedTo, inputs[1] + renderedTo};
        float* out[2] = {outputs[0] + renderedTo, outputs[1] + renderedTo};
        plugin->processOverwriting(in, out, count);
        renderedTo += std::uint32_t(count);
    } while (renderedTo != frame);
}
