#pragma once

// The lowest and highest sample of each stretch of a stereo signal, gathered block by block in
// a fixed amount of memory whatever the signal's length: when the stretches run out, each pair
// of neighbours merges into one twice as long. Enough stretches are kept that a plot's pixel
// column covers at least two of them once there are more frames than columns, so the picture
// keeps every peak.

#include <cstddef>
#include <cstdint>
#include <vector>

struct Extent {
    float low{0.0f};
    float high{0.0f};
};

class WaveSummary {
public:
    static constexpr std::size_t Stretches = 65536;

    void add(const float* left, const float* right, std::size_t count);

    std::int64_t frames() const { return total; }
    // The extent of frames [from, to) of a channel (0 left, 1 right), to the stretches' grain.
    Extent extent(int channel, std::int64_t from, std::int64_t to) const;

private:
    void addFrame(float left, float right);
    void mergeNeighbours();

    std::int64_t stretchFrames{1};
    std::int64_t total{0};
    std::vector<Extent> stretches[2];
};
