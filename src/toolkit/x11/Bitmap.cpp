/*
 * Decodes bitmaps stored as resources into 0xRRGGBB pixels kept in memory, and copies them row by
 * row onto a drawing surface's picture. The constructor finds the resource by the low 16 bits of
 * its id and decodes it once. A missing or unsupported file leaves the pixels empty, and every
 * later copy then draws nothing. Plain and keyed blits share one clipped copy, and the keyed one
 * skips pixels that equal the transparent key colour.
 */
#include "Bitmap.h"

#include "BitmapResource.h"
#include "WindowPicture.h"

#include <algorithm>

namespace {

// The key colour is packed the same way decode packs its pixels, so putRow can compare whole
// words.
constexpr std::uint32_t KeyRgb = std::uint32_t(ColorTransparentKey.red) << 16 |
                                 std::uint32_t(ColorTransparentKey.green) << 8 |
                                 ColorTransparentKey.blue;

// Builds the value starting from the last byte. The bytes 0x36 0x00 0x00 0x00 give 54.
std::uint32_t readLittle(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// Walks the table up to the entry whose id is 0, which ends it. An id that is not in the table
// gives null.
const BitmapResource* findResource(std::int32_t id) {
    for (const BitmapResource* r = bitmapResources; r->id != 0; ++r)
        if (r->id == id) return r;
    return nullptr;
}

// An uncompressed Windows bitmap file of 24 bits, or of 8 bits with a palette, stored bottom
// up as the files in resources/ are; anything else decodes to nothing.
bool decode(const BitmapResource& file, std::int32_t& width, std::int32_t& height,
            std::vector<std::uint32_t>& pixels) {
    const unsigned char* d = file.data;
    constexpr std::size_t HeaderEnd = 54;
    if (file.size < HeaderEnd || d[0] != 'B' || d[1] != 'M') return false;
    const std::uint32_t dataOffset = readLittle(d + 10, 4);
    const std::uint32_t headerSize = readLittle(d + 14, 4);
    const auto w = std::int32_t(readLittle(d + 18, 4));
    const auto h = std::int32_t(readLittle(d + 22, 4));
    const std::uint32_t bits = readLittle(d + 28, 2);
    const std::uint32_t compression = readLittle(d + 30, 4);
    std::uint32_t colours = readLittle(d + 46, 4);
    if (compression != 0 || w <= 0 || h <= 0 || w > 8192 || h > 8192) return false;
    if (bits != 24 && bits != 8) return false;
    if (bits == 8 && colours == 0) colours = 256;
    // Rows are padded to a multiple of 4 bytes. A 24-bit row 10 pixels wide holds 30 bytes and
    // takes 32.
    const std::size_t stride = (std::size_t(w) * bits / 8 + 3) & ~std::size_t(3);
    // The palette starts after the 14-byte file header and the info header of the stated size.
    const std::size_t palette = 14 + std::size_t(headerSize);
    if (dataOffset + stride * std::size_t(h) > file.size) return false;
    if (bits == 8 && (colours > 256 || palette + 4 * std::size_t(colours) > file.size))
        return false;
    pixels.assign(std::size_t(w) * std::size_t(h), 0);
    for (std::int32_t y = 0; y < h; ++y) {
        // File rows run bottom up, so picture row y reads file row h - 1 - y.
        const unsigned char* row = d + dataOffset + stride * std::size_t(h - 1 - y);
        for (std::int32_t x = 0; x < w; ++x) {
            const unsigned char* bgr = row + 3 * x;
            if (bits == 8) {
                const std::uint32_t index = row[x];
                // An index beyond the stated colours leaves the pixel at 0, which is black.
                if (index >= colours) continue;
                bgr = d + palette + 4 * index;
            }
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                std::uint32_t(bgr[2]) << 16 | std::uint32_t(bgr[1]) << 8 | bgr[0];
        }
    }
    width = w;
    height = h;
    return true;
}

} // namespace

Bitmap::Bitmap(std::int32_t resourceId) : resourceId(resourceId) {
    if (const BitmapResource* file = findResource(resourceId & 0xFFFF))
        if (!decode(*file, width, height, pixels)) pixels.clear();
}

Bitmap::~Bitmap() = default;

void Bitmap::blit(DrawSurface* s, const Rect& dest, const Point& src) {
    copyTo(s, dest, src, false);
}

void Bitmap::blitKeyed(DrawSurface* s, const Rect& dest, const Point& src) {
    copyTo(s, dest, src, true);
}

// Only pixels that lie inside the bitmap are copied, as a blit from a memory context holding it
// copies; keyed, a pixel of the key colour leaves the picture's pixel as it is.
void Bitmap::copyTo(DrawSurface* s, const Rect& dest, const Point& src, bool keyed) {
    WindowPicture* picture = s->context();
    if (pixels.empty() || !picture) return;
    const Point& offset = s->getOffset();
    // A negative source column skips that many destination pixels. The count stops at whichever
    // comes first, the bitmap's right edge or the destination's width. With src.h = -3, a width of
    // 20 and a destination 10 wide: skip is 3 and count is min(10, 23) - 3 = 7.
    const std::int32_t skip = std::max(0, -src.h);
    const std::int32_t count = std::min(dest.width(), width - src.h) - skip;
    if (count <= 0) return;
    for (std::int32_t y = 0; y < dest.height(); ++y) {
        const std::int32_t by = src.v + y;
        // Destination rows that fall above or below the bitmap are left as they are.
        if (by < 0 || by >= height) continue;
        const std::uint32_t* row = &pixels[std::size_t(by) * std::size_t(width)];
        picture->putRow(dest.left + offset.h + skip, dest.top + offset.v + y, row + src.h + skip,
                        count, keyed ? &KeyRgb : nullptr);
    }
}
