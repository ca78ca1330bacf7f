#pragma once

// Writes stereo audio block by block in a format AudioFile::formatFor chose. Integer encodings
// clip rather than wrap around.

#include <sndfile.h>

#include <cstddef>
#include <string>
#include <vector>

class AudioWriter {
public:
    // Errors name the file `shownName`, e.g. the output a temporary file at `path` becomes.
    AudioWriter(const std::string& path, int sampleRate, int format,
                const std::string& shownName = ""); // throws
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    void write(const float* left, const float* right, std::size_t count); // throws
    // Completes the file; throws when what was written cannot be put out.
    void close();

private:
    std::string name;
    int rate;
    SNDFILE* file{nullptr};
    bool written{false};
    std::vector<float> interleaved;
};
