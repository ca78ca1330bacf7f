#pragma once

// What a host asks a bridge itself, not the DLL it serves, through OpVendorCall. zubhost asks
// only a bridge it chose, so that no plug-in can answer for itself.

#include "PluginRecord.h"

#include <cstdint>
#include <string>

// The instance's AudioPathCalls with OpVendorCall and this index, ptr a buffer of value bytes
// for the text ("name times" lines); the bridge answers 1. The calls counted are those of
// OpEvents and the processing calls after the instance's first processing call.
constexpr std::int32_t AudioPathCallsQuery = std::int32_t(fourCharCode("ZWap"));

// With this index instead, the host gets the faults the bridge has found in the DLL so far
// (writes into guard zones, changes of the floating-point control state), one per line; the
// bridge answers 1.
constexpr std::int32_t FaultsQuery = std::int32_t(fourCharCode("ZWft"));

// The nanoseconds the DLL itself spent in the instance's last processing call, at least 1, as
// the process that runs the DLL timed it: what a block costs without the bridge's own transport.
// 0 when the bridge does not time the DLL.
constexpr std::int32_t ProcessTimeQuery = std::int32_t(fourCharCode("ZWpt"));

// The bytes of memory held by the process that runs the DLL when that is not the host's
// process (its working set); 0 when the DLL runs in the host's process.
constexpr std::int32_t MemoryQuery = std::int32_t(fourCharCode("ZWmm"));

// A bridge query's text answer, cut to the host's `size` bytes and terminated: 1, or 0 when the
// host gave no room for it.
std::intptr_t copyQueryText(const std::string& text, std::intptr_t size, void* ptr);
