#pragma once

// The frames of a processing call that are still to be rendered: two input and two output
// channels, all at the same frame.

#include <cstdint>

struct StereoSpan {
    const float* in[2];
    float* out[2];

    void advance(std::int32_t frames) {
        for (int channel = 0; channel < 2; ++channel) {
            in[channel] += frames;
            out[channel] += frames;
        }
    }
};
