#pragma once

// The capability names hosts and plug-ins ask each other about with OpCapability and
// ReqCapability: fixed 32-byte rows, zero padded.

#include <cstddef>

constexpr std::size_t CapabilityCount = 34;
constexpr std::size_t CapabilityNameSize = 32;

extern const char CapabilityNames[CapabilityCount][CapabilityNameSize];

enum Capability : std::size_t {
    CapReceiveEvents = 3,
    CapReceiveMidiEvent = 4,
};
