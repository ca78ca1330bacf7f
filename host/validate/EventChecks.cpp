// Event blocks no well-behaved host sends: records of unknown kinds, offsets before, at and
// beyond the block, more notes than any queue holds, offsets that go backwards, and every
// status byte. None of it may crash the plug-in, reach past its buffers or spoil the output.

#include "EventBlockBuilder.h"
#include "GuardedBuffer.h"
#include "Opcodes.h"
#include "Validator.h"

#include <limits>

namespace {
constexpr std::int32_t Announced = 1024; // the largest block the host announces
constexpr std::int32_t Frames = 512;     // what it then processes: offsets between are legal
constexpr std::int32_t IntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t IntMax = std::numeric_limits<std::int32_t>::max();

using BlockMaker = void (*)(CheckContext&, EventBlockBuilder&);

void badKinds(CheckContext& context, EventBlockBuilder& events) {
    for (std::int32_t kind : {0, 2, 5, -1, IntMax, IntMin}) {
        MidiEventRecord record{};
        record.kind = kind;
        record.recordSize = context.randomInt(IntMin, IntMax);
        record.frameOffset = context.randomInt(IntMin, IntMax);
        for (auto& byte : record.midiBytes)
            byte = std::uint8_t(context.randomInt(0, 255));
        events.add(record);
        events.addMidi(context.randomInt(0, Frames - 1), 0x90, 64, 100);
    }
}

void strayOffsets(CheckContext& context, EventBlockBuilder& events) {
    for (std::int32_t offset : {-1, -Frames, IntMin, 0, Frames - 1, Frames, Frames + 1,
                                Announced - 1, Announced, Announced + 1, 4096, IntMax})
        events.addMidi(offset, std::uint8_t(context.randomInt(0, 1) ? 0x90 : 0x80), 60, 90);
}

void tooManyNotes(CheckContext& context, EventBlockBuilder& events) {
    for (int i = 0; i < 1000; ++i)
        events.addMidi(context.randomInt(0, Frames - 1), std::uint8_t(0x90 | (i % 16)),
                       std::uint8_t(i % 128), std::uint8_t(1 + i % 127));
}

void backwards(CheckContext& context, EventBlockBuilder& events) {
    for (std::int32_t offset : {400, 100, 300, 0, 511, 5, 5, 250})
        events.addMidi(offset, std::uint8_t(context.randomInt(0, 1) ? 0x90 : 0x80), 72, 80);
}

void everyStatus(CheckContext& context, EventBlockBuilder& events) {
    for (int status = 0; status < 256; ++status)
        events.addMidi(context.randomInt(0, Frames - 1), std::uint8_t(status),
                       std::uint8_t(context.randomInt(0, 255)),
                       std::uint8_t(context.randomInt(0, 255)));
}

void empty(CheckContext&, EventBlockBuilder&) {}

void events(CheckContext& context) {
    const std::pair<const char*, BlockMaker> makers[] = {
        {"records of unknown kinds", badKinds},
        {"offsets before, at and beyond the block", strayOffsets},
        {"1000 notes in one block", tooManyNotes},
        {"decreasing offsets", backwards},
        {"every status byte", everyStatus},
        {"an empty block", empty}};
    for (const auto& [what, make] : makers) {
        auto plugin = context.instance(44100.0f, Announced);
        // Several blocks in turn, each with a fresh block of such events, some of them twice
        // before the processing call.
        for (int round = 0; round < 6; ++round) {
            EventBlockBuilder builder;
            make(context, builder);
            plugin->dispatch(OpEvents, 0, 0, builder.block());
            if (round % 3 == 2) plugin->dispatch(OpEvents, 0, 0, builder.block());
            Scenario scenario = context.noisyScenario(*plugin, std::size_t(Frames), 0);
            scenario.blockSizes = {Frames};
            scenario.accumulate = round % 2 == 1;
            context.expectFinite(context.play(*plugin, scenario, what), what);
        }
    }
    // A negative count with no pointers after the header.
    auto plugin = context.instance(44100.0f, Announced);
    EventBlockBuilder none;
    EventBlock* block = none.block();
    block->eventCount = -5;
    plugin->dispatch(OpEvents, 0, 0, block);
    Scenario scenario = context.noisyScenario(*plugin, std::size_t(Frames), 0);
    context.expectFinite(context.play(*plugin, scenario, "a negative event count"),
                         "a negative event count");
}
} // namespace

void addEventChecks(std::vector<Check>& checks) {
    checks.push_back({"events",
                      "bad kinds, stray and decreasing offsets, 1000 notes, every status byte",
                      events});
}
