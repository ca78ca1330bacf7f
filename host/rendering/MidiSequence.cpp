#include "MidiSequence.h"

#include "MidiFileReader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {
// Seconds from the file's start for ticks met in increasing order, through the tempo changes
// met so far (or the file's fixed SMPTE tick length).
class TempoMap {
public:
    explicit TempoMap(const MidiFileLayout& layout) : ticksPerQuarter(layout.ticksPerQuarter) {
        if (ticksPerQuarter == 0)
            secondsPerTick = layout.secondsPerTick;
        else
            secondsPerTick = 0.5 / ticksPerQuarter; // 120 beats per minute until told
    }

    void change(std::int64_t tick, std::uint32_t microsecondsPerQuarter) {
        if (ticksPerQuarter == 0) return; // SMPTE time knows no tempo
        segmentSeconds = secondsAt(tick);
        segmentTick = tick;
        secondsPerTick = microsecondsPerQuarter * 1.0e-6 / ticksPerQuarter;
    }

    double secondsAt(std::int64_t tick) const {
        return segmentSeconds + double(tick - segmentTick) * secondsPerTick;
    }

private:
    int ticksPerQuarter;
    std::int64_t segmentTick{0};
    double segmentSeconds{0.0};
    double secondsPerTick;
};

// A file's channel messages in frame order, read as they are asked for.
class FileMessages {
public:
    FileMessages(const std::string& filePath, double rate)
        : path(filePath), bytes(MidiBytes::open(path)), layout(checked(path, bytes)),
          merge(bytes, layout), tempo(layout), sampleRate(rate) {}

    bool next(MidiMessage& message) {
        for (TrackEvent event{}; merge.next(event);) {
            if (event.kind == TrackEvent::Tempo) {
                tempo.change(event.message.tick, event.microsecondsPerQuarter);
                continue;
            }
            // The nearest frame is where a message takes effect.
            const TimedMessage& timed = event.message;
            double seconds = tempo.secondsAt(timed.tick);
            double frame = std::round(seconds * sampleRate);
            if (!(frame < double(MidiSequence::MaxFrame)))
                throw MidiFileError("the MIDI file " + path + " places a message " +
                                    std::to_string(seconds) + " s in, beyond the longest render");
            message = {std::int64_t(frame), {timed.bytes[0], timed.bytes[1], timed.bytes[2]}};
            return true;
        }
        return false;
    }

private:
    static MidiFileLayout checked(const std::string& path, const MidiBytes& bytes) {
        try {
            return MidiFileReader::check(bytes);
        } catch (const MidiFileError& malformed) {
            throw MidiFileError("the MIDI file " + path + " " + malformed.what());
        }
    }

    std::string path;
    MidiBytes bytes;
    MidiFileLayout layout;
    MidiTrackMerge merge;
    TempoMap tempo;
    double sampleRate;
};
} // namespace

bool isNoteOn(const MidiMessage& message) {
    return (message.bytes[0] & 0xF0) == 0x90 && message.bytes[2] != 0;
}

bool isNoteOff(const MidiMessage& message) {
    return (message.bytes[0] & 0xF0) == 0x80 ||
           ((message.bytes[0] & 0xF0) == 0x90 && message.bytes[2] == 0);
}

MidiSequence::MidiSequence(Source source, std::int64_t endFrame, std::uint64_t messages)
    : next(std::move(source)), end(endFrame), count(messages) {}

MidiSequence::MidiSequence(std::vector<MidiMessage> messages) {
    std::stable_sort(messages.begin(), messages.end(),
                     [](const MidiMessage& a, const MidiMessage& b) { return a.frame < b.frame; });
    end = messages.empty() ? 0 : messages.back().frame + 1;
    count = messages.size();
    auto held = std::make_shared<std::vector<MidiMessage>>(std::move(messages));
    next = [held, index = std::size_t(0)](MidiMessage& message) mutable {
        if (index == held->size()) return false;
        message = (*held)[index++];
        return true;
    };
}

MidiSequence MidiSequence::load(const std::string& path, double sampleRate) {
    // A first pass checks the whole file and finds where its messages end, so that a malformed
    // file is refused and the render's length known before anything is rendered.
    FileMessages survey(path, sampleRate);
    std::int64_t endFrame = 0;
    std::uint64_t messages = 0;
    for (MidiMessage message{}; survey.next(message); ++messages)
        endFrame = message.frame + 1;
    auto file = std::make_shared<FileMessages>(path, sampleRate);
    return MidiSequence([file](MidiMessage& message) { return file->next(message); }, endFrame,
                        messages);
}

const MidiMessage* MidiSequence::peek(std::size_t ahead) {
    fill(ahead + 1);
    return ahead < ready.size() ? &ready[ahead] : nullptr;
}

MidiMessage MidiSequence::take() {
    fill(1);
    MidiMessage message = ready.front();
    ready.pop_front();
    if (onTake) onTake(message);
    return message;
}

void MidiSequence::fill(std::size_t wanted) {
    while (ready.size() < wanted) {
        if (!hasUpcoming) hasUpcoming = !sourceDone && next(upcoming);
        if (!hasUpcoming) {
            sourceDone = true;
            return;
        }
        gatherFrame();
    }
}

// On one frame the note-offs go first, as sequencers send them, so a note that ends where the
// next one starts does not cut that one off. Past MaxPerFrame messages of a frame only the
// count is kept: no block could carry them.
void MidiSequence::gatherFrame() {
    std::int64_t frame = upcoming.frame;
    std::uint64_t onFrame = 0;
    do {
        std::vector<MidiMessage>& group = isNoteOff(upcoming) ? frameOffs : frameOthers;
        if (group.size() < MaxPerFrame) group.push_back(upcoming);
        ++onFrame;
        hasUpcoming = next(upcoming);
    } while (hasUpcoming && upcoming.frame == frame);
    sourceDone = !hasUpcoming;
    frameOthers.resize(std::min(frameOthers.size(), MaxPerFrame - frameOffs.size()));
    ready.insert(ready.end(), frameOffs.begin(), frameOffs.end());
    ready.insert(ready.end(), frameOthers.begin(), frameOthers.end());
    frameOffs.clear();
    frameOthers.clear();
    if (onFrame <= MaxPerFrame) return;
    if (crowds.first.size() < CrowdReport::FramesKept) crowds.first.push_back({frame, onFrame});
    ++crowds.frames;
}
