#pragma once

// The editor window's picture, kept in memory: every draw surface of the frame draws into it,
// and what changed is copied to the window when the surface goes. Reading back what is on
// screen (keyed bitmaps do) reads this picture. Lines follow the rules of the Windows graphics
// device interface, so a picture here and one on Windows agree pixel for pixel.

#include "Color.h"
#include "Geometry.h"

#include <cairo.h>

#include <cstdint>

using Display = struct _XDisplay;

class WindowPicture {
public:
    // `window` may be 0 for a picture that is never shown (a test's).
    WindowPicture(Display* display, unsigned long window, std::int32_t width, std::int32_t height);
    WindowPicture(const WindowPicture&) = delete;
    WindowPicture& operator=(const WindowPicture&) = delete;
    ~WindowPicture();

    std::int32_t width() const { return columns; }
    std::int32_t height() const { return rows; }
    Display* display() const { return server; }
    unsigned long window() const { return shownIn; }

    // 0xRRGGBB; a point outside the picture reads 0.
    std::uint32_t pixel(std::int32_t x, std::int32_t y) const;
    void setPixel(std::int32_t x, std::int32_t y, std::uint32_t rgb);
    // `count` pixels from `rgb` into row `y` from column `x`, clipped to the picture; with a
    // key, pixels of that colour are left out.
    void putRow(std::int32_t x, std::int32_t y, const std::uint32_t* rgb, std::int32_t count,
                const std::uint32_t* key);
    // Right column and bottom row excluded, clipped to the picture.
    void fill(const Rect& r, std::uint32_t rgb);
    // From `from` to `to`, the end pixel left out, as a pen of `width` pixels draws it.
    void line(const Point& from, const Point& to, std::int32_t width, bool dotted,
              std::uint32_t rgb);

    // A cairo context over the picture for text; the caller marks what it drew.
    cairo_t* textContext();
    void markChanged(const Rect& r);
    // Copies what changed since the last call to the window.
    void show();
    void showAll();

private:
    std::uint32_t* rowFor(std::int32_t y);
    void thinLine(const Point& from, const Point& to, bool dotted, std::uint32_t rgb);
    void wideLine(const Point& from, const Point& to, std::int32_t width, std::uint32_t rgb);

    Display* server;
    unsigned long shownIn;
    std::int32_t columns;
    std::int32_t rows;
    cairo_surface_t* image{nullptr};
    cairo_surface_t* screen{nullptr};
    cairo_t* text{nullptr};
    Rect changed{0, 0, 0, 0}; // empty when right <= left
};
