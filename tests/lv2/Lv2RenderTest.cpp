// The plug-in run through lilv, against TESSALY.so driven through its record with the same
// parameter values and notes: bit for bit, whatever the cycle length, the notes' frames and how
// many notes one cycle carries; and what it does with hosts that leave things out.

#include "AudioPathWatch.h"
#include "Lv2TestHost.h"
#include "Opcodes.h"

#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t StreamFrames = 3 * 4096;

// Port values and the normalised values they stand for (port value over units per value:
// 500 for Attack in ms, 3 for Hold and Release in s, 1 for Hold Mode, 127 for the amounts).
struct Setting {
    const char* name;
    std::array<float, 7> ports;
    std::array<float, 7> normalised;
};

const Setting Settings[] = {
    {"program 1",
     {0.5f, 1.5f, 1.5f, 0.0f, 0.0f, 0.0f, 0.0f},
     {0.001f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {"short fixed hold",
     {15.625f, 0.09375f, 0.1875f, 0.0f, 0.0f, 0.0f, 0.0f},
     {0.03125f, 0.03125f, 0.0625f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {"hold until note-off, note and velocity",
     {2.5f, 0.09375f, 0.046875f, 1.0f, 63.5f, 127.0f, 95.25f},
     {0.005f, 0.03125f, 0.015625f, 1.0f, 0.5f, 1.0f, 0.75f}},
};

Note on(std::int64_t frame, std::uint8_t note = 60, std::uint8_t velocity = 100) {
    return {frame, 0x90, note, velocity};
}
Note off(std::int64_t frame, std::uint8_t note = 60) { return {frame, 0x80, note, 64}; }

// Note patterns over three cycles of `cycle` frames, in the order a host writes them.
struct Pattern {
    const char* name;
    std::vector<Note> (*notes)(std::int64_t cycle);
};

const Pattern Patterns[] = {
    {"first and last frames",
     [](std::int64_t cycle) {
         return std::vector<Note>{on(0), off(cycle - 1), on(cycle, 100, 40), off(2 * cycle - 1),
                                  on(3 * cycle - 1, 20, 127)};
     }},
    {"note-off and note-on on one frame",
     [](std::int64_t) {
         return std::vector<Note>{on(100),           off(2000), on(2000, 72, 90),
                                  on(5000, 30, 127), off(5000), off(9000)};
     }},
    {"300 notes in one cycle",
     [](std::int64_t cycle) {
         std::vector<Note> notes;
         for (std::int64_t k = 0; k < 300; ++k) {
             const std::int64_t frame = cycle + k * cycle / 300;
             if (k % 2 == 0)
                 notes.push_back(on(frame, std::uint8_t(k % 128), std::uint8_t(1 + k % 127)));
             else
                 notes.push_back(off(frame, std::uint8_t(k % 128)));
         }
         return notes;
     }},
};

// The first frame where two streams differ, or none; within `frames` frames when given.
std::string difference(const Stereo& actual, const Stereo& expected,
                       std::size_t frames = std::numeric_limits<std::size_t>::max()) {
    for (std::size_t i = 0; i < std::min(frames, expected.frames()); ++i)
        if (std::memcmp(&actual.left[i], &expected.left[i], sizeof(float)) != 0 ||
            std::memcmp(&actual.right[i], &expected.right[i], sizeof(float)) != 0) {
            std::ostringstream out;
            out << "frame " << i << ": " << actual.left[i] << ", " << actual.right[i]
                << " instead of " << expected.left[i] << ", " << expected.right[i];
            return out.str();
        }
    return "";
}

bool audible(const Stereo& signal) {
    for (float sample : signal.left)
        if (sample != 0.0f) return true;
    return false;
}

float floatBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A buffer of more frames than the machine could give memory for: all but its last page repeat
// one small block of memory, so a run over billions of frames touches only that block, while
// the last page is memory of its own, so what the run leaves in the final frames shows. The
// repeats are mapped in advance, which costs far less than a fault for each page as the run
// first writes it.
class VastBuffer {
public:
    static constexpr std::size_t BlockBytes = std::size_t(1) << 20;
    static constexpr std::size_t PageBytes = 4096;

    // `blocks` repeats of the block, then the page; every frame starts at `fill`.
    VastBuffer(std::size_t blocks, float fill) : bytes(blocks * BlockBytes + PageBytes) {
        void* reserved =
            mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (reserved == MAP_FAILED) throw std::runtime_error("no room for a vast buffer");
        base = static_cast<std::uint8_t*>(reserved);
        const int block = memfd_create("vast-buffer", MFD_CLOEXEC);
        if (block < 0 || ftruncate(block, BlockBytes) != 0)
            throw std::runtime_error("no memory for a vast buffer's block");
        for (std::size_t k = 0; k < blocks; ++k)
            place(mmap(base + k * BlockBytes, BlockBytes, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_FIXED | MAP_POPULATE, block, 0));
        close(block);
        place(mmap(base + blocks * BlockBytes, PageBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0));
        std::fill_n(data(), BlockBytes / sizeof(float), fill);
        std::fill_n(data() + blocks * BlockBytes / sizeof(float), PageBytes / sizeof(float), fill);
    }
    ~VastBuffer() { munmap(base, bytes); }
    VastBuffer(const VastBuffer&) = delete;
    VastBuffer& operator=(const VastBuffer&) = delete;

    float* data() { return reinterpret_cast<float*>(base); }

private:
    static void place(void* mapped) {
        if (mapped == MAP_FAILED) throw std::runtime_error("cannot map a vast buffer's block");
    }

    std::size_t bytes;
    std::uint8_t* base;
};

void setControls(HostedLv2Gate& gate, const std::array<float, 7>& ports) {
    for (std::uint32_t parameter = 0; parameter < 7; ++parameter)
        gate.control(parameter) = ports[parameter];
}

} // namespace

TEST(Lv2Render, BitIdenticalToTheLibrary) {
    const Stereo input = noise(StreamFrames);
    for (const Setting& setting : Settings)
        for (std::size_t cycle : {1, 64, 512, 4096})
            for (const Pattern& pattern : Patterns) {
                SCOPED_TRACE(std::string(setting.name) + ", cycles of " + std::to_string(cycle) +
                             ", " + pattern.name);
                const std::vector<Note> notes = pattern.notes(std::int64_t(cycle));
                HostedLv2Gate gate;
                setControls(gate, setting.ports);
                const Stereo actual = gate.play(input, notes, cycle);
                const Stereo expected = referenceRender(input, notes, cycle, setting.normalised);
                ASSERT_TRUE(audible(expected));
                EXPECT_EQ(difference(actual, expected), "");
            }
}

// Every length follows the rate the host instantiates with.
TEST(Lv2Render, RunsAtEveryRateAHostGives) {
    const Stereo input = noise(StreamFrames);
    const std::vector<Note> notes = {on(10), off(3000), on(6000, 90, 60)};
    for (double rate : {8000.0, 11025.0, 44100.0, 96000.0, 192000.0, 384000.0}) {
        SCOPED_TRACE(rate);
        HostedLv2Gate gate(rate);
        setControls(gate, Settings[2].ports);
        const Stereo expected =
            referenceRender(input, notes, 512, Settings[2].normalised, float(rate));
        EXPECT_EQ(difference(gate.play(input, notes, 512), expected), "");
    }
}

TEST(Lv2Render, RefusesWhatCannotWorkAndSaysWhy) {
    const LilvPlugin* plugin = Lv2World::get().plugin();
    // 1e-50 and the smallest double round to a float rate of 0.
    for (double rate : {0.0, -44100.0, std::nan(""), double(INFINITY), 1e39, 1e-50, 4.9e-324}) {
        SCOPED_TRACE(rate);
        Lv2Features features;
        EXPECT_EQ(lilv_plugin_instantiate(plugin, rate, features.all()), nullptr);
        ASSERT_EQ(features.logged.size(), 1u);
        EXPECT_NE(features.logged[0].find("sample rate"), std::string::npos) << features.logged[0];
    }
}

// Without the URID map no event can be told from another: the gate runs closed, and says so.
TEST(Lv2Render, WithoutTheUridMapRunsSilent) {
    Lv2Features features;
    LilvInstance* instance =
        lilv_plugin_instantiate(Lv2World::get().plugin(), 44100.0, features.logOnly());
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(features.logged.size(), 1u);
    EXPECT_NE(features.logged[0].find(LV2_URID__map), std::string::npos) << features.logged[0];
    HostedLv2Gate forger; // its buffer holds a note sequence in its own map's terms
    forger.forge({on(0)});
    Stereo input(256, 1.0f), output(256, 1.0f);
    const float* ports[4] = {input.left.data(), input.right.data(), output.left.data(),
                             output.right.data()};
    for (std::uint32_t port = 0; port < 4; ++port)
        lilv_instance_connect_port(instance, port, const_cast<float*>(ports[port]));
    lilv_instance_connect_port(instance, 4, forger.sequence());
    lilv_instance_activate(instance);
    lilv_instance_run(instance, 256);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    EXPECT_EQ(difference(output, Stereo(256)), "");
}

// Hold Mode is a toggle, so LV2's rule for toggles holds: on for any value above 0, off for 0
// and below. (The library's own threshold, 0.5, is no business of an LV2 host.)
TEST(Lv2Render, HoldModeIsOnForAnyValueAboveZero) {
    const Stereo input = noise(4096);
    const std::vector<Note> notes = {on(10), off(1000)}; // the fixed hold would last 4134 frames
    for (float port : {1e-30f, 0.1f, 0.25f, 0.4999f, 0.5f, 1.0f, 7.0f, 0.0f, -0.0f, -0.5f}) {
        SCOPED_TRACE(port);
        std::array<float, 7> ports = Settings[1].ports;
        std::array<float, 7> normalised = Settings[1].normalised;
        ports[3] = port;
        normalised[3] = port > 0.0f ? 1.0f : 0.0f;
        HostedLv2Gate gate;
        setControls(gate, ports);
        EXPECT_EQ(difference(gate.play(input, notes, 512),
                             referenceRender(input, notes, 512, normalised)),
                  "");
    }
}

// An infinity or a NaN on a control port never reaches the gate: it keeps the port's last finite
// value, or before any the first program's, and the log says so once for that port. Every NaN
// counts, the one a default NaN has included.
TEST(Lv2Render, NonFiniteControlsKeepTheLastFiniteValue) {
    const float nonFinite[] = {INFINITY,
                               -INFINITY,
                               floatBits(0x7FC00000u),
                               floatBits(0x7FC00001u),
                               floatBits(0xFFC00000u),
                               floatBits(0x7F800001u)};
    const Stereo input = noise(3 * 512);
    const std::vector<Note> notes = {on(10, 60, 64), off(700), on(1100, 90, 30)};
    for (std::uint32_t parameter = 0; parameter < 7; ++parameter)
        for (const Setting& setting : {Settings[0], Settings[2]})
            for (bool fromTheStart : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << "port of parameter " << parameter << ", " << setting.name
                             << (fromTheStart ? ", from the start" : ""));
                HostedLv2Gate gate;
                setControls(gate, setting.ports);
                std::size_t next = 0;
                const Stereo actual = gate.play(input, notes, 64, [&](std::size_t cycle) {
                    if (fromTheStart || cycle > 0)
                        gate.control(parameter) = nonFinite[next++ % std::size(nonFinite)];
                });
                std::array<float, 7> expected = setting.normalised;
                if (fromTheStart) expected[parameter] = Settings[0].normalised[parameter];
                EXPECT_EQ(difference(actual, referenceRender(input, notes, 64, expected)), "");
                ASSERT_EQ(gate.features.logged.size(), 1u);
                const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(
                    Lv2World::get().plugin(),
                    lilv_plugin_get_port_by_index(Lv2World::get().plugin(),
                                                  FirstControlPort + parameter)));
                EXPECT_NE(gate.features.logged[0].find(symbol), std::string::npos)
                    << gate.features.logged[0];
            }
}

// A preset restored between two cycles sets the ports, and the next cycle renders with the
// program's values, as the library does after the host selects the program. (Program 2: the
// library keeps the values set before in program 1.)
TEST(Lv2Render, PresetAppliedMidStreamActsOnTheNextCycle) {
    const Stereo input = noise(2048);
    const std::vector<Note> first = {on(0)};
    const std::vector<Note> second = {on(1024 + 5, 64, 127)};
    HostedLv2Gate gate;
    setControls(gate, Settings[2].ports);
    Stereo actual(input.frames());
    gate.forge(first);
    gate.runCycle(input, actual, 0, 1024);

    const LilvNode* preset = Lv2World::get().node(TessalyUri + std::string("#program2"));
    lilv_world_load_resource(Lv2World::get().world(), preset);
    LilvState* state =
        lilv_state_new_from_world(Lv2World::get().world(), gate.features.uridMap(), preset);
    ASSERT_NE(state, nullptr);
    auto setValue = [](const char* symbol, void* data, const void* value, std::uint32_t,
                       std::uint32_t) {
        LilvNode* name = lilv_new_string(Lv2World::get().world(), symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(Lv2World::get().plugin(), name);
        lilv_node_free(name);
        const std::uint32_t index = lilv_port_get_index(Lv2World::get().plugin(), port);
        static_cast<HostedLv2Gate*>(data)->control(index - FirstControlPort) =
            *static_cast<const float*>(value);
    };
    lilv_state_restore(state, gate.instance(), setValue, &gate, 0, nullptr);
    lilv_state_free(state);
    gate.forge({on(5, 64, 127)});
    gate.runCycle(input, actual, 1024, 1024);

    ReferenceGate reference;
    reference.setParameters(Settings[2].normalised);
    Stereo expected(input.frames());
    reference.render(input, expected, 0, 1024, first, 1024);
    reference.host.dispatch(OpSetProgram, 0, 1);
    reference.render(input, expected, 1024, 1024, second, 1024);
    EXPECT_EQ(difference(actual, expected), "");

    ReferenceGate unchanged;
    unchanged.setParameters(Settings[2].normalised);
    Stereo without(input.frames());
    unchanged.render(input, without, 0, 2048, {on(0), on(1024 + 5, 64, 127)}, 1024);
    EXPECT_NE(difference(actual, without), "");
}

// Out-of-cycle frames: before the cycle acts at its first frame, at or past its end at the
// next cycle's first frame; an event timed before the one ahead of it acts with that one.
TEST(Lv2Render, EventsOutOfPlaceActAtTheNearestFrameTheyMay) {
    const Stereo input = noise(1024);
    HostedLv2Gate gate;
    setControls(gate, Settings[1].ports);
    Stereo actual(input.frames());
    gate.forge({on(-5), on(200, 90, 20), on(150, 40, 60), on(512, 70, 50), on(9000, 80, 30)});
    gate.runCycle(input, actual, 0, 512);
    gate.forge({});
    gate.runCycle(input, actual, 512, 512);
    const Stereo expected = referenceRender(
        input, {on(0), on(200, 90, 20), on(200, 40, 60), on(512, 70, 50), on(512, 80, 30)}, 512,
        Settings[1].normalised);
    EXPECT_EQ(difference(actual, expected), "");
}

// The same after a cycle was cut because one processing call could not take all its notes.
TEST(Lv2Render, EventsOutOfPlaceActWhereTheyMayAfterACut) {
    const Stereo input = noise(512);
    std::vector<Note> notes;
    for (std::int64_t frame = 0; frame < 256; ++frame)
        notes.push_back(frame % 2 == 0 ? on(frame, 50) : off(frame, 50));
    std::vector<Note> expected = notes;
    notes.push_back(on(400, 60, 30));
    notes.push_back(on(10, 70, 120));
    expected.push_back(on(400, 60, 30));
    expected.push_back(on(400, 70, 120));
    HostedLv2Gate gate;
    setControls(gate, Settings[1].ports);
    EXPECT_EQ(difference(gate.play(input, notes, 512),
                         referenceRender(input, expected, 512, Settings[1].normalised)),
              "");
}

// However the host shares its buffers among the audio ports, each port gives what it gives on
// a buffer of its own. Buffers are numbered 0 to 3; the ports are In L, In R, Out L, Out R.
TEST(Lv2Render, AnySharingOfBuffersGivesWhatSeparateBuffersGive) {
    struct Sharing {
        const char* name;
        std::array<std::size_t, 4> buffers;
    };
    const Sharing sharings[] = {
        {"separate", {0, 1, 2, 3}},
        {"each output in place on its input", {0, 1, 0, 1}},
        {"outputs on the other input", {0, 1, 1, 0}},
        {"Out L on In R", {0, 1, 1, 3}},
        {"Out R on In L", {0, 1, 2, 0}},
        {"mono source", {0, 0, 2, 3}},
        {"mono source with Out L on it", {0, 0, 0, 3}},
        {"mono source with Out R on it", {0, 0, 2, 0}},
    };
    const Stereo stereo = noise(6144);
    Stereo mono = stereo;
    mono.right = mono.left;
    // Attack, fixed hold and release at a gain below 1 (Velocity To VCA 95.25, velocity 100),
    // with a second attack from the hold.
    std::array<float, 7> ports = Settings[1].ports;
    std::array<float, 7> normalised = Settings[1].normalised;
    ports[6] = 95.25f;
    normalised[6] = 0.75f;
    const std::vector<Note> notes = {on(10), on(900, 30, 100)};
    for (const Sharing& sharing : sharings) {
        SCOPED_TRACE(sharing.name);
        const Stereo& input = sharing.buffers[0] == sharing.buffers[1] ? mono : stereo;
        HostedLv2Gate gate;
        setControls(gate, ports);
        gate.connectAudio(sharing.buffers);
        EXPECT_EQ(difference(gate.play(input, notes, 512),
                             referenceRender(input, notes, 512, normalised)),
                  "");
    }
}

// A run of more frames than a 32-bit signed count holds writes every one of them, with or
// without notes, and a note past that count still acts on its own frame. The buffers repeat a
// small block of memory, so a run costs what a closed gate costs; the first frames and the
// final ones, which start stale, are checked.
TEST(Lv2Render, RunsOfMoreThanTwoToThe31FramesWriteEveryFrame) {
    constexpr std::size_t Blocks = (std::size_t(1) << 31) * sizeof(float) / VastBuffer::BlockBytes;
    constexpr std::uint32_t Frames = (std::uint32_t(1) << 31) + 16;
    VastBuffer input(Blocks, 0.5f), left(Blocks, 7.0f), right(Blocks, 7.0f);
    HostedLv2Gate gate;
    float* ports[4] = {input.data(), input.data(), left.data(), right.data()};
    for (std::uint32_t port = 0; port < 4; ++port)
        lilv_instance_connect_port(gate.instance(), port, ports[port]);
    auto run = [&](const std::vector<Note>& notes) {
        std::fill_n(left.data(), 1024, 7.0f);
        std::fill_n(right.data(), 1024, 7.0f);
        std::fill_n(left.data() + Frames - 16, 16, 7.0f);
        std::fill_n(right.data() + Frames - 16, 16, 7.0f);
        gate.forge(notes);
        lilv_instance_run(gate.instance(), Frames);
        EXPECT_EQ(std::count(left.data(), left.data() + 1024, 0.0f), 1024);
        EXPECT_EQ(std::count(right.data(), right.data() + 1024, 0.0f), 1024);
        Stereo end(16);
        std::copy_n(left.data() + Frames - 16, 16, end.left.begin());
        std::copy_n(right.data() + Frames - 16, 16, end.right.begin());
        return end;
    };
    EXPECT_EQ(difference(run({}), Stereo(16)), "");
    EXPECT_EQ(difference(run({on(Frames - 12)}),
                         referenceRender(Stereo(16, 0.5f), {on(4)}, 16, Settings[0].normalised)),
              "");
}

// Frames in beats cannot be placed in a cycle: such a sequence plays no note.
TEST(Lv2Render, IgnoresASequenceInBeatTime) {
    const Stereo input = noise(512);
    HostedLv2Gate gate;
    setControls(gate, Settings[1].ports);
    gate.forge({on(10)});
    gate.sequence()->body.unit = gate.features.map(LV2_ATOM__beatTime);
    Stereo actual(input.frames(), 1.0f);
    gate.runCycle(input, actual, 0, 512);
    EXPECT_EQ(difference(actual, Stereo(512)), "");
}

// Only complete note messages reach the gate: events of other types, MIDI messages other than
// notes, and note messages without their status byte (running status), cut short, made longer
// or carrying a byte with the top bit set where a data byte belongs change nothing, whether
// they would open the gate or release it.
TEST(Lv2Render, IgnoresWhatIsNotACompleteNote) {
    const Stereo input = noise(512);
    HostedLv2Gate gate;
    setControls(gate, Settings[2].ports); // holds until a note-off
    Stereo actual(input.frames());
    const std::vector<std::vector<std::uint8_t>> opening = {{0x01, 0x3C, 0x64}, {0x3C, 0x64}};
    const std::vector<std::vector<std::uint8_t>> releasing = {
        {0x3C, 0x64},
        {0x3C, 0x00},
        {0x90},
        {0x90, 60},
        {0x80},
        {0x80, 60},
        {0x90, 60, 100, 0},
        {0x80, 60, 64, 0},
        {0x90, 0xBC, 0x64},
        {0x90, 60, 0xE4},
        {0x80, 0xBC, 64},
        {0x01, 0x3C, 0x64},
    };
    gate.forgeWith([&](LV2_Atom_Forge& forge) {
        lv2_atom_forge_frame_time(&forge, 3);
        lv2_atom_forge_int(&forge, 0x00903C64);
        gate.forgeNote(forge, {4, 0xB0, 7, 100});
        for (const auto& bytes : opening)
            gate.forgeMidi(forge, 5, bytes);
        gate.forgeNote(forge, on(10));
        gate.forgeMidi(forge, 20, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
        gate.forgeNote(forge, {30, 0xE0, 0, 64});
        std::int64_t frame = 100;
        for (const auto& bytes : releasing)
            gate.forgeMidi(forge, frame += 10, bytes);
    });
    gate.runCycle(input, actual, 0, 512);
    EXPECT_EQ(difference(actual, referenceRender(input, {on(10)}, 512, Settings[2].normalised)),
              "");
}

// An event whose body claims more bytes than the sequence holds ends the sequence.
TEST(Lv2Render, StopsAtAnEventPastTheSequencesEnd) {
    const Stereo input = noise(512);
    HostedLv2Gate gate;
    setControls(gate, Settings[1].ports);
    gate.forge({on(10), on(40, 90, 20)});
    LV2_Atom_Sequence* sequence = gate.sequence();
    constexpr std::size_t NoteEventBytes = sizeof(LV2_Atom_Event) + 8; // 3 bytes, padded
    auto* last =
        reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(sequence) +
                                          sizeof(LV2_Atom) + sequence->atom.size - NoteEventBytes);
    ASSERT_EQ(last->time.frames, 40);
    last->body.size = 1u << 30;
    Stereo actual(input.frames());
    gate.runCycle(input, actual, 0, 512);
    EXPECT_EQ(difference(actual, referenceRender(input, {on(10)}, 512, Settings[1].normalised)),
              "");
}

TEST(Lv2Render, UnconnectedPortsAndEmptySequences) {
    const Stereo input = noise(1024);
    HostedLv2Gate gate;
    setControls(gate, Settings[1].ports);
    LilvInstance* instance = gate.instance();
    Stereo actual(input.frames(), 1.0f);

    // No sequence at all, then an empty atom where a sequence should be: no notes.
    lilv_instance_connect_port(instance, 4, nullptr);
    gate.runCycle(input, actual, 0, 128);
    LV2_Atom empty{0, 0};
    lilv_instance_connect_port(instance, 4, &empty);
    gate.runCycle(input, actual, 128, 128);
    lilv_instance_connect_port(instance, 4, gate.sequence());

    // An unconnected control port keeps the value taken before.
    lilv_instance_connect_port(instance, FirstControlPort, nullptr);
    gate.control(0) = 400.0f;
    gate.forge({on(10)});
    gate.runCycle(input, actual, 256, 256);
    EXPECT_EQ(difference(actual,
                         referenceRender(input, {on(256 + 10)}, 256, Settings[1].normalised), 512),
              "");

    // An unconnected input leaves the gate where it stands and the outputs silent.
    lilv_instance_connect_port(instance, 1, nullptr);
    gate.forge({on(3)});
    Stereo silent(input.frames(), 1.0f);
    gate.runCycle(input, silent, 0, 256);
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_TRUE(silent.left[i] == 0.0f && silent.right[i] == 0.0f) << "frame " << i;
}

// Activation starts from a closed gate, as a fresh instance does.
TEST(Lv2Render, ActivateStartsFromAClosedGate) {
    const Stereo input = noise(1024);
    HostedLv2Gate gate;
    setControls(gate, Settings[1].ports);
    Stereo actual(input.frames());
    gate.forge({on(0)});
    gate.runCycle(input, actual, 0, 512);
    lilv_instance_deactivate(gate.instance());
    lilv_instance_activate(gate.instance());
    gate.forge({on(100)});
    gate.runCycle(input, actual, 512, 512);
    Stereo expected = referenceRender(input, {on(0)}, 512, Settings[1].normalised);
    const Stereo fresh = referenceRender(input, {on(512 + 100)}, 512, Settings[1].normalised);
    std::copy(fresh.left.begin() + 512, fresh.left.end(), expected.left.begin() + 512);
    std::copy(fresh.right.begin() + 512, fresh.right.end(), expected.right.begin() + 512);
    EXPECT_EQ(difference(actual, expected), "");
}

// A cycle's run takes no heap, lock, sleep or I/O call, even one that changes every control
// and carries more notes than one processing call takes, with its outputs on buffers of their
// own, in place on their own inputs or crosswise on the other ones.
TEST(Lv2Render, RunMakesNoHeapLockSleepOrIoCall) {
    const std::array<std::size_t, 4> sharings[] = {{0, 1, 2, 3}, {0, 1, 0, 1}, {0, 1, 1, 0}};
    HostedLv2Gate gate;
    setControls(gate, Settings[2].ports);
    gate.forge(Patterns[2].notes(256));
    LilvInstance* instance = gate.instance();
    lilv_instance_run(instance, 512);
    AudioPathWatch::reset();
    AudioPathWatch::start();
    for (int cycle = 0; cycle < 6; ++cycle) {
        setControls(gate, Settings[cycle % 2].ports);
        gate.connectAudio(sharings[cycle % 3]);
        lilv_instance_run(instance, 512);
    }
    AudioPathWatch::stop();
    std::string calls;
    for (const auto& [call, times] : AudioPathWatch::calls())
        calls += call + " x" + std::to_string(times) + " ";
    EXPECT_EQ(calls, "");
}
