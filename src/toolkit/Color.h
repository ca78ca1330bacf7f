#pragma once

#include <cstdint>

// An 8-bit RGB colour; `spare` travels with it but never reaches the screen.
struct Color {
    std::uint8_t red{0};
    std::uint8_t green{0};
    std::uint8_t blue{0};
    std::uint8_t spare{0};
};

// The Windows colour value: red in the low byte.
constexpr std::uint32_t colorValue(Color c) {
    return std::uint32_t(c.red) | std::uint32_t(c.green) << 8 | std::uint32_t(c.blue) << 16;
}

// Pixels of this colour are left out by keyed bitmap drawing. It equals ColorWhite by value, but
// the two mean different things.
constexpr Color ColorTransparentKey{255, 255, 255, 0};
constexpr Color ColorWhite{255, 255, 255, 0};
constexpr Color ColorBlack{0, 0, 0, 0};
constexpr Color ColorGrey{127, 127, 127, 0};
constexpr Color ColorRed{255, 0, 0, 0};
