#pragma once

// Window pixels: the origin is the top-left corner of the editor's child window and v grows
// downwards.

#include <cstdint>

struct Point {
    std::int32_t h{0};
    std::int32_t v{0};
};

struct Rect {
    std::int32_t left{0};
    std::int32_t top{0};
    std::int32_t right{0};
    std::int32_t bottom{0};

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    // Inclusive on all four edges: hit tests count the right column and bottom row as inside.
    bool containsPoint(const Point& p) const {
        return left <= p.h && p.h <= right && top <= p.v && p.v <= bottom;
    }
};
