// The emulated process's heap: aligned blocks, reuse of what was freed, and refusals.

#include "EmulatedHeap.h"

#include <gtest/gtest.h>

TEST(EmulatedHeap, HandsOutAlignedDistinctBlocksAndKnowsTheirSizes) {
    EmulatedHeap heap(0x1000, 0x1000);
    const std::uint32_t a = heap.allocate(1), b = heap.allocate(17), c = heap.allocate(0);
    for (std::uint32_t block : {a, b, c})
        EXPECT_EQ(block % 16, 0u);
    EXPECT_EQ(b - a, 16u);
    EXPECT_EQ(c - b, 32u);
    EXPECT_EQ(heap.blockSize(b), 17u);
    EXPECT_EQ(heap.bytesInUse(), 64u);
}

TEST(EmulatedHeap, ReusesFreedMemoryWithItsNeighboursMerged) {
    EmulatedHeap heap(0x1000, 0x100);
    const std::uint32_t a = heap.allocate(0x40), b = heap.allocate(0x40), c = heap.allocate(0x40);
    EXPECT_EQ(heap.allocate(0x80), 0u); // only 0x40 left at the end
    EXPECT_TRUE(heap.release(b));
    EXPECT_TRUE(heap.release(a));
    EXPECT_EQ(heap.allocate(0x80), a); // a and b merged
    EXPECT_TRUE(heap.release(c));
    EXPECT_EQ(heap.allocate(0x80), c); // c and the free end merged
    EXPECT_EQ(heap.bytesInUse(), 0x100u);
}

TEST(EmulatedHeap, RefusesUnknownAndDoubleReleasesAndOversizedRequests) {
    EmulatedHeap heap(0x1000, 0x1000);
    const std::uint32_t a = heap.allocate(8);
    EXPECT_FALSE(heap.release(a + 4));
    EXPECT_TRUE(heap.release(a));
    EXPECT_FALSE(heap.release(a));
    EXPECT_EQ(heap.allocate(0x1001), 0u);
    EXPECT_EQ(heap.allocate(0xFFFFFFFFu), 0u);
    EXPECT_EQ(heap.blockSize(a), 0u);
}
