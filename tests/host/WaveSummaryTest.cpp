#include "WaveSummary.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Frame i holds i on the left and -i on the right, so every extent is known in advance.
WaveSummary ramp(std::int64_t frames, std::size_t blockSize) {
    WaveSummary summary;
    std::vector<float> left(blockSize), right(blockSize);
    for (std::int64_t start = 0; start < frames; start += std::int64_t(blockSize)) {
        auto count = std::size_t(std::min<std::int64_t>(std::int64_t(blockSize), frames - start));
        for (std::size_t i = 0; i < count; ++i) {
            left[i] = float(start + std::int64_t(i));
            right[i] = -left[i];
        }
        summary.add(left.data(), right.data(), count);
    }
    return summary;
}
} // namespace

// Up to 65536 frames each is kept alone; beyond, stretches merge in pairs, so a range is widened
// to the stretches it touches: 160000 frames need stretches of 4 (160000 / 65536 rounded up to
// a power of two).
TEST(WaveSummary, KeepsEveryPeakToTheGrainOfItsStretches) {
    struct Case {
        std::int64_t frames, from, to;
        float low, high;
    };
    const Case cases[] = {
        {100, 0, 100, 0, 99},
        {100, 10, 11, 10, 10},
        {65536, 65000, 65536, 65000, 65535},
        {160000, 0, 160000, 0, 159999},
        {160000, 5, 6, 4, 7},
        {160000, 159998, 160000, 159996, 159999},
        {160000, 159999, 320000, 159996, 159999},
    };
    for (const Case& c : cases)
        for (std::size_t block : {1u, 333u, 4096u}) {
            WaveSummary summary = ramp(c.frames, block);
            EXPECT_EQ(summary.frames(), c.frames);
            Extent left = summary.extent(0, c.from, c.to);
            Extent right = summary.extent(1, c.from, c.to);
            EXPECT_EQ(left.low, c.low) << c.frames << " " << c.from << " " << block;
            EXPECT_EQ(left.high, c.high) << c.frames << " " << c.from << " " << block;
            EXPECT_EQ(right.low, -c.high) << c.frames << " " << c.from << " " << block;
            EXPECT_EQ(right.high, -c.low) << c.frames << " " << c.from << " " << block;
        }
}
