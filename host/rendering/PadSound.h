#pragma once

// The built-in test signal: a soft A major pad, slightly detuned between the channels so the
// stereo image is visible in a plot. It is a pure function of the frame, so any stretch of it
// can be rendered on its own and it goes on for as long as a render needs.

#include <cstddef>
#include <cstdint>

class PadSound {
public:
    explicit PadSound(double sampleRate) : rate(sampleRate) {}
    void render(std::int64_t startFrame, std::size_t frames, float* left, float* right) const;

private:
    double sample(std::int64_t frame, double detune) const;
    double rate;
};
