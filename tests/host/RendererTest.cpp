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
// A render gathered whole, to compare samples.
struct Rendering {
    StereoAudio input;
    StereoAudio output;
    CrowdReport crowded;
};

Rendering gather(Renderer& renderer, const SignalSource& source, std::int64_t sourceFrames,
                 MidiSequence midi) {
    Rendering rendering;
    auto append = [](StereoAudio& audio, const float* const channels[2], std::size_t frames) {
        audio.left.insert(audio.left.end(), channels[0], channels[0] + frames);
        audio.right.insert(audio.right.end(), channels[1], channels[1] + frames);
    };
    RenderSummary summary = renderer.render(
        source, sourceFrames, midi,
        [&](const float* const in[2], const float* const out[2], std::size_t frames) {
            append(rendering.input, in, frames);
            append(rendering.output, out, frames);
        });
    EXPECT_EQ(summary.frames, std::int64_t(rendering.output.frames()));
    rendering.crowded = summary.crowded;
    return rendering;
}

const SignalSource Constant = [](std::int64_t, std::size_t frames, float* left, float* right) {
    std::fill(left, left + frames, 0.5f);
    std::fill(right, right + frames, -0.25f);
};

Rendering renderToy(std::int32_t blockSize, const std::vector<MidiMessage>& midi,
                    std::optional<double> tail, const std::string& toy = "None",
                    bool accumulate = false) {
    PluginModule module(toyPlugin(toy));
    HostedInstance plugin(module.entry());
    plugin.start(44100.0f, blockSize);
    RenderSettings settings;
    settings.blockSize = blockSize;
    settings.tailSeconds = tail;
    settings.accumulate = accumulate;
    Renderer renderer(plugin, settings);
    return gather(renderer, Constant, 1000, MidiSequence(midi));
}
} // namespace

// The toy gate opens at its note's frame and glides up; wherever the blocks are cut, the note
// takes effect on the same frame and the output is the same.
TEST(Renderer, NotesTakeEffectOnTheirFrameWhateverTheBlockSize) {
    std::vector<MidiMessage> midi{{250, {0x90, 60, 100}}, {700, {0x80, 60, 0}}};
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

// A plug-in that cannot overwrite (its flags lack the overwriting bit, and its overwriting
// entry does nothing) is given the accumulating call onto silent outputs, whichever call the
// render asks for: it sounds as the toy that overwrites does.
TEST(Renderer, APluginThatCannotOverwriteIsGivenTheAccumulatingCall) {
    std::vector<MidiMessage> midi{{250, {0x90, 60, 100}}, {700, {0x80, 60, 0}}};
    const Rendering overwriting = renderToy(64, midi, 0.0);
    ASSERT_GT(overwriting.output.left[300], 0.0f);
    for (bool accumulate : {false, true}) {
        Rendering accumulated = renderToy(64, midi, 0.0, "CannotOverwrite", accumulate);
        EXPECT_EQ(accumulated.output.left, overwriting.output.left) << accumulate;
        EXPECT_EQ(accumulated.output.right, overwriting.output.right) << accumulate;
    }
}

TEST(Renderer, TailRunsAGivenTimeOrUntilTheOutputIsSilent) {
    std::vector<MidiMessage> midi{{100, {0x90, 60, 100}}, {1200, {0x80, 60, 0}}};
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

TEST(FramesWithinEventLimit, ShortensABlockBeforeTheFirstMessageOverTheLimit) {
    std::vector<MidiMessage> messages{
        {10, {0x90, 1, 1}}, {20, {0x80, 1, 0}}, {20, {0x90, 2, 1}}, {30, {0x80, 2, 0}}};
    struct Case {
        std::size_t next;
        std::int64_t start;
        std::int32_t frames;
        std::size_t limit;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 0, 100, 4, 100}, // all fit
        {0, 0, 100, 3, 30},  // the fourth, at frame 30, waits for the next block
        {0, 0, 100, 2, 20},  // both messages of frame 20 go together
        {0, 0, 15, 1, 15},   // the second lies beyond the block anyway
        {1, 20, 50, 1, 1},   // two on the block's first frame: one frame, however many
        {3, 30, 8, 1, 8},    // the last message alone
    };
    for (const Case& c : cases) {
        MidiSequence midi(messages);
        for (std::size_t taken = 0; taken < c.next; ++taken)
            midi.take();
        EXPECT_EQ(framesWithinEventLimit(midi, c.start, c.frames, c.limit), c.expected)
            << c.next << " " << c.start << " " << c.frames << " " << c.limit;
    }
}

namespace {
Rendering renderGate(std::int32_t blockSize, const std::vector<MidiMessage>& midi) {
    PluginModule module(TESSALY_PLUGIN);
    HostedInstance plugin(module.entry());
    plugin.start(44100.0f, blockSize);
    RenderSettings settings;
    settings.blockSize = blockSize;
    settings.tailSeconds = 0.0;
    Renderer renderer(plugin, settings);
    return gather(renderer, Constant, 2000, MidiSequence(midi));
}
} // namespace

// The gate takes at most 256 notes a block. 300 note-ons on as many frames in one block of 4096
// would lose the last 44; the host cuts the block short instead, so the output is what blocks
// of one frame give. More than 256 on one frame cannot be cut and are reported.
TEST(Renderer, NoBlockCarriesMoreThan256Events) {
    std::vector<MidiMessage> spread;
    for (std::int64_t frame = 0; frame < 300; ++frame)
        spread.push_back(
            {frame * 5, {0x90, std::uint8_t(frame % 128), std::uint8_t(1 + frame % 127)}});
    Rendering whole = renderGate(4096, spread);
    EXPECT_EQ(whole.output.left, renderGate(1, spread).output.left);
    EXPECT_EQ(whole.crowded.frames, 0u);

    std::vector<MidiMessage> together(300, {10, {0x90, 60, 100}});
    Rendering crowded = renderGate(4096, together);
    ASSERT_EQ(crowded.crowded.first.size(), 1u);
    EXPECT_EQ(crowded.crowded.first[0].frame, 10);
    EXPECT_EQ(crowded.crowded.first[0].messages, 300u);
    EXPECT_EQ(crowded.crowded.frames, 1u);
}
