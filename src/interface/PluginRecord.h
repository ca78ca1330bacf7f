/*
 * Declares the record through which a host and an instance call each other, the function-pointer
 * types stored in it, its tag and flag bits, and compile-time checks of its 32-bit layout. The
 * host calls the instance through the procedure slots, and each call passes the record back as its
 * first argument. The instance reaches the host through a HostCallback, which has the same shape
 * as the instance's own dispatcher. Every pointer type uses the calling convention chosen once by
 * TESSALY_CDECL.
 */
#pragma once

// The wire record a host drives an instance through. On 32-bit Windows it is the exact 144-byte
// layout hosts are compiled against; 64-bit builds keep the field order with natural alignment,
// pointer-sized pointers and pointer-sized dispatcher/callback values and answers.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// Only 32-bit Windows names a calling convention; everywhere else the macro expands to nothing and
// the platform default applies.
#define TESSALY_CDECL __cdecl
#else
#define TESSALY_CDECL
#endif

// Declared ahead because every callback type below takes a pointer to the record, which is defined
// after them.
struct PluginRecord;

using HostCallback = std::intptr_t(TESSALY_CDECL*)(PluginRecord* record, std::int32_t opcode,
                                                   std::int32_t index, std::intptr_t value,
                                                   void* ptr, float opt);
using DispatchProc = HostCallback;
using ProcessProc = void(TESSALY_CDECL*)(PluginRecord* record, float** inputs, float** outputs,
                                         std::int32_t frames);
using SetParamProc = void(TESSALY_CDECL*)(PluginRecord* record, std::int32_t index, float value);
using GetParamProc = float(TESSALY_CDECL*)(PluginRecord* record, std::int32_t index);

// Four characters packed with the first one in the most significant byte.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    // Each character is cast to uint8_t first, so a char with its high bit set cannot sign-extend
    // into the upper bits; "ABCD" gives 0x41424344.
    return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
           std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

// The value recordTag holds.
constexpr std::uint32_t RecordTag = fourCharCode("ZubP");

// Bits of flagBits, combined with OR; 0x40 and 0x80 are not defined here, so the numbering jumps
// from 0x20 to 0x100.
constexpr std::uint32_t FlagHasEditor = 0x01;
constexpr std::uint32_t FlagClipLight = 0x02;
constexpr std::uint32_t FlagMeter = 0x04;
constexpr std::uint32_t FlagMonoCapable = 0x08;
constexpr std::uint32_t FlagOverwriting = 0x10;
constexpr std::uint32_t FlagStateBlock = 0x20;
constexpr std::uint32_t FlagInstrument = 0x100;
constexpr std::uint32_t FlagNoTail = 0x200;
constexpr std::uint32_t FlagAsync = 0x400;
constexpr std::uint32_t FlagExternalBuffer = 0x800;

// Hosts reach every field by its offset, so neither the order nor the types may change; on 32-bit
// builds the asserts below fail on any shift.
struct PluginRecord {
    std::uint32_t recordTag;
    DispatchProc dispatchProc;
    ProcessProc processProc; // adds into the outputs
    SetParamProc setParamProc;
    GetParamProc getParamProc;
    std::int32_t programCount;
    std::int32_t paramCount;
    std::int32_t inputCount;
    std::int32_t outputCount;
    std::uint32_t flagBits;
    std::int32_t reservedA;
    std::int32_t reservedB;
    std::int32_t latencySamples;
    std::int32_t realtimeCost;
    std::int32_t offlineCost;
    float streamRatio;
    void* ownerObject;
    void* hostData; // the host's; never touched after construction
    std::int32_t pluginId;
    std::int32_t pluginVersion;
    ProcessProc overwriteProc; // overwrites the outputs
    // Pads the 32-bit record from the 84 bytes before it to the full 144: 84 + 60 = 144.
    std::uint8_t spare[60];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
// Checked only where pointers are 4 bytes; 64-bit builds have wider pointers and natural
// alignment, so their offsets differ.
static_assert(sizeof(PluginRecord) == 144);
static_assert(offsetof(PluginRecord, recordTag) == 0);
// From here each procedure pointer takes 4 bytes, so the four procedure slots sit at 4, 8, 12 and
// 16.
static_assert(offsetof(PluginRecord, dispatchProc) == 4);
static_assert(offsetof(PluginRecord, processProc) == 8);
static_assert(offsetof(PluginRecord, setParamProc) == 12);
static_assert(offsetof(PluginRecord, getParamProc) == 16);
static_assert(offsetof(PluginRecord, programCount) == 20);
static_assert(offsetof(PluginRecord, paramCount) == 24);
static_assert(offsetof(PluginRecord, inputCount) == 28);
static_assert(offsetof(PluginRecord, outputCount) == 32);
static_assert(offsetof(PluginRecord, flagBits) == 36);
static_assert(offsetof(PluginRecord, reservedA) == 40);
static_assert(offsetof(PluginRecord, reservedB) == 44);
static_assert(offsetof(PluginRecord, latencySamples) == 48);
static_assert(offsetof(PluginRecord, realtimeCost) == 52);
static_assert(offsetof(PluginRecord, offlineCost) == 56);
static_assert(offsetof(PluginRecord, streamRatio) == 60);
// ownerObject directly follows streamRatio at 64, with hostData 4 bytes after it.
static_assert(offsetof(PluginRecord, ownerObject) == 64);
static_assert(offsetof(PluginRecord, hostData) == 68);
static_assert(offsetof(PluginRecord, pluginId) == 72);
static_assert(offsetof(PluginRecord, pluginVersion) == 76);
static_assert(offsetof(PluginRecord, overwriteProc) == 80);
// overwriteProc ends at 84, where the padding begins.
static_assert(offsetof(PluginRecord, spare) == 84);
#endif
