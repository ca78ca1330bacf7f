#pragma once

// Conversions of untrusted numbers that never invoke undefined behaviour.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// Truncation toward zero that saturates at the int32 range; NaN gives 0.
inline std::int32_t truncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

// Copies text into a caller's buffer of `size` bytes, cutting it so the terminator always fits.
inline void copyText(char* buffer, std::size_t size, const char* text) {
    std::size_t length = std::strlen(text);
    if (length >= size) length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Host text buffers for parameter texts and formatted values: 8 characters and the terminator.
constexpr std::size_t ShortTextSize = 9;
