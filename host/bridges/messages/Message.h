#pragma once

// The messages the two sides of a bridge exchange over one pipe: a MessageHeader followed by
// payloadSize bytes. Messages travel on channels, one for each host thread that calls the
// plug-in, which the other side serves on a thread of its own, so that instances driven from
// several host threads run at the same time, as they would in-process. On its channel, each
// request is answered by exactly one Reply. While a side waits for its Reply it serves whatever
// requests arrive on that channel: the plug-in's host requests come back to the thread whose
// call caused them, and the host may call the plug-in again from inside one of them.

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
    MapAudio,       // payload: the shared file's Windows path; value: frames per channel
    Close,          // forget the instance (after its OpClose)
    HostRequest,    // helper to bridge: the plug-in called its host (opcode, index, value, opt)
    Reply,          // value, opt; payload: what the callee wrote where ptr pointed
    Fault,          // helper to bridge, unanswered: payload is a text saying what the DLL did wrong
    AudioPathCalls, // Reply: the DLL's watched calls on its audio path, "name times" lines
    Memory,         // Reply: value = the helper's working set in bytes
    WindowCall,     // helper to host side: a window-system call of the DLL's to carry out, as
                    // WindowCalls.h describes; Reply: the answer, opcode = CallStatus
    Procedure,      // host side to helper: call the DLL's window procedure at value; payload:
                    // a ProcedureCall (Payloads.h); Reply: value = the answer, and one byte of
                    // payload when the procedure did not run
    EmulatedMethod, // host side to helper: call method `index` of the DLL's COM object at value;
                    // payload: its arguments (Payloads.h); Reply: value = the answer; payload:
                    // a MethodOutcome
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

// No message carries more than this: a larger text, state or event block is refused.
constexpr std::uint32_t MaxPayload = 64u << 20;
