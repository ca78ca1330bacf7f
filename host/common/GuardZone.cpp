/*
 * Writes and checks the pattern as whole 32-bit words, then the pattern's leading bytes for any
 * remainder. Copying through memcpy lets a zone start at any alignment.
 */
#include "GuardZone.h"

#include <cstring>

void fillGuard(void* zone, std::size_t bytes, std::uint32_t pattern) {
    auto* at = static_cast<unsigned char*>(zone);
    const std::size_t words = bytes / sizeof pattern;
    for (std::size_t i = 0; i < words; ++i)
        std::memcpy(at + i * sizeof pattern, &pattern, sizeof pattern);
    // For a 10-byte zone this writes two whole words, then the pattern's first 2 bytes.
    std::memcpy(at + words * sizeof pattern, &pattern, bytes % sizeof pattern);
}

bool guardIntact(const void* zone, std::size_t bytes, std::uint32_t pattern) {
    const auto* at = static_cast<const unsigned char*>(zone);
    const std::size_t words = bytes / sizeof pattern;
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < words; ++i) {
        std::memcpy(&word, at + i * sizeof pattern, sizeof word);
        if (word != pattern) return false;
    }
    return std::memcmp(at + words * sizeof pattern, &pattern, bytes % sizeof pattern) == 0;
}
