/*
 * Summarizes a stereo stream as one low/high Extent per stretch of stretchFrames frames for each
 * channel. addFrame opens a new Extent when a frame starts a stretch and widens the last one
 * otherwise. When the tables are full, mergeNeighbours folds pairs together and doubles
 * stretchFrames before the new entry goes in; extent() maps a frame range onto stretch indices.
 */
#include "WaveSummary.h"

#include <algorithm>

void WaveSummary::add(const float* left, const float* right, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        addFrame(left[i], right[i]);
}

void WaveSummary::addFrame(float left, float right) {
    // The post-increment tests the frame's own index. With stretchFrames 1, frame 65536 finds
    // 65536 entries, merges them into 32768 two-frame stretches and starts entry 32768. Frame
    // 65537 then gives 65537 % 2 == 1 and widens that entry.
    if (total++ % stretchFrames == 0) {
        // A full table merges at a stretch's boundary, which stays one at the doubled length.
        if (stretches[0].size() == Stretches) mergeNeighbours();
        stretches[0].push_back({left, left});
        stretches[1].push_back({right, right});
        return;
    }
    for (int c = 0; c < 2; ++c) {
        float sample = c == 0 ? left : right;
        Extent& last = stretches[c].back();
        last.low = std::min(last.low, sample);
        last.high = std::max(last.high, sample);
    }
}

void WaveSummary::mergeNeighbours() {
    for (auto& channel : stretches) {
        for (std::size_t i = 0; i < channel.size() / 2; ++i)
            channel[i] = {std::min(channel[2 * i].low, channel[2 * i + 1].low),
                          std::max(channel[2 * i].high, channel[2 * i + 1].high)};
        channel.resize(channel.size() / 2);
    }
    stretchFrames *= 2;
}

Extent WaveSummary::extent(int channel, std::int64_t from, std::int64_t to) const {
    const std::vector<Extent>& kept = stretches[channel == 0 ? 0 : 1];
    auto first =
        std::size_t(std::clamp<std::int64_t>(from / stretchFrames, 0, std::int64_t(kept.size())));
    // The index after the stretch that holds frame to - 1. With stretchFrames 4, from 5 and to 9,
    // this reads stretches 1 and 2, which cover frames 4 to 11.
    auto last = std::size_t(
        std::clamp<std::int64_t>((to - 1) / stretchFrames + 1, 0, std::int64_t(kept.size())));
    Extent result{};
    for (std::size_t i = first; i < last; ++i) {
        result.low = i == first ? kept[i].low : std::min(result.low, kept[i].low);
        result.high = i == first ? kept[i].high : std::max(result.high, kept[i].high);
    }
    return result;
}
