#pragma once

// What the bridge library (native, in the host's process) and its helper program (under Wine,
// where the DLL lives) say to each other over the helper's standard input and output, in the
// messages of Message.h. Both sides are 64-bit builds of this header, so the layouts agree.
// Audio does not travel in messages: each instance's channels lie in a file both processes map
// (see SharedAudio).

#include "BridgeQueries.h"
#include "Message.h"
#include "OpcodeContract.h"
#include "PluginRecord.h"

#include <cstddef>
#include <cstdint>

// Channels beyond these are always given to the DLL in buffers of their own.
constexpr std::size_t InPlaceChannelLimit = 32;

// How a dispatcher or host request uses its ptr argument, and so what crosses with it.
enum class PointerUse {
    Nothing,      // ptr is not passed on (null on the other side)
    TextIn,       // a terminated text the callee reads, cut to the contract's bytes
    Buffer,       // a buffer of bufferBytes the callee may write; what it wrote comes back
    StateIn,      // value bytes of state the callee reads
    StateOut,     // the callee stores a pointer to its state there and answers the size
    EventsIn,     // an EventBlock, carried as writeEvents lays it out (Payloads.h)
    Window,       // a window of the host's: its handle crosses, on a route whose helper carries the
                  // DLL's window calls into the host's process
    RectangleOut, // the editor stores the address of its rectangle; the rectangle comes back
    Refused,      // not served across processes: answers 0 without a call
};

// An address in either process means nothing in the other: a call that passes or answers one is
// refused.
inline PointerUse pointerUse(const OpcodeContract& contract, PointerUse hostBlock) {
    if (contract.valueIsAddress || contract.answerIsAddress) return PointerUse::Refused;
    switch (contract.ptr) {
    case Carries::Nothing: return PointerUse::Nothing;
    case Carries::TextIn: return PointerUse::TextIn;
    case Carries::TextOut:
    case Carries::RecordOut: return PointerUse::Buffer;
    case Carries::StateIn: return PointerUse::StateIn;
    case Carries::StateOut: return PointerUse::StateOut;
    case Carries::EventsIn: return PointerUse::EventsIn;
    case Carries::HostBlock: return hostBlock;
    case Carries::RectangleOut: return PointerUse::RectangleOut;
    case Carries::Window: return PointerUse::Window;
    }
    return PointerUse::Refused;
}

// The DLL gets a block of the host's as a buffer whose writes come back; the host gets none of
// the DLL's, whose size nobody knows.
inline PointerUse dispatchPointerUse(std::int32_t opcode) {
    return pointerUse(dispatchContract(opcode), PointerUse::Buffer);
}
inline PointerUse hostRequestPointerUse(std::int32_t opcode) {
    return pointerUse(requestContract(opcode), PointerUse::Nothing);
}

// Bytes of a Buffer the callee gets; it writes its answer at the start.
inline std::size_t bufferBytes(const OpcodeContract& contract) {
    return contract.bytes != 0 ? contract.bytes : HostBlockBytes;
}

// One instance's channels in the shared file: its inputs, then its outputs, each with a guard
// zone before and after its frames. The helper fills the guards before each processing call and
// looks at them after it.
struct AudioLayout {
    static constexpr std::size_t GuardFrames = 16;
    // Large finite values, not NaNs: a NaN read from an input's guard would carry its bits
    // unchanged into an output's. A DLL that writes an input guard times a gain does not write
    // the output guard.
    static constexpr std::uint32_t InputGuard = 0xFEEDBEEFu;  // about -1.58e38
    static constexpr std::uint32_t OutputGuard = 0xFEEDFACEu; // about -1.58e38 too, other bits

    std::size_t channels{0};
    std::size_t frames{0}; // room per channel

    std::size_t stride() const { return frames + 2 * GuardFrames; }
    std::size_t bytes() const { return channels * stride() * sizeof(float); }
    float* channel(void* base, std::size_t c) const {
        return static_cast<float*>(base) + c * stride() + GuardFrames;
    }
};
