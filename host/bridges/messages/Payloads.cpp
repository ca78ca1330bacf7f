/*
 * Encodes and decodes the bridges' structured payloads: event blocks, window-procedure calls,
 * method-call arguments and method outcomes. Each layout is a write and read pair built on
 * PayloadWriter and PayloadReader. Every reader returns false, or marks the call as not run,
 * rather than reading past the bytes it was given. ReceivedEvents rebuilds an EventBlock inside
 * its own word vector and points it at records it owns.
 */
#include "Payloads.h"

#include "Payload.h"

#include <algorithm>

void writeEvents(const EventBlock& block, std::vector<char>& payload) {
    payload.clear();
    PayloadWriter out(payload);
    // The true count is sent as it is, but at most MaxCarriedEvents pointers follow; a count of
    // 70000 carries 65536 and a negative count carries none.
    const std::int32_t carried = std::clamp(block.eventCount, 0, MaxCarriedEvents);
    out.word32(std::uint32_t(block.eventCount));
    out.word32(std::uint32_t(block.reservedWord));
    out.word32(std::uint32_t(carried));
    MidiEventRecord* const* pointers = block.eventPointers;
    // The presence bytes go straight into the vector, all before any record, so the reader can
    // take them as one block.
    for (std::int32_t e = 0; e < carried; ++e)
        payload.push_back(pointers[e] ? 1 : 0);
    for (std::int32_t e = 0; e < carried; ++e)
        if (pointers[e]) out.raw(pointers[e], sizeof(MidiEventRecord));
}

bool ReceivedEvents::read(const std::vector<char>& payload) {
    PayloadReader in(payload);
    std::uint32_t count = 0, reserved = 0, carried = 0;
    // The carried count is bounded before anything is sized by it.
    if (!in.word32(count) || !in.word32(reserved) || !in.word32(carried) ||
        carried > std::uint32_t(MaxCarriedEvents))
        return false;
    const char* present = in.take(carried);
    if (present == nullptr) return false;
    // Records are sized once, before any pointer is taken, so the addresses stored below stay
    // valid.
    records.resize(carried);
    // The words are zeroed so that a null pointer on the host stays null here. There are two
    // header words and at least two pointer slots, so carried 0 still gives 4 words.
    words.assign(2 + std::max<std::size_t>(carried, 2), 0);
    EventBlock* rebuilt = block();
    rebuilt->eventCount = std::int32_t(count);
    rebuilt->reservedWord = std::int32_t(reserved);
    MidiEventRecord** pointers = rebuilt->eventPointers;
    for (std::size_t e = 0; e < carried; ++e) {
        if (!present[e]) continue; // the host's pointer was null
        if (!in.raw(&records[e], sizeof(MidiEventRecord))) return false;
        pointers[e] = &records[e];
    }
    return true;
}

void ProcedureCall::write(std::vector<char>& payload) const {
    PayloadWriter out(payload);
    out.word64(window);
    out.word32(message);
    out.word64(wordParameter);
    out.word64(longParameter);
}

bool ProcedureCall::read(const std::vector<char>& payload) {
    PayloadReader in(payload);
    // The check that nothing remains makes exactly 28 bytes (8+4+8+8) the only accepted size.
    return in.word64(window) && in.word32(message) && in.word64(wordParameter) &&
           in.word64(longParameter) && in.remaining() == 0;
}

void writeMethodArguments(const std::vector<MethodCallArgument>& arguments,
                          std::vector<char>& payload) {
    PayloadWriter out(payload);
    for (const MethodCallArgument& argument : arguments) {
        out.word32(std::uint32_t(argument.kind));
        out.word32(argument.value);
        out.word32(argument.comInterface);
    }
}

bool readMethodArguments(const std::vector<char>& payload,
                         std::vector<MethodCallArgument>& arguments) {
    PayloadReader in(payload);
    arguments.clear();
    while (in.remaining() > 0) {
        std::uint32_t kind = 0;
        MethodCallArgument argument{};
        if (!in.word32(kind) || !in.word32(argument.value) || !in.word32(argument.comInterface) ||
            kind > std::uint32_t(MethodArgument::InOut) || arguments.size() == MaxMethodArguments)
            return false;
        argument.kind = MethodArgument(kind);
        arguments.push_back(argument);
    }
    return true;
}

void MethodOutcome::write(std::vector<char>& payload) const {
    if (!ran) return;
    PayloadWriter out(payload);
    out.word32(1);
    for (std::uint32_t value : inOut)
        out.word32(value);
    for (std::uint32_t token : ended)
        out.word32(token);
}

void MethodOutcome::read(const std::vector<char>& payload, std::size_t inOutCount) {
    PayloadReader in(payload);
    std::uint32_t word = 0;
    // An empty payload, as written when ran is false, reads back as not run.
    ran = in.word32(word) && word == 1;
    inOut.clear();
    ended.clear();
    // The first inOutCount words are InOut values and every word after them is an ended token, so
    // the reader must be given the request's InOut count.
    for (std::size_t i = 0; i < inOutCount && in.word32(word); ++i)
        inOut.push_back(word);
    while (in.word32(word))
        ended.push_back(word);
}
