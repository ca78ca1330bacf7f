#pragma once

// What a window's client area shows, read back from the window system as the screen has it,
// and written for zubhost as a raw picture: width and height as little-endian 32-bit numbers,
// then the rows from the top, each pixel four bytes blue, green, red, unused.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class WindowCapture {
public:
    // Throws std::runtime_error when the window system gives no picture.
    explicit WindowCapture(HWND window);

    std::int32_t width() const { return columns; }
    std::int32_t height() const { return rows; }
    // Throws std::runtime_error when the file cannot be written whole.
    void save(const std::string& path) const;

private:
    std::int32_t columns{0};
    std::int32_t rows{0};
    std::vector<std::uint32_t> pixels;
};
