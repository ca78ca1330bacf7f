/*
 * Carries each window call of the emulated DLL out through the bridge and writes the results back
 * into emulated memory. The call's 32-bit arguments lead the request payload, followed by one blob
 * for each argument that carries data in, read from emulated memory in argument order. The request
 * goes out through the Ask function as a WindowCall naming the table entry. A refused call answers
 * the entry's refusedAnswer. Otherwise one blob comes back for each argument that carries data
 * out; each is size-checked and copied into the DLL's memory, and the value is narrowed by the
 * entry's Answer kind.
 */
#include "RemoteWindowSystem.h"

#include "Emulator.h"
#include "WindowCalls.h"

#include <algorithm>
#include <cstring>

namespace {
// No text, bitmap or buffer of a window call is larger.
constexpr std::uint32_t LargestBlob = 64u << 20;
// Below this, a name argument is a number (a resource identifier or a class atom).
constexpr std::uint32_t FirstNameAddress = 0x10000;

void appendMemory(std::vector<char>& payload, Emulator& cpu, std::uint32_t address,
                  std::uint32_t length) {
    // Any length over LargestBlob throws before emulated memory is touched.
    if (length > LargestBlob) throw EmulationError("a window call's data is too large to cross");
    appendBlob(payload, cpu.pointer(address, length), length);
}

void appendText(std::vector<char>& payload, Emulator& cpu, std::uint32_t address) {
    // The +1 brings the terminating zero along, so the host receives terminated text.
    appendMemory(payload, cpu, address, cpu.textLength(address, LargestBlob) + 1);
}

// Bytes of CreateBitmap's bits: rows of whole 16-bit words, for each plane.
std::uint64_t bitmapBytes(const std::uint32_t* arguments) {
    // A negative width or height counts as zero. Example: width 10, 1 bit per pixel, height 4, 1
    // plane gives (10+15)/16*2 = 2 bytes a row and 8 bytes in all. The sum is done in 64 bits so
    // the caller's size check sees the product before any 32-bit narrowing.
    const std::uint64_t width = std::uint64_t(std::max(std::int32_t(arguments[0]), 0));
    const std::uint64_t height = std::uint64_t(std::max(std::int32_t(arguments[1]), 0));
    const std::uint64_t rowBytes = (width * arguments[3] + 15) / 16 * 2;
    return rowBytes * height * arguments[2];
}

// What argument `i` points to, as the request carries it in.
void appendIn(std::vector<char>& payload, Emulator& cpu, Crossing crossing,
              const std::uint32_t* arguments, std::size_t i) {
    const std::uint32_t address = arguments[i];
    // A null pointer, or a Name below FirstNameAddress (a number rather than an address), crosses
    // as an absent blob.
    if (address == 0 || (crossing == Crossing::Name && address < FirstNameAddress))
        return appendAbsent(payload);
    switch (crossing) {
    case Crossing::Text:
    case Crossing::Name: return appendText(payload, cpu, address);
    case Crossing::CountedText: {
        const std::int32_t count = std::int32_t(arguments[i + 1]);
        // A negative count means the text ends at its zero; otherwise exactly `count` bytes cross,
        // with no terminator.
        if (count < 0) return appendText(payload, cpu, address);
        return appendMemory(payload, cpu, address, std::uint32_t(count));
    }
    case Crossing::BitsIn: {
        const std::uint64_t bytes = bitmapBytes(arguments);
        if (bytes > LargestBlob) throw EmulationError("CreateBitmap's bits are too large");
        return appendMemory(payload, cpu, address, std::uint32_t(bytes));
    }
    case Crossing::ClassIn: {
        appendMemory(payload, cpu, address, std::uint32_t(structureBytes32(crossing)));
        // The name pointer at offset 36 of the structure crosses as a second blob after it, absent
        // when it is a number.
        const std::uint32_t name = cpu.read32(address + 36);
        return name < FirstNameAddress ? appendAbsent(payload) : appendText(payload, cpu, name);
    }
    default: return appendMemory(payload, cpu, address, std::uint32_t(structureBytes32(crossing)));
    }
}

// Room argument `i` gives for what comes out.
std::uint32_t roomOut(Crossing crossing, const std::uint32_t* arguments, std::size_t i) {
    switch (crossing) {
    // ObjectOut takes its room from the argument before it and TextBuffer from the one after; a
    // negative size leaves no room.
    case Crossing::ObjectOut: return std::uint32_t(std::max(std::int32_t(arguments[i - 1]), 0));
    case Crossing::TextBuffer: return std::uint32_t(std::max(std::int32_t(arguments[i + 1]), 0));
    default: return std::uint32_t(structureBytes32(crossing));
    }
}

std::uint32_t narrow(Answer answer, std::int64_t value) {
    switch (answer) {
    // The value is sign-extended from 16 bits, so 0xFFFF becomes 0xFFFFFFFF.
    case Answer::Short: return std::uint32_t(std::int32_t(std::int16_t(value)));
    case Answer::None: return 0;
    default: return std::uint32_t(value);
    }
}
} // namespace

void RemoteWindowSystem::carryOut(std::size_t index, NativeCall& call) {
    const WindowCall& entry = windowCalls()[index];
    Emulator& cpu = call.emulator;
    const std::size_t count = entry.arguments.size();
    std::uint32_t arguments[16] = {};
    for (std::size_t i = 0; i < count; ++i)
        arguments[i] = call.argument(std::uint32_t(i));
    std::vector<char> payload(reinterpret_cast<const char*>(arguments),
                              reinterpret_cast<const char*>(arguments + count));
    for (std::size_t i = 0; i < count; ++i)
        if (carriesIn(entry.arguments[i])) appendIn(payload, cpu, entry.arguments[i], arguments, i);
    MessageHeader request;
    request.kind = MessageKind::WindowCall;
    request.index = std::int32_t(index);
    Message answer;
    // `ask` fails when no host call waits on this thread.
    if (!ask(request, payload, answer))
        throw EmulationError(std::string(entry.name) +
                             " was called on a thread of the DLL's own, where no host waits");
    if (answer.header.opcode != std::int32_t(CallStatus::CarriedOut))
        return call.answer(entry.refusedAnswer);
    std::size_t offset = 0;
    std::string bytes;
    bool present = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!carriesOut(entry.arguments[i])) continue;
        // Each carried-out blob is read even when it is then skipped, so `offset` stays in step
        // with the later arguments.
        if (!readBlob(answer.payload, offset, bytes, present))
            throw EmulationError(std::string("the answer to ") + entry.name + " was cut short");
        if (!present || arguments[i] == 0) continue;
        // The size check comes before the copy, so an oversized answer throws instead of writing
        // past the DLL's buffer.
        if (bytes.size() > roomOut(entry.arguments[i], arguments, i))
            throw EmulationError(std::string("the answer to ") + entry.name +
                                 " does not fit the DLL's buffer");
        std::memcpy(cpu.pointer(arguments[i], std::uint32_t(bytes.size())), bytes.data(),
                    bytes.size());
    }
    call.answer(narrow(entry.answer, answer.header.value));
}
