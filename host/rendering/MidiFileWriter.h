#pragma once

// Writes small standard MIDI files: notes and tempo changes placed in beats. The demo writes
// its pattern this way, so what it renders can be rendered again from the file.

#include <string>
#include <vector>

class MidiFileWriter {
public:
    static constexpr int PulsesPerQuarter = 480;

    void setTempo(double beat, double beatsPerMinute);
    void addNote(double beat, double lengthBeats, int note, int velocity, int channel = 0);
    // Adds a message of two or three bytes, for files that test a host's handling of them.
    void addMessage(double beat, int status, int data1, int data2);
    void save(const std::string& path) const; // throws std::runtime_error

private:
    struct Entry {
        int pulse;
        std::vector<unsigned char> bytes;
    };
    static int pulseAt(double beat);
    std::vector<Entry> entries;
};
