#pragma once

// The payloads of the bridges' requests that carry more than bytes for a pointer: event blocks,
// calls of the DLL's window procedures and calls of its COM objects' methods. Each layout is
// written and read here only, by both sides.

#include "EventBlock.h"

#include <cstdint>
#include <vector>

// No event block carries more events: a larger count is cut.
constexpr std::int32_t MaxCarriedEvents = 1 << 16;

// An OpEvents payload: the count and reserved word, how many pointers follow, one byte per
// pointer for whether it is null, and the records of those that are not. `payload` is
// overwritten (its room is kept).
void writeEvents(const EventBlock& block, std::vector<char>& payload);

// An event block rebuilt from its payload, its pointers into records of its own.
class ReceivedEvents {
public:
    // False when the payload is not a whole event block.
    bool read(const std::vector<char>& payload);
    EventBlock* block() { return reinterpret_cast<EventBlock*>(words.data()); }

private:
    std::vector<MidiEventRecord> records;
    std::vector<std::uintptr_t> words; // count and reserved word, then the pointers
};

// A Procedure request's payload: the window procedure's arguments, whole, as the host's
// process has them.
struct ProcedureCall {
    std::uint64_t window{0};
    std::uint32_t message{0};
    std::uint64_t wordParameter{0};
    std::uint64_t longParameter{0};

    void write(std::vector<char>& payload) const;
    // False unless the payload is exactly one call.
    bool read(const std::vector<char>& payload);
};

// An argument of an EmulatedMethod request.
enum class MethodArgument : std::uint32_t {
    Value, // passed as it is
    Lent,  // a native object lent for the call: its token, then its interface's number
    InOut, // a 32-bit value the method reads and writes through a pointer (a drop effect)
};

struct MethodCallArgument {
    MethodArgument kind;
    std::uint32_t value;
    std::uint32_t comInterface; // a lent object's
};

// No method call carries more arguments.
constexpr std::size_t MaxMethodArguments = 14;

// An EmulatedMethod request's payload: one triple of words for each argument.
void writeMethodArguments(const std::vector<MethodCallArgument>& arguments,
                          std::vector<char>& payload);
// False when the payload is not whole triples of known kinds, or has too many.
bool readMethodArguments(const std::vector<char>& payload,
                         std::vector<MethodCallArgument>& arguments);

// What an EmulatedMethod Reply carries when the method ran: the word 1, the value of each InOut
// argument after the call, then the tokens of lent objects the DLL keeps no reference to, which
// end now. A method that did not run carries nothing.
struct MethodOutcome {
    bool ran{false};
    std::vector<std::uint32_t> inOut;
    std::vector<std::uint32_t> ended;

    void write(std::vector<char>& payload) const;
    // `inOutCount` is the number of InOut arguments the request had.
    void read(const std::vector<char>& payload, std::size_t inOutCount);
};
