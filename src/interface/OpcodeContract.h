#pragma once

// What each opcode of the dispatcher and each host request carries besides its numbers: what
// its ptr points to, how large a text or record behind it is, and whether value or the answer
// is an address. A host sizes its buffers from this table; a bridge that carries calls into
// another process or memory reads from it what crosses, and refuses what cannot (an address
// means nothing on the other side). A new opcode is one row.

#include "Opcodes.h"
#include "PinInfo.h"

#include <cstddef>
#include <cstdint>

// What ptr carries.
enum class Carries : std::uint8_t {
    Nothing,      // ptr is unused
    TextIn,       // a terminated text the callee reads; `bytes` is the longest carried
    TextOut,      // a buffer of `bytes` the callee writes a terminated text into
    RecordOut,    // a record of `bytes` the callee fills, in part or whole
    StateIn,      // value bytes of state the callee reads
    StateOut,     // where the callee stores the address of its state; it answers the size
    EventsIn,     // an EventBlock
    RectangleOut, // where the editor stores the address of its EditorRect
    Window,       // a window of the caller's to open the editor in
    HostBlock,    // a block whose layout belongs to the host: passed through unread
};

struct OpcodeContract {
    std::int32_t opcode{-1};
    Carries ptr{Carries::Nothing};
    std::uint32_t bytes{0};      // of the text or record behind ptr; 0 where no size is known
    bool valueIsAddress{false};  // value carries a pointer
    bool answerIsAddress{false}; // the answer is a pointer into the answerer's memory
    bool editor{false};          // reaches the editor
};

// Host buffers for the plug-in's texts, terminator included: parameter names, units and value
// texts hold 8 characters; program names 63; identity texts (effect, vendor, product, error)
// and the host's vendor and product names 63.
constexpr std::uint32_t ParameterTextBytes = 9;
constexpr std::uint32_t ProgramNameBytes = 64;
constexpr std::uint32_t IdentityTextBytes = 64;
// The longest text a caller hands over (a program's new name, a capability); longer ones are
// cut where a text crosses into another process or memory.
constexpr std::uint32_t LongestTextIn = 1024;
// What a host passes for a block whose layout is its own, where a size is needed at all.
constexpr std::uint32_t HostBlockBytes = 256;
// The most input or output channels a record may declare.
constexpr std::int32_t MaxChannels = 64;

// A record's declared channel count as a host that refuses nothing serves it: none for a
// negative count, MaxChannels for one beyond.
constexpr std::int32_t servedChannels(std::int32_t declared) {
    return declared < 0 ? 0 : declared > MaxChannels ? MaxChannels : declared;
}

namespace contract_rows {
using C = Carries;
constexpr std::uint32_t Address = sizeof(void*);

// The dispatcher's opcodes; those not listed carry nothing.
constexpr OpcodeContract Dispatcher[] = {
    {OpSetProgramName, C::TextIn, LongestTextIn},
    {OpGetProgramName, C::TextOut, ProgramNameBytes},
    {OpGetParamUnit, C::TextOut, ParameterTextBytes},
    {OpGetParamText, C::TextOut, ParameterTextBytes},
    {OpGetParamName, C::TextOut, ParameterTextBytes},
    {OpEditorRect, C::RectangleOut, Address, false, false, true},
    {OpEditorOpen, C::Window, 0, false, false, true},
    {OpEditorClose, C::Nothing, 0, false, false, true},
    {OpEditorIdle, C::Nothing, 0, false, false, true},
    {OpGetState, C::StateOut, Address},
    {OpSetState, C::StateIn},
    {OpEvents, C::EventsIn},
    {OpParamFromText, C::TextIn, LongestTextIn},
    {OpProgramNameAt, C::TextOut, ProgramNameBytes},
    {OpInputInfo, C::RecordOut, sizeof(PinInfo)},
    {OpOutputInfo, C::RecordOut, sizeof(PinInfo)},
    {OpRenderBuffer, C::Nothing, 0, false, true},
    {OpOfflineNotify, C::HostBlock},
    {OpOfflinePrepare, C::HostBlock},
    {OpOfflineRun, C::HostBlock},
    {OpVariableBlock, C::HostBlock},
    {OpSetSpeakers, C::HostBlock, 0, true},
    {OpEffectName, C::TextOut, IdentityTextBytes},
    {OpErrorText, C::TextOut, IdentityTextBytes},
    {OpVendorName, C::TextOut, IdentityTextBytes},
    {OpProductName, C::TextOut, IdentityTextBytes},
    {OpVendorCall, C::HostBlock},
    {OpCapability, C::TextIn, LongestTextIn},
    {OpParamInfo, C::HostBlock},
    {OpEditorKeyDown, C::Nothing, 0, false, false, true},
    {OpEditorKeyUp, C::Nothing, 0, false, false, true},
    {OpEditorKnobMode, C::Nothing, 0, false, false, true},
    {OpMidiPatchName, C::HostBlock},
    {OpCurrentMidiPatch, C::HostBlock},
    {OpMidiPatchCategory, C::HostBlock},
    {OpMidiNoteName, C::HostBlock},
};

// The host requests; those not listed carry nothing.
constexpr OpcodeContract Requests[] = {
    {ReqTimeInfo, C::Nothing, 0, false, true},
    {ReqPreviousPlugin, C::Nothing, 0, false, true},
    {ReqNextPlugin, C::Nothing, 0, false, true},
    {ReqOfflineStart, C::HostBlock},
    {ReqOfflineRead, C::HostBlock},
    {ReqOfflineWrite, C::HostBlock},
    {ReqSpeakerLayout, C::HostBlock, 0, true},
    {ReqVendorName, C::TextOut, IdentityTextBytes},
    {ReqProductName, C::TextOut, IdentityTextBytes},
    {ReqVendorCall, C::HostBlock},
    {ReqCapability, C::TextIn, LongestTextIn},
    {ReqOpenWindow, C::HostBlock, 0, false, true},
    {ReqCloseWindow, C::HostBlock},
    {ReqDirectory, C::Nothing, 0, false, true},
    {ReqOpenFileSelector, C::HostBlock},
};

template <std::size_t Rows>
constexpr OpcodeContract find(const OpcodeContract (&rows)[Rows], std::int32_t opcode) {
    for (const OpcodeContract& row : rows)
        if (row.opcode == opcode) return row;
    OpcodeContract nothing;
    nothing.opcode = opcode;
    return nothing;
}
} // namespace contract_rows

constexpr OpcodeContract dispatchContract(std::int32_t opcode) {
    return contract_rows::find(contract_rows::Dispatcher, opcode);
}

constexpr OpcodeContract requestContract(std::int32_t opcode) {
    return contract_rows::find(contract_rows::Requests, opcode);
}
