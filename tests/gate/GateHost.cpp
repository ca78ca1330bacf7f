/*
 * Wraps one gate instance from the shared plugin library in a test-friendly host and adds helpers
 * for building MIDI records, making repeatable noise and measuring envelopes. Every GateHost
 * creates its instance from the same library entry and sends all of its traffic through the
 * FakeHost member's dispatcher and processing calls. play cuts a whole signal into host-sized
 * blocks, rebases each event onto the block that holds it and sends one event block before each
 * processing call, so events always arrive ahead of the audio they belong to.
 */
#include "GateHost.h"

#include "Opcodes.h"
#include "PluginLibrary.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace {
// The function-local static loads the library once, on first use, and every GateHost in the
// process then shares it.
PluginLibrary& library() {
    static PluginLibrary loaded;
    return loaded;
}
} // namespace

MidiEventRecord midiEvent(std::int32_t offset, std::uint8_t status, std::uint8_t data1,
                          std::uint8_t data2, std::int32_t kind) {
    // midiRecord fills in the offset and the three MIDI bytes, and only the record kind is set
    // here.
    MidiEventRecord event = midiRecord(offset, status, data1, data2);
    event.kind = kind;
    return event;
}

MidiEventRecord noteOn(std::int32_t offset, std::uint8_t velocity, std::uint8_t note) {
    return midiEvent(offset, 0x90, note, velocity);
}

MidiEventRecord noteOff(std::int32_t offset, std::uint8_t note) {
    return midiEvent(offset, 0x80, note, 64);
}

Stereo noise(std::size_t frames) {
    Stereo signal(frames);
    // The fixed seed makes every call return the same samples, so tests can compare runs exactly.
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits run from 0 to 2^24-1, and subtracting 2^23 centres them on
        // -2^23..2^23-1, so dividing by 2^23 gives -1 up to just under 1.
        return float(std::int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
    };
    for (std::size_t i = 0; i < frames; ++i) {
        // Left and right draw alternate values from one sequence, so the two channels differ.
        signal.left[i] = next();
        signal.right[i] = next();
    }
    return signal;
}

GateHost::GateHost() {
    // Failing to create an instance throws, so no test ever runs against a missing plugin.
    if (host.create(library().entry()) == nullptr) throw std::runtime_error("no gate instance");
}

std::intptr_t GateHost::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                 void* ptr, float opt) {
    return host.dispatch(opcode, index, value, ptr, opt);
}

std::string GateHost::text(std::int32_t opcode, std::int32_t index, std::size_t size) {
    // When the opcode writes nothing, no NUL is found and the whole buffer of '#' comes back,
    // which lets tests detect a refused request.
    std::vector<char> buffer(size, '#');
    dispatch(opcode, index, 0, buffer.data());
    auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return std::string(buffer.begin(), end);
}

std::intptr_t GateHost::sendEvents(const std::vector<MidiEventRecord>& events) {
    EventBlockBuilder block(events);
    return sendBlock(block.block());
}

std::intptr_t GateHost::sendBlock(EventBlock* block) { return dispatch(OpEvents, 0, 0, block); }

void GateHost::process(const Stereo& input, Stereo& output, bool accumulate) {
    // The processing calls take non-const channel pointers, which is why the const input is cast
    // here.
    float* inputs[2] = {const_cast<float*>(input.left.data()),
                        const_cast<float*>(input.right.data())};
    float* outputs[2] = {output.left.data(), output.right.data()};
    // The frame count comes from output, so input must hold at least that many frames.
    auto frames = std::int32_t(output.frames());
    if (accumulate)
        host.processAccumulating(inputs, outputs, frames);
    else
        host.processOverwriting(inputs, outputs, frames);
}

Stereo GateHost::play(const Stereo& input, const std::vector<MidiEventRecord>& events,
                      std::size_t blockSize, bool accumulate) {
    // Starts from a zero-filled output, so accumulating and overwriting give the same result here.
    return play(input, events, blockSize, accumulate, Stereo(input.frames()));
}

Stereo GateHost::play(const Stereo& input, const std::vector<MidiEventRecord>& events,
                      std::size_t blockSize, bool accumulate, Stereo output) {
    dispatch(OpSetBlockSize, 0, std::intptr_t(blockSize));
    // For example, with 150 frames and blockSize 64, the blocks cover 64, 64 and 22 frames.
    for (std::size_t start = 0; start < input.frames(); start += blockSize) {
        std::size_t frames = std::min(blockSize, input.frames() - start);
        std::vector<MidiEventRecord> blockEvents;
        for (MidiEventRecord event : events) {
            auto frame = std::size_t(event.frameOffset);
            // Events outside this block are skipped, and a negative offset becomes a huge size_t
            // here and is dropped as well.
            if (frame < start || frame >= start + frames) continue;
            // Rebases the offset onto the block, so with blockSize 64 an event at frame 100 is
            // sent with offset 36 in the block starting at 64.
            event.frameOffset = std::int32_t(frame - start);
            blockEvents.push_back(event);
        }
        // An event block goes out before every block, even when it is empty.
        sendEvents(blockEvents);
        Stereo in(frames), out(frames);
        std::copy_n(input.left.begin() + std::ptrdiff_t(start), frames, in.left.begin());
        std::copy_n(input.right.begin() + std::ptrdiff_t(start), frames, in.right.begin());
        // The existing output is copied in so that accumulating mode adds to what was already
        // there.
        std::copy_n(output.left.begin() + std::ptrdiff_t(start), frames, out.left.begin());
        std::copy_n(output.right.begin() + std::ptrdiff_t(start), frames, out.right.begin());
        process(in, out, accumulate);
        std::copy(out.left.begin(), out.left.end(), output.left.begin() + std::ptrdiff_t(start));
        std::copy(out.right.begin(), out.right.end(), output.right.begin() + std::ptrdiff_t(start));
    }
    return output;
}

EnvelopeLengths measureEnvelope(const std::vector<float>& output) {
    // For example, {0.2, 0.6, 1, 1, 1, 0.5, 0} gives full at 2, afterFull at 5 and silent at 6, so
    // the lengths are {2, 2, 2}.
    auto full = std::find(output.begin(), output.end(), 1.0f);
    auto afterFull = std::find_if(full, output.end(), [](float sample) { return sample != 1.0f; });
    auto silent = std::find(afterFull, output.end(), 0.0f);
    std::int64_t attack = full - output.begin();
    // If no sample reaches 1.0, full and afterFull are both end, and hold comes out as -1.
    std::int64_t hold = afterFull - full - 1;
    return {attack, hold, silent - output.begin() - attack - hold};
}

bool operator==(const EnvelopeLengths& a, const EnvelopeLengths& b) {
    return a.attack == b.attack && a.hold == b.hold && a.release == b.release;
}

std::ostream& operator<<(std::ostream& out, const EnvelopeLengths& lengths) {
    return out << "{" << lengths.attack << ", " << lengths.hold << ", " << lengths.release << "}";
}
