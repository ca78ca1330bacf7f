/*
 * Folds note-on and note-off messages into rows of per-stretch maxima, one row per note number.
 * add pairs them per channel and note, counting overlapping note-ons so that only the last
 * matching note-off closes a note; mark then writes the note's loudest velocity into every stretch
 * it covers. Before a frame is written, reach doubles the stretch length until that frame fits, so
 * no frame is clamped into the last stretch. The queries turn a frame range into a stretch range
 * and take its maximum or look for a start in it.
 */
#include "NoteSummary.h"

#include <algorithm>

NoteSummary::NoteSummary() : loudest(Notes * Stretches, 0), starts(Stretches, false) {}

void NoteSummary::add(const MidiMessage& message) {
    bool on = isNoteOn(message);
    if (!on && !isNoteOff(message)) return;
    int note = message.bytes[1] & 0x7F;
    Sounding& key = sounding[std::size_t((message.bytes[0] & 0x0F) * Notes + note)];
    if (on) {
        // Only the first of overlapping note-ons sets the start frame and resets the velocity;
        // later ones can only raise the velocity.
        if (key.held++ == 0) {
            key.since = message.frame;
            key.velocity = 0;
        }
        key.velocity = std::max(key.velocity, int(message.bytes[2]));
        reach(message.frame);
        starts[stretchOf(message.frame)] = true;
        return;
    }
    // A note-off with nothing held is ignored; otherwise only the one that brings the count to
    // zero marks the note.
    if (key.held == 0 || --key.held > 0) return;
    mark(note, key.velocity, key.since, message.frame);
}

void NoteSummary::finish(std::int64_t endFrame) {
    for (std::size_t i = 0; i < sounding.size(); ++i) {
        Sounding& key = sounding[i];
        if (key.held == 0) continue;
        // The index is channel * Notes + note, so its remainder is the note number.
        mark(int(i % Notes), key.velocity, key.since, endFrame);
        key.held = 0;
    }
}

void NoteSummary::mark(int note, int velocity, std::int64_t from, std::int64_t to) {
    // A note ended on the frame it started still shows.
    to = std::max(to, from + 1);
    reach(to - 1);
    auto row = loudest.begin() + std::ptrdiff_t(std::size_t(note) * Stretches);
    for (std::size_t s = stretchOf(from); s <= stretchOf(to - 1); ++s)
        row[std::ptrdiff_t(s)] = std::uint8_t(std::max<int>(row[std::ptrdiff_t(s)], velocity));
    low = std::min(low, note);
    high = std::max(high, note);
}

void NoteSummary::reach(std::int64_t frame) {
    while (frame >= capacity()) {
        for (int note = 0; note < Notes; ++note) {
            auto row = loudest.begin() + std::ptrdiff_t(std::size_t(note) * Stretches);
            // Merging in place from the front works because stretch s reads 2s and 2s+1, which no
            // earlier step has overwritten. For example, at one frame per stretch, frame 5000
            // needs one merge, giving two frames per stretch and putting it in stretch 2500.
            for (std::size_t s = 0; s < Stretches / 2; ++s)
                row[std::ptrdiff_t(s)] =
                    std::max(row[std::ptrdiff_t(2 * s)], row[std::ptrdiff_t(2 * s + 1)]);
            std::fill(row + Stretches / 2, row + Stretches, 0);
        }
        for (std::size_t s = 0; s < Stretches / 2; ++s)
            starts[s] = starts[2 * s] || starts[2 * s + 1];
        std::fill(starts.begin() + Stretches / 2, starts.end(), false);
        stretchFrames *= 2;
    }
}

std::int64_t NoteSummary::capacity() const { return stretchFrames * std::int64_t(Stretches); }

std::size_t NoteSummary::stretchOf(std::int64_t frame) const {
    return std::size_t(std::clamp<std::int64_t>(frame / stretchFrames, 0, Stretches - 1));
}

bool NoteSummary::stretchesOf(std::int64_t from, std::int64_t to, std::size_t& first,
                              std::size_t& last) const {
    // Nothing was marked past the stretches' reach.
    to = std::min(to, capacity());
    if (from >= to) return false;
    first = stretchOf(from);
    last = stretchOf(to - 1);
    return true;
}

int NoteSummary::velocity(int note, std::int64_t from, std::int64_t to) const {
    std::size_t first = 0, last = 0;
    if (note < 0 || note >= Notes || !stretchesOf(from, to, first, last)) return 0;
    auto row = loudest.begin() + std::ptrdiff_t(std::size_t(note) * Stretches);
    return *std::max_element(row + std::ptrdiff_t(first), row + std::ptrdiff_t(last) + 1);
}

bool NoteSummary::noteStarts(std::int64_t from, std::int64_t to) const {
    std::size_t first = 0, last = 0;
    if (!stretchesOf(from, to, first, last)) return false;
    return std::find(starts.begin() + std::ptrdiff_t(first),
                     starts.begin() + std::ptrdiff_t(last) + 1,
                     true) != starts.begin() + std::ptrdiff_t(last) + 1;
}
