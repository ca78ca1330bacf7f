#include "Renderer.h"
#include "HostTestSupport.h"
#include "Opcodes.h"

#include <gtest/gtest.h>

TEST(MessagesInBlock, GivesOffsetsWithinTheBlock) {
    std::vector<MidiMessage> messages{{0, {0x90, 1, 1}},
                                      {99, {0x90, 2, 1}},
                                      {100, {0x90, 3, 1}},
                                      {100, {0x80, 3, 0}},
                                      {250, {0x90, 4, 1}}};
    std::size_t next = 0;
    auto first = messagesInBlock(messages, next, 0, 100);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].first, 99);
    auto second = messagesInBlock(messages, next, 100, 100);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].first, 0);
    EXPECT_EQ(second[1].second.bytes[0], 0x80); // same frame keeps the file's order
    EXPECT_TRUE(messagesInBlock(messages, next, 200, 50).empty());
    auto last = messagesInBlock(messages, next, 250, 1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].first, 0);
}

namespace {
const SignalSource Constant = [](std::int64_t, std::size_t frames, float* left, float* right) {
    std::fill(left, left + frames, 0.5f);
    std::fill(right, right + frames, -0.25f);
};

Rendering renderToy(std::int32_t blockSize, const MidiSequence& midi, std::optional<double> tail) {
    PluginModule module(toyPlugin());
    HostedInstance plugin(module.entry());
    plugin.start(44100.0f, blockSize);
    RenderSettings settings;
    settings.blockSize = blockSize;
    settings.tailSeconds = tail;
    return Renderer(plugin, settings).render(Constant, 1000, midi);
}
} // namespace

// The toy gate opens at its note's frame and glides up; wherever the blocks are cut, the note
// takes effect on the same frame and the output is the same.
TEST(Renderer, NotesTakeEffectOnTheirFrameWhateverTheBlockSize) {
    MidiSequence midi({{250, {0x90, 60, 100}}, {700, {0x80, 60, 0}}});
    Rendering reference = renderToy(4096, midi, 0.0);
    ASSERT_EQ(reference.output.frames(), 1000u);
    EXPECT_EQ(reference.output.left[249], 0.0f);
    EXPECT_GT(reference.output.left[250], 0.0f);
    EXPECT_LT(reference.output.right[250], 0.0f);
    for (std::int32_t block : {1, 7, 100, 250, 512}) {
        Rendering cut = renderToy(block, midi, 0.0);
        EXPECT_EQ(cut.output.left, reference.output.left) << "blocks of " << block;
        EXPECT_EQ(cut.output.right, reference.output.right) << "blocks of " << block;
    }
}

TEST(Renderer, TailRunsAGivenTimeOrUntilTheOutputIsSilent) {
    MidiSequence midi({{100, {0x90, 60, 100}}, {1200, {0x80, 60, 0}}});
    // A given tail follows the later of the input's end and the last message.
    EXPECT_EQ(renderToy(64, midi, 0.5).output.frames(), 1201u + 22050u);
    // Without one, rendering stops at the first silent block after both, here within the
    // toy's glide back to zero.
    Rendering automatic = renderToy(64, midi, std::nullopt);
    EXPECT_GT(automatic.output.frames(), 1201u);
    EXPECT_LT(automatic.output.frames(), 1201u + 44100u);
    EXPECT_EQ(automatic.output.frames() % 64, 0u);
    EXPECT_EQ(automatic.input.frames(), automatic.output.frames());
}
