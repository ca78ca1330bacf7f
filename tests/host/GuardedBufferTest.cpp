#include "GuardedBuffer.h"

#include <gtest/gtest.h>

TEST(GuardedBuffer, NoticesAWriteJustPastEitherEnd) {
    struct Case {
        long offset; // from the start of the payload
        bool intact;
    };
    const Case cases[] = {{0, true}, {8, true}, {9, false}, {-1, false}, {9 + 63, false}};
    for (const Case& c : cases) {
        GuardedBuffer buffer(9);
        buffer.data()[c.offset] = 'x';
        EXPECT_EQ(buffer.intact(), c.intact) << "write at " << c.offset;
    }
}

TEST(GuardedBuffer, ChannelsGuardEachChannel) {
    GuardedChannels channels(2, 16);
    channels.fill(1.0f);
    EXPECT_TRUE(channels.intact());
    channels.pointers()[1][16] = 0.0f; // one sample past the second channel
    EXPECT_FALSE(channels.intact());
}

TEST(GuardedBuffer, APatternedBufferTellsHowFarThePluginWrote) {
    GuardedBuffer buffer = GuardedBuffer::patterned(16);
    EXPECT_EQ(buffer.written(), 0u);
    buffer.data()[0] = 'a';
    buffer.data()[5] = '\0'; // what lies between counts as written too
    EXPECT_EQ(buffer.written(), 6u);
    EXPECT_TRUE(buffer.intact());
    buffer.data()[16 + 63] = 'x'; // the last byte of the guard
    EXPECT_FALSE(buffer.intact());
}
