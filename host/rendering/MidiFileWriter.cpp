/*
 * Collects events as pulse-stamped byte strings in the order they are added. On save it sorts a
 * copy by pulse and writes it as one track at PulsesPerQuarter through the smf library. Nothing
 * reaches a file before save, and save leaves the entries in place, so it can be called again.
 */
#include "MidiFileWriter.h"

#include <smf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

// Rounds to the nearest pulse: beat 1.5 gives 720, and beat 1/3 gives 160.
int MidiFileWriter::pulseAt(double beat) { return int(std::lround(beat * PulsesPerQuarter)); }

void MidiFileWriter::setTempo(double beat, double beatsPerMinute) {
    // Microseconds per quarter note: 120 beats per minute gives 500000, stored below as a
    // set-tempo meta event whose last three bytes hold it big-endian.
    auto micros = long(std::lround(60.0e6 / beatsPerMinute));
    entries.push_back({pulseAt(beat),
                       {0xFF, 0x51, 0x03, (unsigned char)(micros >> 16),
                        (unsigned char)(micros >> 8), (unsigned char)micros}});
}

void MidiFileWriter::addNote(double beat, double lengthBeats, int note, int velocity, int channel) {
    addMessage(beat, 0x90 | channel, note, velocity);
    // The note ends with a 0x80 message of velocity 0 at beat + lengthBeats.
    addMessage(beat + lengthBeats, 0x80 | channel, note, 0);
}

void MidiFileWriter::addMessage(double beat, int status, int data1, int data2) {
    std::vector<unsigned char> bytes{(unsigned char)status, (unsigned char)data1};
    // Program change and channel pressure carry one data byte.
    int kind = status & 0xF0;
    if (kind != 0xC0 && kind != 0xD0) bytes.push_back((unsigned char)data2);
    entries.push_back({pulseAt(beat), bytes});
}

void MidiFileWriter::save(const std::string& path) const {
    std::unique_ptr<smf_t, void (*)(smf_t*)> file(smf_new(), smf_delete);
    if (!file || smf_set_ppqn(file.get(), PulsesPerQuarter) != 0)
        throw std::runtime_error("cannot make a MIDI file");
    smf_track_t* track = smf_track_new();
    smf_add_track(file.get(), track);
    // Events go into a track in time order; stable sorting keeps a note-off ahead of a note-on
    // added after it at the same pulse.
    std::vector<Entry> ordered = entries;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Entry& a, const Entry& b) { return a.pulse < b.pulse; });
    for (const Entry& entry : ordered) {
        // The call takes a non-const pointer, so the const entry's bytes are cast to pass them.
        smf_event_t* event = smf_event_new_from_pointer(
            const_cast<unsigned char*>(entry.bytes.data()), int(entry.bytes.size()));
        if (event == nullptr) throw std::runtime_error("cannot make a MIDI event");
        smf_track_add_event_pulses(track, event, entry.pulse);
    }
    if (smf_save(file.get(), path.c_str()) != 0)
        throw std::runtime_error("cannot write the MIDI file " + path);
}
