/*
 * Lays out the plug-in record as a 32-bit DLL sees it. Each pointer and procedure is held as a
 * 32-bit emulated address, not a host pointer, so host code reads and writes the record through
 * emulated memory. The static_asserts fix every field's offset, so a changed type or order fails
 * to compile instead of misreading a DLL's memory.
 */
#pragma once

// The plug-in record as a 32-bit DLL lays it out: every pointer an emulated address.

#include <cstddef>
#include <cstdint>

// Every field before spare is 4 bytes, including the float, so the offsets run in steps of 4
// without padding.
struct Record32 {
    std::uint32_t recordTag;
    std::uint32_t dispatchProc;
    std::uint32_t processProc;
    std::uint32_t setParamProc;
    std::uint32_t getParamProc;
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
    std::uint32_t ownerObject;
    std::uint32_t hostData;
    std::int32_t pluginId;
    std::int32_t pluginVersion;
    std::uint32_t overwriteProc;
    std::uint8_t spare[60];
};

// 21 four-byte fields take 84 bytes, and the 60 spare bytes bring the record to 144.
static_assert(sizeof(Record32) == 144);
static_assert(offsetof(Record32, recordTag) == 0);
static_assert(offsetof(Record32, dispatchProc) == 4);
static_assert(offsetof(Record32, processProc) == 8);
static_assert(offsetof(Record32, setParamProc) == 12);
static_assert(offsetof(Record32, getParamProc) == 16);
static_assert(offsetof(Record32, programCount) == 20);
static_assert(offsetof(Record32, paramCount) == 24);
static_assert(offsetof(Record32, inputCount) == 28);
static_assert(offsetof(Record32, outputCount) == 32);
static_assert(offsetof(Record32, flagBits) == 36);
static_assert(offsetof(Record32, reservedA) == 40);
static_assert(offsetof(Record32, reservedB) == 44);
static_assert(offsetof(Record32, latencySamples) == 48);
static_assert(offsetof(Record32, realtimeCost) == 52);
static_assert(offsetof(Record32, offlineCost) == 56);
// streamRatio sits between integers at offset 60. A float of another size would shift ownerObject
// and everything after it.
static_assert(offsetof(Record32, streamRatio) == 60);
static_assert(offsetof(Record32, ownerObject) == 64);
static_assert(offsetof(Record32, hostData) == 68);
static_assert(offsetof(Record32, pluginId) == 72);
static_assert(offsetof(Record32, pluginVersion) == 76);
static_assert(offsetof(Record32, overwriteProc) == 80);
// The spare bytes start right after the last field, at 84, so nothing is placed in them by this
// layout.
static_assert(offsetof(Record32, spare) == 84);

// The 32-bit event block: count, reserved word, then one emulated pointer per event.
constexpr std::uint32_t EventBlock32Header = 8;
