// Turns bytes into a host driving two gate instances in step: parameter and program
// changes, text requests into buffers of the exact sizes hosts give, sample-rate and block-size
// changes, event blocks of any kinds, offsets and counts, and processing calls of any frame
// count. One instance always accumulates onto silent outputs, the other overwrites outputs full
// of garbage; both must give the same samples. Every buffer sits between guard zones that must
// stay untouched, inputs must not change, and while every Velocity To VCA value in play is
// moderate, finite input must give finite output. Any breach aborts, as do the sanitizers.

#include "EventBlockBuilder.h"
#include "GatePlugin.h"
#include "Opcodes.h"
#include "PluginFactory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Each channel buffer carries 16 guard floats on each side, so a write that strays up to 16 floats
// before or past the frames lands in a guard and fails requireGuards.
constexpr std::size_t GuardFrames = 16;
// Frame counts come from an int16 taken modulo 2049, and C++ keeps the dividend's sign, so process
// sees counts from -2048 to 2048.
constexpr std::int32_t MaxFramesPerCall = 2048;
// Caps the frames processed for one fuzz input at 65536, which bounds the run time of inputs that
// are mostly process commands.
constexpr std::int64_t MaxFramesPerInput = 1 << 16;
// Fills the overwriting instance's outputs, so a frame it leaves unwritten keeps this value and
// shows up as a mismatch with the accumulated output.
constexpr float Garbage = 1234.5f;
constexpr std::uint32_t GuardBits = 0x7FC0DEAD; // a NaN no computation produces

// Aborting makes the fuzzer keep the input as a crash, with the message on stderr.
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "gate fuzz: %s\n", what);
    std::abort();
}

// Past the end of the input, byte gives 0 and take gives a zero-filled value, so decoding never
// reads out of range and a truncated command still runs.
class ByteReader {
public:
    ByteReader(const std::uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}
    bool empty() const { return position >= size; }
    std::uint8_t byte() { return position < size ? data[position++] : 0; }
    template <class T> T take() {
        T value{};
        // The inner min keeps size - position from wrapping when position already equals size;
        // with 2 bytes left, take<std::int32_t> copies those 2 and leaves the rest of the value
        // zero.
        std::size_t count = std::min(sizeof value, size - std::min(position, size));
        std::memcpy(&value, data + position, count);
        position += count;
        return value;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position{0};
};

// Values a host might send: the usual range, the edges, and anything a float can hold.
float pickValue(ByteReader& reader) {
    const float infinity = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f, 0.5f, 1.0f, -1.0f, std::nanf(""), infinity, -infinity, 1e30f};
    std::uint8_t choice = reader.byte();
    // Choices 0 to 63 pick one of the eight specials, 64 to 191 map a uint16 to [-0.5, 1.5) (0
    // gives -0.5, 65535 gives about 1.49997), and 192 to 255 reinterpret four raw bytes as a float
    // of any bit pattern.
    if (choice < 64) return specials[choice % 8];
    if (choice < 192) return float(reader.take<std::uint16_t>()) / 32768.0f - 0.5f;
    return reader.take<float>();
}

float pickRate(ByteReader& reader) {
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 1e7f, 1.0f, 0.0f, -44100.0f};
    std::uint8_t choice = reader.byte();
    // Half the choices take a listed rate, including zero, negative, 1 Hz and 10 MHz; the rest
    // take any value pickValue can give.
    return choice < 128 ? rates[choice % 7] : pickValue(reader);
}

std::intptr_t TESSALY_CDECL answerVersion(PluginRecord*, std::int32_t opcode, std::int32_t,
                                          std::intptr_t, void*, float) {
    return opcode == ReqVersion ? 2400 : 0;
}

// One channel's frames between two guard zones.
class GuardedChannel {
public:
    // A negative frame count gives zero frames, so the buffer holds only its guards; with 4 frames
    // it holds 36 floats and frames() points at index 16.
    GuardedChannel(std::int32_t frames, float fill)
        : samples(GuardFrames * 2 + std::size_t(std::max(frames, 0)), fill) {
        float guard;
        std::memcpy(&guard, &GuardBits, sizeof guard);
        std::fill_n(samples.begin(), GuardFrames, guard);
        std::fill_n(samples.rbegin(), GuardFrames, guard);
    }
    float* frames() { return samples.data() + GuardFrames; }
    std::size_t count() const { return samples.size() - 2 * GuardFrames; }
    // Compares bit patterns rather than floats, since the guard value is a NaN and would never
    // compare equal to itself.
    void requireGuards() const {
        for (std::size_t i = 0; i < GuardFrames; ++i) {
            require(bits(samples[i]) == GuardBits, "wrote before a buffer");
            require(bits(samples[samples.size() - 1 - i]) == GuardBits, "wrote past a buffer");
        }
    }
    // Returns the whole vector, guards included, so the input copy taken in process covers the
    // guards as well.
    const std::vector<float>& all() const { return samples; }

private:
    static std::uint32_t bits(float value) {
        std::uint32_t result;
        std::memcpy(&result, &value, sizeof result);
        return result;
    }
    std::vector<float> samples;
};

// Drives two instances made by the same factory with identical calls; only the process entry
// differs, so any difference in their samples comes from accumulating versus overwriting.
class FuzzHost {
public:
    FuzzHost()
        : accumulating(createPlugin<GatePlugin>(answerVersion)),
          overwriting(createPlugin<GatePlugin>(answerVersion)) {
        // The tracker starts every program's value at 0, which counts as moderate in compare.
        std::fill(std::begin(velocityToLevel), std::end(velocityToLevel), 0.0f);
    }
    ~FuzzHost() {
        for (PluginRecord* record : {accumulating, overwriting})
            record->dispatchProc(record, OpClose, 0, 0, nullptr, 0.0f);
    }
    // A copy would send OpClose to the same two records a second time.
    FuzzHost(const FuzzHost&) = delete;
    FuzzHost& operator=(const FuzzHost&) = delete;

    void run(ByteReader& reader) {
        while (!reader.empty()) {
            // The command byte modulo 8 picks the action, and each action reads its operands from
            // the bytes that follow.
            switch (reader.byte() % 8) {
            case 0: setParameter(reader); break;
            case 1: selectOrCopyProgram(reader); break;
            case 2: askTexts(reader); break;
            case 3: changeRate(reader); break;
            case 4: dispatchBoth(OpSetBlockSize, 0, reader.take<std::int32_t>()); break;
            case 5: dispatchBoth(OpSetActive, 0, reader.byte() & 1); break;
            case 6: sendEvents(reader); break;
            default: process(reader); break;
            }
        }
    }

private:
    // Both instances get the same pointer, so text buffers are written by one and then the other;
    // differing return values abort.
    std::intptr_t dispatchBoth(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                               void* ptr = nullptr, float opt = 0.0f) {
        std::intptr_t answer =
            accumulating->dispatchProc(accumulating, opcode, index, value, ptr, opt);
        require(overwriting->dispatchProc(overwriting, opcode, index, value, ptr, opt) == answer,
                "instances answered differently");
        return answer;
    }

    // Tracks each program's Velocity To VCA, the only value that can make the gain unbounded.
    void setParameter(ByteReader& reader) {
        // The byte is read as signed, so indices from -128 to 127 reach setParamProc, negative and
        // out-of-range ones included.
        auto index = std::int32_t(std::int8_t(reader.byte()));
        float value = pickValue(reader);
        for (PluginRecord* record : {accumulating, overwriting})
            record->setParamProc(record, index, value);
        // Records the value for the current program even when it is NaN or infinite; such a value
        // fails the moderate test in compare and turns off the finite-output check.
        if (index == 6) velocityToLevel[current] = value;
    }

    void selectOrCopyProgram(ByteReader& reader) {
        auto program = std::int32_t(std::int8_t(reader.byte()));
        // Only 0 to 7 move the tracker, matching the eight entries of velocityToLevel.
        bool valid = program >= 0 && program < 8;
        if (reader.byte() & 1) {
            // A valid target must answer 1 and gets the current program's tracked value; any other
            // target must answer 0.
            require(dispatchBoth(OpCopyProgram, program) == (valid ? 1 : 0), "copy answer");
            if (valid) velocityToLevel[program] = velocityToLevel[current];
        } else {
            dispatchBoth(OpSetProgram, 0, program);
            if (valid) current = std::size_t(program);
        }
    }

    // Heap buffers of the exact sizes hosts give, so a longer text is caught.
    void askTexts(ByteReader& reader) {
        auto index = std::int32_t(std::int8_t(reader.byte()));
        for (std::int32_t opcode : {OpGetParamName, OpGetParamUnit, OpGetParamText}) {
            auto text = std::make_unique<char[]>(9);
            dispatchBoth(opcode, index, 0, text.get());
        }
        auto name = std::make_unique<char[]>(64);
        dispatchBoth(OpGetProgramName, 0, 0, name.get());
        dispatchBoth(OpProgramNameAt, index, 0, name.get());
        auto pin = std::make_unique<PinInfo>();
        dispatchBoth(OpInputInfo, index, 0, pin.get());
        dispatchBoth(OpOutputInfo, index, 0, pin.get());
        // Builds 0 to 510 characters plus a terminator; ORing with 1 keeps every character
        // nonzero, so the string ends exactly at its last byte (a byte of 3 gives 6 characters and
        // the '\0').
        std::vector<char> text(reader.byte() * 2u + 1u, '\0');
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            text[i] = char(reader.byte() | 1);
        dispatchBoth(OpSetProgramName, 0, 0, text.data());
        dispatchBoth(OpCapability, 0, 0, text.data());
    }

    void changeRate(ByteReader& reader) {
        float rate = pickRate(reader);
        // The low bit picks between setting only the rate and setting a raw int32 block size
        // together with it.
        if (reader.byte() & 1)
            dispatchBoth(OpSetSampleRate, 0, 0, nullptr, rate);
        else
            dispatchBoth(OpSetBlockAndRate, 0, reader.take<std::int32_t>(), nullptr, rate);
    }

    void sendEvents(ByteReader& reader) {
        std::uint8_t shape = reader.byte();
        // With the top bit set the block holds 250 to 313 events (shape 0x85 gives 255), otherwise
        // 0 to 23.
        std::size_t count = shape & 0x80 ? 250 + shape % 64 : shape % 24;
        EventBlockBuilder events;
        for (std::size_t i = 0; i < count; ++i) {
            MidiEventRecord event{};
            std::uint8_t form = reader.byte();
            // Forms 240 to 255 give raw kind numbers 0 to 3 instead of EventKindMidi.
            event.kind = form < 240 ? EventKindMidi : form % 4;
            // Odd forms take any int32 offset, negative or huge; even forms take an int16 modulo
            // 4096, from -4095 to 4095.
            event.frameOffset =
                form & 1 ? reader.take<std::int32_t>() : reader.take<std::int16_t>() % 4096;
            event.midiBytes[0] = reader.byte();
            event.midiBytes[1] = reader.byte();
            event.midiBytes[2] = reader.byte();
            // Forms with form % 17 == 16, such as 16, 33 or 50, go to addMissing instead of adding
            // the event.
            if (form % 17 == 16)
                events.addMissing();
            else
                events.add(event);
        }
        EventBlock* block = events.block();
        // When shape % 7 == 6 the count is negated, so 6 events give a block claiming -6; both
        // instances must still answer 1.
        if (shape % 7 == 6) block->eventCount = -block->eventCount;
        require(dispatchBoth(OpEvents, 0, 0, block) == 1, "events answer");
    }

    void process(ByteReader& reader) {
        std::int32_t frames = reader.take<std::int16_t>() % (MaxFramesPerCall + 1);
        // Once the running total would pass the cap, the call goes ahead with 0 frames, so guards
        // and inputs are still checked.
        if (framesSoFar + std::max(frames, 0) > MaxFramesPerInput) frames = 0;
        framesSoFar += std::max(frames, 0);
        GuardedChannel in[2] = {{frames, 0.0f}, {frames, 0.0f}};
        for (GuardedChannel& channel : in)
            for (std::size_t i = 0; i < channel.count(); ++i)
                channel.frames()[i] = float(reader.take<std::int16_t>()) / 32768.0f;
        // Outputs start silent so that accumulating onto them should equal what overwriting
        // writes.
        GuardedChannel added[2] = {{frames, 0.0f}, {frames, 0.0f}};
        GuardedChannel written[2] = {{frames, Garbage}, {frames, Garbage}};
        // Copies whole buffers, guards included, before either instance runs.
        std::vector<float> inputCopy[2] = {in[0].all(), in[1].all()};
        float* inputs[2] = {in[0].frames(), in[1].frames()};
        float* addedTo[2] = {added[0].frames(), added[1].frames()};
        float* writtenTo[2] = {written[0].frames(), written[1].frames()};
        accumulating->processProc(accumulating, inputs, addedTo, frames);
        overwriting->overwriteProc(overwriting, inputs, writtenTo, frames);
        for (int channel = 0; channel < 2; ++channel) {
            in[channel].requireGuards();
            added[channel].requireGuards();
            written[channel].requireGuards();
            require(std::memcmp(in[channel].all().data(), inputCopy[channel].data(),
                                inputCopy[channel].size() * sizeof(float)) == 0,
                    "changed an input");
            compare(added[channel], written[channel]);
        }
    }

    void compare(GuardedChannel& added, GuardedChannel& written) {
        // NaN or infinity fails the test, as does 1e30, so the finite-output check applies only
        // while the current program's tracked value lies within ±4.
        bool moderate = std::fabs(velocityToLevel[current]) <= 4.0f;
        for (std::size_t i = 0; i < added.count(); ++i) {
            float a = added.frames()[i], w = written.frames()[i];
            // Counts NaN on both sides as a match, since NaN never compares equal.
            require(a == w || (std::isnan(a) && std::isnan(w)),
                    "accumulating onto silence differs from overwriting");
            require(!moderate || std::isfinite(a), "finite input gave a non-finite sample");
        }
    }

    PluginRecord* accumulating;
    PluginRecord* overwriting;
    float velocityToLevel[8];
    std::size_t current{0};
    // Summed over the whole input; negative frame counts add nothing.
    std::int64_t framesSoFar{0};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader reader(data, size);
    // Each input gets a fresh host, so no plug-in state carries over between inputs, and the
    // destructor closes both instances.
    FuzzHost host;
    host.run(reader);
    return 0;
}
