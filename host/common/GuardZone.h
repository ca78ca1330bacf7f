#pragma once

// Guard zones: bytes on either side of a buffer handed to a plug-in, filled with a pattern the
// plug-in has no reason to write and looked at after its call. A changed byte means the plug-in
// wrote outside its buffer. The pattern is a 32-bit word, repeated from the zone's start.

#include <cstddef>
#include <cstdint>

// Read as float samples, a signalling NaN that no arithmetic produces; every byte is 0xA5, so
// the pattern does not depend on where a zone starts.
constexpr std::uint32_t ByteGuardPattern = 0xA5A5A5A5u;

void fillGuard(void* zone, std::size_t bytes, std::uint32_t pattern);
bool guardIntact(const void* zone, std::size_t bytes, std::uint32_t pattern);
