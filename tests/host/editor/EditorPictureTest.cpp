// The editor's raw picture as the Windows side saves it, read back and written as a PNG.

#include "EditorPicture.h"
#include "HostTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

// Writes the layout this test gives EditorPicture::load: two 32-bit words (width, then height),
// then the pixels as 32-bit words, row after row. The number of pixels is never checked against
// the size, so a case can write a file that is cut short or out of shape.
void writeRaw(const std::string& path, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint32_t>& pixels) {
    std::ofstream file(path, std::ios::binary);
    const std::uint32_t size[2] = {width, height}; // this machine is little-endian, as Windows
    file.write(reinterpret_cast<const char*>(size), sizeof size);
    file.write(reinterpret_cast<const char*>(pixels.data()),
               std::streamsize(pixels.size() * sizeof(std::uint32_t)));
}

} // namespace

// With a width of 3, pixel (x, y) is word y*3+x. So (0,0) is 0xFF102030, which at() returns as
// 0x102030, and (1,1) is word 4, 0x12FFFFFF, which comes back as 0xFFFFFF: the top byte is dropped
// whatever it held.
TEST(EditorPicture, WritesThePixelsAsAPngWithTheUnusedByteIgnored) {
    auto directory = scratchDirectory();
    const std::string raw = (directory / "in.raw").string();
    // Rows from the top; the fourth byte of each pixel is whatever the window system left.
    writeRaw(raw, 3, 2, {0xFF102030, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x12FFFFFF, 0x00000000});
    EditorPicture picture = EditorPicture::load(raw);
    ASSERT_EQ(picture.width(), 3);
    ASSERT_EQ(picture.height(), 2);
    EXPECT_EQ(picture.at(0, 0), 0x102030u);
    EXPECT_EQ(picture.at(1, 1), 0xFFFFFFu);
    const std::string png = (directory / "out.png").string();
    picture.savePng(png);
    // Cairo keeps each pixel of an image surface as one native-endian 32-bit word, so masking off
    // the top byte below leaves the same 0xRRGGBB that at() gives, whatever alpha the PNG was read
    // with.
    cairo_surface_t* read = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(read), 3);
    ASSERT_EQ(cairo_image_surface_get_height(read), 2);
    const unsigned char* data = cairo_image_surface_get_data(read);
    // A row can be wider in memory than width*4 bytes, so rows are found by stride, not by width.
    const int stride = cairo_image_surface_get_stride(read);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            auto pixel = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
            EXPECT_EQ(pixel & 0xFFFFFF, picture.at(x, y)) << x << ',' << y;
        }
    cairo_surface_destroy(read);
}

// Each case has a distinct cause. "cut" claims 4 x 4 but holds 15 of the 16 pixels. "empty" has no
// width. "huge" holds all 8193 pixels it claims, so it is refused for its size alone.
TEST(EditorPicture, RefusesAPictureThatIsMissingCutOrOutOfShape) {
    auto directory = scratchDirectory();
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::size_t pixels;
        const char* error;
    };
    const Case cases[] = {
        {"cut", 4, 4, 15, "cut short"},
        {"empty", 0, 4, 0, "claims 0 x 4"},
        {"huge", 8193, 1, 8193, "claims 8193 x 1"},
    };
    for (const Case& c : cases) {
        const std::string path = (directory / c.name).string();
        writeRaw(path, c.width, c.height, std::vector<std::uint32_t>(c.pixels));
        try {
            EditorPicture::load(path);
            ADD_FAILURE() << c.name << " was taken";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
    // A missing file, and a four-byte file too short to hold both size words, must also be
    // refused. Only the type of the error is checked here.
    EXPECT_THROW(EditorPicture::load((directory / "absent").string()), std::runtime_error);
    std::ofstream((directory / "short").string()) << "1234";
    EXPECT_THROW(EditorPicture::load((directory / "short").string()), std::runtime_error);
}
