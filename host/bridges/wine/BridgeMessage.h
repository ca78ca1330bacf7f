#pragma once

// What the bridge library (native, in the host's process) and its helper program (under Wine,
// where the DLL lives) say to each other over the helper's standard input and output. Both
// sides are 64-bit builds of this header, so the layouts agree.
//
// Every message is a MessageHeader followed by payloadSize bytes. Messages travel on channels,
// one for each host thread that calls the plug-in: the helper serves each channel on a thread of
// its own, so that instances driven from several host threads run at the same time in the DLL,
// as they would in-process. On its channel, each request is answered by exactly one Reply.
// While a side waits for its Reply it serves whatever requests arrive on that channel: the
// plug-in's host requests come back to the thread whose call caused them, and the host may call
// the plug-in again from inside one of them. Audio does not travel here: each instance's
// channels lie in a file both processes map (see SharedAudio).

#include "../BridgeQueries.h"
#include "Opcodes.h"
#include "PluginRecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class MessageKind : std::int32_t {
    Create,         // call the DLL's main; Reply: the record (PluginRecord bytes), value = instance
    Dispatch,       // opcode, index, value, opt; payload: what ptr points to (see pointerUse)
    SetParameter,   // index, opt
    GetParameter,   // index; Reply: opt
    Process,        // index = frames, value = 1 to add into the outputs, 0 to overwrite them;
                    // opcode = the channels (bit c) whose output is their input, as the host
                    // gave them; Reply: value = nanoseconds the DLL spent in the call
    MapAudio,       // payload: the shared file's name; value: frames per channel
    Close,          // forget the instance (after its OpClose)
    HostRequest,    // helper to bridge: the plug-in called its host (opcode, index, value, opt)
    Reply,          // value, opt; payload: what the callee wrote where ptr pointed
    Fault,          // helper to bridge, unanswered: payload is a text saying what the DLL did wrong
    AudioPathCalls, // Reply: the DLL's watched calls on its audio path, "name times" lines
    Memory,         // Reply: value = the helper's working set in bytes
};

struct MessageHeader {
    MessageKind kind{MessageKind::Reply};
    std::int32_t instance{-1};
    std::int32_t opcode{0};
    std::int32_t index{0};
    std::int64_t value{0};
    float opt{0.0f};
    std::uint32_t payloadSize{0};
    std::int32_t channel{0};  // the calling host thread's; a Fault has none
    std::uint32_t padding{0}; // no byte of the header is left unset
};
static_assert(sizeof(MessageHeader) == 40);

struct Message {
    MessageHeader header;
    std::vector<char> payload;
};

// Channels beyond these are always given to the DLL in buffers of their own.
constexpr std::size_t InPlaceChannelLimit = 32;

// No message carries more than this: a larger text, state or event block is refused.
constexpr std::uint32_t MaxPayload = 64u << 20;

// The longest text sent in either direction, terminator included; longer ones are cut.
constexpr std::size_t MaxText = 1024;

// How a dispatcher or host request uses its ptr argument, and so what crosses with it.
enum class PointerUse {
    Nothing,  // ptr is not passed on (null on the other side)
    TextIn,   // a terminated text the callee reads
    Buffer,   // a buffer the callee may write; what it wrote comes back
    StateIn,  // value bytes of state the callee reads
    StateOut, // the callee stores a pointer to its state there and answers the size
    EventsIn, // an EventBlock
    Refused,  // not served across processes: answers 0 without a call
};

// Bytes of a Buffer the callee gets; it writes its answer at the start.
constexpr std::size_t BufferBytes = 512;

inline PointerUse dispatchPointerUse(std::int32_t opcode) {
    switch (opcode) {
    case OpSetProgramName:
    case OpParamFromText:
    case OpCapability: return PointerUse::TextIn;
    case OpSetState: return PointerUse::StateIn;
    case OpGetState: return PointerUse::StateOut;
    case OpEvents: return PointerUse::EventsIn;
    // A window or a rectangle of the editor means nothing in the other process; a speaker
    // layout is passed as a pointer in value.
    case OpEditorRect:
    case OpEditorOpen:
    case OpSetSpeakers: return PointerUse::Refused;
    default: return PointerUse::Buffer;
    }
}

inline PointerUse hostRequestPointerUse(std::int32_t opcode) {
    switch (opcode) {
    case ReqCapability: return PointerUse::TextIn;
    case ReqVendorName:
    case ReqProductName: return PointerUse::Buffer;
    // Their answers are pointers into the host's memory.
    case ReqTimeInfo:
    case ReqDirectory:
    case ReqSpeakerLayout: return PointerUse::Refused;
    default: return PointerUse::Nothing;
    }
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
