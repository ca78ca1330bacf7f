/*
 * Drives a plug-in through a render block by block. render asks framesWithinEventLimit how long
 * the next block may be so it carries no more events than a host allows. renderBlock then pulls
 * that many frames from the source, spreads them over the plug-in's inputs, plays the block with
 * the MIDI taken from the sequence, and passes input and output to the sink. The free helpers cut
 * a time-ordered message list into offsets within a block, either from a vector with a moving
 * index or by taking from a MidiSequence. inputLeft and inputRight are sized once at construction
 * and reused for every block.
 */
#include "Renderer.h"

#include "EventBlockBuilder.h"
#include "OpcodeContract.h"
#include "ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
// Refuses a negative count before it becomes a size_t, where it would wrap to a huge size, and any
// count above MaxChannels.
std::size_t channelCount(std::int32_t declared, const char* what) {
    if (declared < 0 || declared > MaxChannels)
        throw std::runtime_error("the plug-in declares " + std::to_string(declared) + " " + what);
    return std::size_t(declared);
}

// True when every sample lies within plus or minus SilenceLevel; with zero frames all_of gives
// true.
bool silent(const float* samples, std::size_t frames) {
    return std::all_of(samples, samples + frames,
                       [](float x) { return std::fabs(x) <= Renderer::SilenceLevel; });
}
} // namespace

BlockMessages messagesInBlock(const std::vector<MidiMessage>& messages, std::size_t& next,
                              std::int64_t start, std::int32_t frames) {
    BlockMessages inBlock;
    // Stops at the first message at or past the block's end, so the list must be sorted by frame;
    // with start 1024 and frames 512 it takes messages up to frame 1535.
    for (; next < messages.size() && messages[next].frame < start + frames; ++next)
        inBlock.emplace_back(std::int32_t(std::max<std::int64_t>(messages[next].frame - start, 0)),
                             messages[next]);
    return inBlock;
}

namespace {

void addEvents(EventBlockBuilder& events, const BlockMessages& inBlock) {
    for (const auto& [offset, message] : inBlock)
        events.addMidi(offset, message.bytes[0], message.bytes[1], message.bytes[2]);
}

} // namespace

void addBlockEvents(EventBlockBuilder& events, const std::vector<MidiMessage>& messages,
                    std::size_t& next, std::int64_t start, std::int32_t frames) {
    addEvents(events, messagesInBlock(messages, next, start, frames));
}

void sendBlockEvents(HostedInstance& plugin, const std::vector<MidiMessage>& messages,
                     std::size_t& next, std::int64_t start, std::int32_t frames) {
    sendEvents(plugin, messagesInBlock(messages, next, start, frames));
}

void sendEvents(HostedInstance& plugin, const BlockMessages& inBlock) {
    EventBlockBuilder events;
    addEvents(events, inBlock);
    if (events.size() > 0) plugin.dispatch(OpEvents, 0, 0, events.block());
}

BlockMessages messagesInBlock(MidiSequence& midi, std::int64_t start, std::int32_t frames) {
    BlockMessages inBlock;
    // Peeks before taking, so the first message beyond the block stays in the sequence for the
    // next block.
    for (const MidiMessage* next = midi.peek(0); next && next->frame < start + frames;
         next = midi.peek(0)) {
        MidiMessage message = midi.take();
        inBlock.emplace_back(std::int32_t(std::max<std::int64_t>(message.frame - start, 0)),
                             message);
    }
    return inBlock;
}

std::int32_t framesWithinEventLimit(MidiSequence& midi, std::int64_t start, std::int32_t frames,
                                    std::size_t limit) {
    // peek(limit) is the message just past the first `limit` untaken ones; when there is none, all
    // that remain fit in the block.
    const MidiMessage* over = midi.peek(limit);
    if (over == nullptr) return frames;
    std::int64_t firstOver = over->frame;
    if (firstOver >= start + frames) return frames;
    // With start 0, frames 512, limit 4 and the fifth message at frame 300, the block shrinks to
    // 300 frames; a fifth message at `start` itself gives 1, so the render still moves on.
    return std::int32_t(std::max<std::int64_t>(firstOver - start, 1));
}

// Members initialise in declaration order: settings first, so player reads the copied accumulate
// flag, and inputs and outputs before the player built from them.
Renderer::Renderer(HostedInstance& instance, const RenderSettings& renderSettings)
    : settings(renderSettings), inputs(channelCount(instance.record().inputCount, "inputs")),
      outputs(channelCount(instance.record().outputCount, "outputs")),
      player(instance, inputs, outputs, settings.accumulate) {
    if (outputs == 0) throw std::runtime_error("the plug-in has no outputs");
    if (settings.blockSize < 1) throw std::runtime_error("the block size must be at least 1");
    // Each block is at most blockSize frames, because render caps it there before the event limit
    // can only shorten it.
    inputLeft.resize(std::size_t(settings.blockSize));
    inputRight.resize(std::size_t(settings.blockSize));
}

std::int64_t Renderer::framesFor(double seconds) const {
    // Rounds up, so a partial frame counts; 0.01 s at 44100 gives 441 frames.
    return std::int64_t(std::ceil(seconds * settings.sampleRate));
}

std::int64_t Renderer::plannedFrames(std::int64_t sourceFrames, const MidiSequence& midi) const {
    return std::max(sourceFrames, midi.endFrame()) +
           framesFor(settings.tailSeconds.value_or(MaxAutoTailSeconds));
}

RenderSummary Renderer::render(const SignalSource& source, std::int64_t sourceFrames,
                               MidiSequence& midi, const BlockSink& sink) {
    std::int64_t body = std::max(sourceFrames, midi.endFrame());
    std::int64_t limit = plannedFrames(sourceFrames, midi);
    RenderSummary summary;
    // The automatic tail ends when the output falls silent, which cannot be foreseen.
    ProgressBar progress(stderr, settings.tailSeconds ? limit : body);
    while (summary.frames < limit) {
        std::int64_t start = summary.frames;
        // The block is the smaller of blockSize and what is left, then shortened further if it
        // would carry too many events.
        auto frames = framesWithinEventLimit(
            midi, start, std::int32_t(std::min<std::int64_t>(settings.blockSize, limit - start)),
            MaxEventsPerBlock);
        bool quiet = renderBlock(summary, source, sink, frames, midi);
        progress.update(summary.frames);
        // Only the automatic tail stops early: at the first wholly silent block ending at or after
        // the body; a fixed tail runs on to `limit`.
        if (!settings.tailSeconds && summary.frames >= body && quiet) break;
    }
    summary.crowded = midi.crowded();
    return summary;
}

bool Renderer::renderBlock(RenderSummary& summary, const SignalSource& source,
                           const BlockSink& sink, std::int32_t frames, MidiSequence& midi) {
    auto count = std::size_t(frames);
    std::int64_t start = summary.frames;
    float* left = inputLeft.data();
    float* right = inputRight.data();
    source(start, count, left, right);

    // A one-input plug-in hears both channels mixed; further inputs alternate left and right.
    player.begin(count);
    GuardedChannels& in = player.inputs();
    for (std::size_t c = 0; c < inputs; ++c)
        for (std::size_t i = 0; i < count; ++i)
            in.channel(c)[i] =
                inputs == 1 ? 0.5f * (left[i] + right[i]) : (c % 2 == 0 ? left[i] : right[i]);
    if (!player.play(messagesInBlock(midi, start, frames)))
        throw std::runtime_error("the plug-in wrote past the end of an audio buffer");

    GuardedChannels& out = player.outputs();
    // A plug-in with one output has it sent as both left and right.
    const float* output[2] = {out.channel(0), out.channel(outputs > 1 ? 1 : 0)};
    const float* input[2] = {left, right};
    sink(input, output, count);
    summary.frames += frames;
    // Silence is judged on both channels exactly as the sink received them.
    return silent(output[0], count) && silent(output[1], count);
}
