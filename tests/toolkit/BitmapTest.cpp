#include "Bitmap.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr Color Grey{90, 90, 90, 0};
constexpr Color NearWhite{254, 255, 255, 0};

// The colour that make_test_bitmaps.py gives pixel (x, y) of the gradient bitmap.
Color gradientAt(int x, int y) { return {std::uint8_t(x * 6), std::uint8_t(y * 20), 90, 0}; }

} // namespace

TEST(Bitmap, LoadsItsSizeAndLivesUntilTheLastRelease) {
    auto* bitmap = new Bitmap(GradientBitmap);
    EXPECT_EQ(bitmap->getWidth(), 40);
    EXPECT_EQ(bitmap->getHeight(), 10);
    EXPECT_EQ(bitmap->referenceCount(), 1);
    PixelCanvas canvas(40, 10, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    bitmap->blitKeyed(&surface, {0, 0, 40, 10}, {0, 0});
    HBITMAP picture = bitmap->handle();
    HBITMAP mask = bitmap->mask();

    bitmap->retain();
    bitmap->release();
    EXPECT_EQ(bitmap->referenceCount(), 1);
    EXPECT_EQ(GetObjectType(picture), DWORD(OBJ_BITMAP));
    bitmap->release();
    EXPECT_EQ(GetObjectType(picture), 0u) << "the picture goes with the last reference";
    EXPECT_EQ(GetObjectType(mask), 0u) << "and so does its mask";
}

// Only the low 16 bits name the resource.
TEST(Bitmap, TakesTheLowSixteenBitsAsTheResourceId) {
    auto* bitmap = new Bitmap(0x10000 + GradientBitmap);
    EXPECT_EQ(bitmap->getWidth(), 40);
    EXPECT_EQ(bitmap->getResourceId(), 0x10000 + GradientBitmap);
    bitmap->release();
}

TEST(Bitmap, MissingResourceHasNoSizeAndDrawsNothing) {
    auto* bitmap = new Bitmap(999);
    EXPECT_EQ(bitmap->getWidth(), 0);
    EXPECT_EQ(bitmap->getHeight(), 0);
    EXPECT_EQ(bitmap->handle(), nullptr);
    PixelCanvas canvas(20, 20, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    bitmap->blit(&surface, {0, 0, 20, 20}, {0, 0});
    bitmap->blitKeyed(&surface, {0, 0, 20, 20}, {0, 0});
    EXPECT_EQ(canvas.count(Grey, 0, 0, 20, 20), 400);
    EXPECT_EQ(bitmap->mask(), nullptr);
    bitmap->release();
}

class PartialBlit : public testing::TestWithParam<Point> {};

// dest (10, 20, 30, 25) with src (5, 0): a 20 x 5 block from bitmap pixel (5, 0) lands at (10, 20),
// moved by the surface's offset.
TEST_P(PartialBlit, CopiesTheDestinationSizeFromTheSourcePixel) {
    const Point offset = GetParam();
    auto* bitmap = new Bitmap(GradientBitmap);
    PixelCanvas canvas(50, 40, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    surface.setOffset(offset);
    bitmap->blit(&surface, {10, 20, 30, 25}, {5, 0});
    bitmap->release();

    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const int h = x - offset.h, v = y - offset.v;
            const bool copied = 10 <= h && h < 30 && 20 <= v && v < 25;
            const Color expected = copied ? gradientAt(h - 10 + 5, v - 20) : Grey;
            ASSERT_EQ(canvas.at(x, y), expected) << "at " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, PartialBlit, testing::Values(Point{0, 0}, Point{2, 3}));

// Over a background in which every pixel differs, the key columns keep exactly the pixels under
// them; the bitmap's black and near-white columns cover theirs.
TEST(Bitmap, KeyedBlitKeepsTheBackgroundUnderTheKeyColourOnly) {
    auto* background = new Bitmap(GradientBitmap);
    auto* keyed = new Bitmap(KeyedBitmap);
    PixelCanvas canvas(40, 10, Grey);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    background->blit(&surface, {0, 0, 40, 10}, {0, 0});
    keyed->blitKeyed(&surface, {5, 2, 17, 6}, {0, 0});
    HBITMAP firstMask = keyed->mask();

    auto expected = [](int x, int y) {
        if (x < 5 || x >= 17 || y < 2 || y >= 6) return gradientAt(x, y);
        if (x < 9) return gradientAt(x, y);
        return x < 13 ? ColorBlack : NearWhite;
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(canvas.at(x, y), expected(x, y))
                    << "pass " << pass << " at " << x << ", " << y;
        keyed->blitKeyed(&surface, {5, 2, 17, 6}, {0, 0});
    }
    EXPECT_NE(firstMask, nullptr);
    EXPECT_EQ(keyed->mask(), firstMask) << "the mask is built once";

    // The bitmap itself still holds its key-white pixels.
    PixelCanvas copy(12, 4, Grey);
    DrawSurface copySurface(nullptr, copy.dc(), nullptr);
    keyed->blit(&copySurface, {0, 0, 12, 4}, {0, 0});
    EXPECT_EQ(copy.count(ColorTransparentKey, 0, 0, 4, 4), 16);
    EXPECT_EQ(copy.count(ColorBlack, 4, 0, 8, 4), 16);
    EXPECT_EQ(copy.count(NearWhite, 8, 0, 12, 4), 16);
    background->release();
    keyed->release();
}

// The source pixel picks the part of the bitmap; the background behind it is the part of the
// screen that the whole bitmap would cover.
TEST(Bitmap, KeyedBlitFromAnInnerSourcePixel) {
    auto* keyed = new Bitmap(KeyedBitmap);
    PixelCanvas canvas(20, 6, ColorRed);
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    keyed->blitKeyed(&surface, {3, 1, 9, 5}, {2, 0});
    keyed->release();

    EXPECT_EQ(canvas.count(ColorRed, 3, 1, 5, 5), 8) << "bitmap columns 2 and 3 are the key";
    EXPECT_EQ(canvas.count(ColorBlack, 5, 1, 9, 5), 16);
    EXPECT_EQ(canvas.count(ColorRed, 0, 0, 20, 6), 20 * 6 - 16);
}
