// The payloads both sides of a bridge write and read: what one side writes, the other reads back
// whole, and a payload cut short or malformed is refused rather than read past its end.

#include "Payloads.h"
#include "Payload.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Builds a note-on event with key `key`, velocity 100, at sample frame `frame`; the tests tell
// events apart by key and frame.
MidiEventRecord note(std::uint8_t key, std::int32_t frame) {
    return {EventKindMidi, sizeof(MidiEventRecord), frame, 0, 0, 0, {0x90, key, 100, 0}, 0, 0,
            {0, 0}};
}

// A block's pointers run past its declared two, as a host allocates them.
MidiEventRecord** pointersOf(EventBlock* block) {
    // Reaching the pointers through their byte offset lets a test index a third slot without going
    // through the two-element array member.
    return reinterpret_cast<MidiEventRecord**>(reinterpret_cast<char*>(block) +
                                               offsetof(EventBlock, eventPointers));
}

TEST(PayloadsTest, EventBlockArrivesWithItsNullPointersInPlace) {
    MidiEventRecord first = note(60, 3), last = note(64, 40);
    // Zeroed room for the block's leading fields and three pointer slots, one more than the type
    // declares.
    std::vector<std::uintptr_t> words(2 + 3, 0);
    auto* block = reinterpret_cast<EventBlock*>(words.data());
    block->eventCount = 3;
    block->reservedWord = 7;
    MidiEventRecord** pointersOut = pointersOf(block);
    pointersOut[0] = &first;
    pointersOut[1] = nullptr;
    pointersOut[2] = &last;
    std::vector<char> payload;
    writeEvents(*block, payload);

    ReceivedEvents received;
    ASSERT_TRUE(received.read(payload));
    EventBlock* rebuilt = received.block();
    EXPECT_EQ(rebuilt->eventCount, 3);
    EXPECT_EQ(rebuilt->reservedWord, 7);
    MidiEventRecord** pointers = pointersOf(rebuilt);
    ASSERT_NE(pointers[0], nullptr);
    EXPECT_EQ(pointers[1], nullptr);
    ASSERT_NE(pointers[2], nullptr);
    // Contents are compared, not addresses, because the rebuilt pointers need not equal the
    // originals.
    EXPECT_EQ(std::memcmp(pointers[0], &first, sizeof first), 0);
    EXPECT_EQ(std::memcmp(pointers[2], &last, sizeof last), 0);
}

TEST(PayloadsTest, CutPayloadsAreRefused) {
    MidiEventRecord only = note(60, 0);
    EventBlock block{1, 0, {&only, nullptr}};
    std::vector<char> events;
    writeEvents(block, events);
    ProcedureCall call{0x12345678ABCDull, 0x0F, 1, 2};
    std::vector<char> procedure;
    call.write(procedure);
    std::vector<char> method;
    writeMethodArguments({{MethodArgument::Value, 5, 0}}, method);
    // Dropping one to four trailing bytes from each payload must make every reader return false
    // rather than read past the end.
    for (std::size_t cut = 1; cut <= 4; ++cut) {
        SCOPED_TRACE(cut);
        ReceivedEvents received;
        EXPECT_FALSE(received.read({events.begin(), events.end() - std::ptrdiff_t(cut)}));
        ProcedureCall read;
        EXPECT_FALSE(read.read({procedure.begin(), procedure.end() - std::ptrdiff_t(cut)}));
        std::vector<MethodCallArgument> arguments;
        EXPECT_FALSE(
            readMethodArguments({method.begin(), method.end() - std::ptrdiff_t(cut)}, arguments));
    }
}

TEST(PayloadsTest, ProcedureCallKeepsItsWholeParameters) {
    // A window with its upper 32 bits set and two full 64-bit parameters would show any field
    // narrowed on the way through.
    const ProcedureCall sent{0xFFFFFFFF80001234ull, 0x0201, 0x1122334455667788ull,
                             0x8877665544332211ull};
    std::vector<char> payload;
    sent.write(payload);
    ProcedureCall received;
    ASSERT_TRUE(received.read(payload));
    EXPECT_EQ(received.window, sent.window);
    EXPECT_EQ(received.message, sent.message);
    EXPECT_EQ(received.wordParameter, sent.wordParameter);
    EXPECT_EQ(received.longParameter, sent.longParameter);
    // The reader wants the exact length, so a trailing extra byte fails just as a missing one
    // does.
    payload.push_back(0); // one byte too many is no call either
    EXPECT_FALSE(received.read(payload));
}

TEST(PayloadsTest, MethodCallAndOutcomeRoundTrip) {
    const std::vector<MethodCallArgument> sent = {{MethodArgument::Lent, 3, 1},
                                                  {MethodArgument::Value, 0xFFFFFFFFu, 0},
                                                  {MethodArgument::InOut, 5, 0}};
    std::vector<char> payload;
    writeMethodArguments(sent, payload);
    std::vector<MethodCallArgument> received;
    ASSERT_TRUE(readMethodArguments(payload, received));
    ASSERT_EQ(received.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(received[i].kind, sent[i].kind);
        EXPECT_EQ(received[i].value, sent[i].value);
        EXPECT_EQ(received[i].comInterface, sent[i].comInterface);
    }
    std::vector<char> unknownKind;
    // Kind 7 is none of the kinds written above, so reading it back must fail even though its
    // length is right.
    writeMethodArguments({{MethodArgument(7), 0, 0}}, unknownKind);
    EXPECT_FALSE(readMethodArguments(unknownKind, received));

    MethodOutcome outcome{true, {1}, {3, 9}};
    std::vector<char> answer;
    outcome.write(answer);
    MethodOutcome read;
    // The 1 matches the single in-out value written in `outcome`.
    read.read(answer, 1);
    EXPECT_TRUE(read.ran);
    EXPECT_EQ(read.inOut, std::vector<std::uint32_t>{1});
    EXPECT_EQ(read.ended, (std::vector<std::uint32_t>{3, 9}));
    // An empty answer reads as a method that did not run, which clears `ran` left set by the read
    // before.
    read.read({}, 1); // a method that did not run
    EXPECT_FALSE(read.ran);
}

// Absent and empty blobs differ only in the present flag, so the flag must be checked before
// trusting `bytes`.
TEST(PayloadsTest, BlobsTellAbsentFromEmpty) {
    std::vector<char> payload;
    PayloadWriter out(payload);
    out.absent();
    out.blob("", 0);
    out.blob("abc", 3);
    PayloadReader in(payload);
    std::string bytes;
    bool present = true;
    ASSERT_TRUE(in.blob(bytes, present));
    EXPECT_FALSE(present);
    ASSERT_TRUE(in.blob(bytes, present));
    EXPECT_TRUE(present);
    EXPECT_EQ(bytes, "");
    ASSERT_TRUE(in.blob(bytes, present));
    EXPECT_EQ(bytes, "abc");
    // After the three blobs nothing is left, and one more read fails.
    EXPECT_FALSE(in.blob(bytes, present));
}

} // namespace
