/*
 * Reads the raw picture the Windows side saves, refusing a header whose size is zero or above
 * MaxSide before anything is allocated, then decodes every four-byte pixel into the 0x00RRGGBB
 * words that at() masks. savePng copies those pixels row by row into a cairo RGB24 surface and
 * writes it as a PNG. saveRaw writes the same header and pixel layout that load reads, so a
 * picture survives saveRaw followed by load.
 */
#include "EditorPicture.h"

#include <cairo.h>

#include <fstream>
#include <stdexcept>

namespace {

// Assembles four bytes lowest first, whatever the machine's own byte order: bytes 0x10, 0x20,
// 0x30, 0x40 give 0x40302010.
std::uint32_t littleEndian(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

} // namespace

EditorPicture EditorPicture::load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[8];
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
        throw std::runtime_error("the editor's picture did not arrive");
    const std::uint32_t width = littleEndian(header);
    const std::uint32_t height = littleEndian(header + 4);
    // The sides are checked before resize so a damaged header cannot ask for a huge buffer; at the
    // 8192 x 8192 limit the byte buffer alone is 256 MiB.
    if (width == 0 || height == 0 || width > MaxSide || height > MaxSide)
        throw std::runtime_error("the editor's picture claims " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels");
    EditorPicture picture;
    picture.columns = std::int32_t(width);
    picture.rows = std::int32_t(height);
    picture.pixels.resize(std::size_t(width) * height);
    std::vector<unsigned char> bytes(picture.pixels.size() * 4);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        throw std::runtime_error("the editor's picture is cut short");
    // Blue, green, red, unused read lowest first land as 0xXXRRGGBB, with the unused byte on top
    // for at() to mask off.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = littleEndian(&bytes[4 * i]);
    return picture;
}

void EditorPicture::savePng(const std::string& path) const {
    // RGB24 keeps each pixel as one native 32-bit word whose top byte cairo ignores, so the masked
    // 0xRRGGBB from at() is stored as is.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows);
    // Cairo wants pending drawing flushed before its pixel memory is written directly, and
    // mark_dirty afterwards so it rereads that memory.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::int32_t y = 0; y < rows; ++y) {
        // Rows lie stride bytes apart, which cairo may make more than four bytes per column, so
        // each row start is computed from the stride.
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (std::int32_t x = 0; x < columns; ++x)
            row[x] = at(x, y);
    }
    cairo_surface_mark_dirty(surface);
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    // The surface is destroyed before the status is checked, so a failed write throws without
    // leaving it behind.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write " + path + ": " + cairo_status_to_string(status));
}

void EditorPicture::saveRaw(const std::string& path) const {
    std::vector<unsigned char> bytes;
    auto put = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    put(std::uint32_t(columns));
    put(std::uint32_t(rows));
    for (std::uint32_t pixel : pixels)
        put(pixel);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())))
        throw std::runtime_error("cannot write " + path);
}
