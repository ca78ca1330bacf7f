#pragma once

// What every bridge says of a DLL it found at fault, in the same words whichever route serves
// it (the faults query answers them, one per line), and the room that catches a DLL writing
// past a buffer of the host's.

#include "OpcodeContract.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Room a bridge gives the DLL for a buffer of the host's: the host's size, then a guard zone,
// so that a DLL writing a long text past the buffer writes there, not into the bridge's memory.
constexpr std::size_t TextRoomBytes = 4096;
static_assert(TextRoomBytes >= LongestTextIn && TextRoomBytes >= HostBlockBytes);

// The DLL wrote past the `bytes` the host's buffer of `opcode` has.
std::string bufferOverrunFault(std::size_t bytes, std::int32_t opcode);
// The DLL wrote outside the `frames` of channel `channel` ("input 0", "output 1") in a
// processing call.
std::string channelOverrunFault(std::int64_t frames, const std::string& channel);
std::string channelName(bool output, std::size_t index);
