#pragma once

// Stereo audio in and out of any file format libsndfile reads. Mono files feed both channels;
// files with more than two channels give their first two. The output's container follows its
// file name's extension, with the input's sample encoding where the container allows it.

#include <cstdint>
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

    // Throws std::runtime_error, also for a file that ends before the frames its header claims.
    static AudioFile read(const std::string& path);
    // The format to write `path` in: the container its extension names, in the encoding of
    // `inputFormat` (0 for none) where the container allows it. Throws for an unknown extension.
    static int formatFor(const std::string& path, int inputFormat);
    // `format`, or RF64 in its encoding when `frames` stereo frames may not fit in a plain WAV;
    // throws when they may not fit in another container limited to 4 GiB.
    static int fitFormat(int format, std::int64_t frames, const std::string& path);
    // Writes `audio` at `rate` in `format`, one that formatFor gave (floating-point WAV when 0).
    static void write(const std::string& path, const StereoAudio& audio, int rate, int format);
};
