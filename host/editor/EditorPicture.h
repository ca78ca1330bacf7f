#pragma once

// The picture of an editor window as the Windows side saved it (width and height as
// little-endian 32-bit numbers, then top-down rows of four-byte blue, green, red, unused
// pixels), checked and written out as a PNG.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class EditorPicture {
public:
    static constexpr std::int32_t MaxSide = 8192; // pixels; no editor window is larger

    EditorPicture() = default;
    // `pixels` as 0xRRGGBB, rows from the top.
    EditorPicture(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> pixels)
        : columns(width), rows(height), pixels(std::move(pixels)) {}

    // Throws std::runtime_error when the file is missing, cut short or out of shape.
    static EditorPicture load(const std::string& path);

    std::int32_t width() const { return columns; }
    std::int32_t height() const { return rows; }
    // The pixel as 0xRRGGBB.
    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        return pixels[std::size_t(y) * std::size_t(columns) + std::size_t(x)] & 0xFFFFFF;
    }
    // Throws std::runtime_error when the PNG cannot be written.
    void savePng(const std::string& path) const;
    // In the form load reads; throws std::runtime_error when the file cannot be written.
    void saveRaw(const std::string& path) const;

private:
    std::int32_t columns{0};
    std::int32_t rows{0};
    std::vector<std::uint32_t> pixels;
};
