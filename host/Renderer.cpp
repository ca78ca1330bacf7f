/*
 * Runs a whole signal and MIDI sequence through the plug-in in blocks. render sets the length as
 * the later of the source's end and the last MIDI frame, adds the tail, and calls renderBlock for
 * each block. renderBlock appends the block's source frames to the input recording and feeds them
 * to the plug-in's input channels. It then sends the block's MIDI, processes the block, checks the
 * guards and appends the first two outputs. One message cursor runs through all the blocks, so
 * each message is sent once, and only if the sequence is in time order.
 */
#include "Renderer.h"

#include "EventBlockBuilder.h"
#include "Opcodes.h"
#include "ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
constexpr std::int32_t MaxChannels = 64;

// Rejects negative counts and counts above MaxChannels, so the channel sets built for each block
// stay bounded; for example, -1 gives "the plug-in declares -1 inputs".
std::size_t channelCount(std::int32_t declared, const char* what) {
    if (declared < 0 || declared > MaxChannels)
        throw std::runtime_error("the plug-in declares " + std::to_string(declared) + " " + what);
    return std::size_t(declared);
}

// True only when every sample's magnitude is at most SilenceLevel; a zero-length block counts as
// silent.
bool silent(const float* samples, std::size_t frames) {
    return std::all_of(samples, samples + frames,
                       [](float x) { return std::fabs(x) <= Renderer::SilenceLevel; });
}
} // namespace

std::vector<std::pair<std::int32_t, MidiMessage>>
messagesInBlock(const std::vector<MidiMessage>& messages, std::size_t& next, std::int64_t start,
                std::int32_t frames) {
    std::vector<std::pair<std::int32_t, MidiMessage>> inBlock;
    // Stops at the first message at or past the block's end, so order matters; a message earlier
    // than start is clamped to offset 0 and still sent, not dropped.
    for (; next < messages.size() && messages[next].frame < start + frames; ++next)
        inBlock.emplace_back(std::int32_t(std::max<std::int64_t>(messages[next].frame - start, 0)),
                             messages[next]);
    return inBlock;
}

void addBlockEvents(EventBlockBuilder& events, const std::vector<MidiMessage>& messages,
                    std::size_t& next, std::int64_t start, std::int32_t frames) {
    for (const auto& [offset, message] : messagesInBlock(messages, next, start, frames))
        events.addMidi(offset, message.bytes[0], message.bytes[1], message.bytes[2]);
}

void sendBlockEvents(HostedInstance& plugin, const std::vector<MidiMessage>& messages,
                     std::size_t& next, std::int64_t start, std::int32_t frames) {
    EventBlockBuilder events;
    addBlockEvents(events, messages, next, start, frames);
    if (events.size() > 0) plugin.dispatch(OpEvents, 0, 0, events.block());
}

Renderer::Renderer(HostedInstance& instance, const RenderSettings& renderSettings)
    : plugin(instance), settings(renderSettings),
      inputs(channelCount(instance.record().inputCount, "inputs")),
      outputs(channelCount(instance.record().outputCount, "outputs")) {
    // renderBlock always reads output channel 0, so a plug-in without outputs cannot be rendered.
    if (outputs == 0) throw std::runtime_error("the plug-in has no outputs");
    // A block size of 0 would make every block empty, and render's loop would never advance.
    if (settings.blockSize < 1) throw std::runtime_error("the block size must be at least 1");
}

std::int64_t Renderer::framesFor(double seconds) const {
    // Rounds up, so 0.5 s at 44100 Hz gives 22050 frames and any positive fraction of a frame
    // gives at least 1.
    return std::int64_t(std::ceil(seconds * settings.sampleRate));
}

Rendering Renderer::render(const SignalSource& source, std::int64_t sourceFrames,
                           const MidiSequence& midi) {
    std::int64_t body = std::max(sourceFrames, midi.endFrame());
    // With no tailSeconds, MaxAutoTailSeconds only bounds the silence search: a 44100-frame body
    // at 44100 Hz gets a limit of 44100 + 1323000.
    std::int64_t limit = body + framesFor(settings.tailSeconds.value_or(MaxAutoTailSeconds));
    Rendering rendering;
    // The automatic tail ends when the output falls silent, which cannot be foreseen.
    ProgressBar progress(stderr, settings.tailSeconds ? limit : body);
    std::size_t nextMessage = 0;
    for (std::int64_t start = 0; start < limit;) {
        // The last block is cut to what remains: with a limit of 1000 and blocks of 512, the
        // blocks are 512 and then 488.
        auto frames = std::int32_t(std::min<std::int64_t>(settings.blockSize, limit - start));
        bool quiet = renderBlock(rendering, source, start, frames, midi, nextMessage);
        start += frames;
        progress.update(start);
        // The automatic tail stops at the first wholly silent block that ends at or after the
        // body's end; a fixed tail always runs to the limit.
        if (!settings.tailSeconds && start >= body && quiet) break;
    }
    return rendering;
}

bool Renderer::renderBlock(Rendering& rendering, const SignalSource& source, std::int64_t start,
                           std::int32_t frames, const MidiSequence& midi,
                           std::size_t& nextMessage) {
    auto count = std::size_t(frames);
    // The recordings grow by one block per call, so `at` equals start.
    std::size_t at = rendering.input.frames();
    rendering.input.resize(at + count);
    rendering.output.resize(at + count);
    float* left = rendering.input.left.data() + at;
    float* right = rendering.input.right.data() + at;
    source(start, count, left, right);

    // A one-input plug-in hears both channels mixed; further inputs alternate left and right.
    GuardedChannels in(std::max<std::size_t>(inputs, 1), count);
    // With 3 inputs the channels get left, right, left; with none, the single placeholder channel
    // is allocated but left unfilled here.
    for (std::size_t c = 0; c < inputs; ++c)
        for (std::size_t i = 0; i < count; ++i)
            in.channel(c)[i] =
                inputs == 1 ? 0.5f * (left[i] + right[i]) : (c % 2 == 0 ? left[i] : right[i]);
    GuardedChannels out(outputs, count);

    sendBlockEvents(plugin, midi.messages(), nextMessage, start, frames);

    // The plug-in is asked to accumulate when the settings say so or when it offers no overwriting
    // call.
    bool accumulate = settings.accumulate || !plugin.canOverwrite();
    plugin.process(in.pointers(), out.pointers(), frames, accumulate);
    // The guards are checked only after processing, since that is the only point where the plug-in
    // can have written.
    if (!in.intact() || !out.intact())
        throw std::runtime_error("the plug-in wrote past the end of an audio buffer");

    const float* outLeft = out.channel(0);
    // A mono plug-in's single output goes to both sides.
    const float* outRight = out.channel(outputs > 1 ? 1 : 0);
    std::copy(outLeft, outLeft + count, rendering.output.left.data() + at);
    std::copy(outRight, outRight + count, rendering.output.right.data() + at);
    // Only the two copied channels decide silence; any further outputs are ignored.
    return silent(outLeft, count) && silent(outRight, count);
}
