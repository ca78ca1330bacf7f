#pragma once

// A bitmap resource of the plug-in library, shared by reference count among the frame and the
// controls. It draws opaquely, or keyed: pixels of exactly ColorTransparentKey let the picture
// already on screen show through. On Windows the mask for keyed drawing is built on first use
// and kept; on X11 the bitmap is the decoded file that the library carries.

#include "DrawSurface.h"

#include <cstdint>
#ifndef _WIN32
#include <vector>
#endif

class Bitmap {
public:
    // Loads resource `resourceId` (its low 16 bits) from `moduleHandle`. A missing resource
    // gives a bitmap of size 0 that draws nothing.
    explicit Bitmap(std::int32_t resourceId);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Both put bitmap pixel `src` at the top-left corner of `dest` and copy `dest`'s size,
    // unstretched and unclipped against the bitmap.
    void blit(DrawSurface* s, const Rect& dest, const Point& src);
    void blitKeyed(DrawSurface* s, const Rect& dest, const Point& src);

    void retain() { ++refCount; }
    // The last release deletes the bitmap with its window system's objects.
    void release();
    std::int32_t referenceCount() const { return refCount; }

    std::int32_t getResourceId() const { return resourceId; }
    std::int32_t getWidth() const { return width; }
    std::int32_t getHeight() const { return height; }
#ifdef _WIN32
    HBITMAP handle() const { return bitmapHandle; }
    HBITMAP mask() const { return maskHandle; }
#endif

private:
    ~Bitmap();

    std::int32_t resourceId;
    std::int32_t refCount{1};
    std::int32_t width{0};  // pixels
    std::int32_t height{0}; // pixels
#ifdef _WIN32
    void buildMask(HDC surface);

    HBITMAP bitmapHandle{nullptr};
    HBITMAP maskHandle{nullptr};
#else
    void copyTo(DrawSurface* s, const Rect& dest, const Point& src, bool keyed);

    std::vector<std::uint32_t> pixels; // 0xRRGGBB, rows from the top
#endif
};
