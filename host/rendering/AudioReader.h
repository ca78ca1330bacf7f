#pragma once

// Reads a sound file block by block as stereo: mono feeds both channels, files with more than two
// channels give their first two. A file that ends before the frames its header gives is an
// error naming the frame where reading stopped, never a shorter piece of audio. A stream (a
// pipe) is first copied to a temporary file, and a file whose length cannot be told is read to
// its end to learn it, so the length is always known before the first frame is read.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

class AudioReader {
public:
    explicit AudioReader(const std::string& path); // throws std::runtime_error
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    std::int64_t frames() const { return info.frames; }
    int sampleRate() const { return info.samplerate; }
    int format() const { return info.format; } // libsndfile's container and encoding

    // Fills `count` frames of both channels with the next ones; past the end, silence.
    void read(float* left, float* right, std::size_t count);

private:
    void countToTheEnd();

    std::string path;
    SF_INFO info{};
    SNDFILE* file{nullptr};
    std::int64_t position{0};
    std::vector<float> interleaved;
};
