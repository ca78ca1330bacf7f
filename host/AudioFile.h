#pragma once

// Stereo audio in and out of any file format libsndfile reads. Mono files feed both channels;
// files with more than two channels give their first two. The output is written in the format
// the input was read in.

#include <string>
#include <vector>

struct StereoAudio {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t frames() const { return left.size(); }
    void resize(std::size_t frames);
};

struct AudioFile {
    StereoAudio audio;
    int sampleRate{44100};
    int format{0}; // libsndfile's major format and sample encoding

    static AudioFile read(const std::string& path); // throws std::runtime_error
    // Writes `audio` at `rate` in `format` (floating-point WAV when 0).
    static void write(const std::string& path, const StereoAudio& audio, int rate, int format);
};
