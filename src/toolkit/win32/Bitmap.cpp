#include "Bitmap.h"

#include "GdiLedger.h"
#include "ModuleHandle.h"

namespace {

// Destination AND NOT source: clears the picture's pixels where the mask is white.
constexpr DWORD DestinationAndNotSource = 0x00220326;

// A memory context holding one bitmap for the length of a drawing call.
class MemoryContext {
public:
    MemoryContext(HDC compatibleWith, HBITMAP bitmap)
        : dc(GdiLedger::made(CreateCompatibleDC(compatibleWith))),
          previous(SelectObject(dc, bitmap)) {}
    MemoryContext(const MemoryContext&) = delete;
    MemoryContext& operator=(const MemoryContext&) = delete;
    ~MemoryContext() {
        SelectObject(dc, previous);
        GdiLedger::deleteContext(dc);
    }
    operator HDC() const { return dc; }

private:
    HDC dc;
    HGDIOBJ previous;
};

// A bitmap made for one drawing call and deleted after the context that held it.
class ScratchBitmap {
public:
    explicit ScratchBitmap(HBITMAP bitmap) : bitmap(bitmap) {}
    ScratchBitmap(const ScratchBitmap&) = delete;
    ScratchBitmap& operator=(const ScratchBitmap&) = delete;
    ~ScratchBitmap() { GdiLedger::deleteObject(bitmap); }
    operator HBITMAP() const { return bitmap; }

private:
    HBITMAP bitmap;
};

} // namespace

Bitmap::Bitmap(std::int32_t resourceId) : resourceId(resourceId) {
    bitmapHandle = GdiLedger::made(LoadBitmapA(static_cast<HINSTANCE>(moduleHandle),
                                               MAKEINTRESOURCEA(WORD(resourceId & 0xFFFF))));
    BITMAP size;
    if (bitmapHandle && GetObjectA(bitmapHandle, sizeof size, &size)) {
        width = size.bmWidth;
        height = size.bmHeight;
    }
}

Bitmap::~Bitmap() {
    GdiLedger::deleteObject(bitmapHandle);
    GdiLedger::deleteObject(maskHandle);
}

void Bitmap::blit(DrawSurface* s, const Rect& dest, const Point& src) {
    if (!bitmapHandle) return;
    HDC target = s->context();
    MemoryContext image(target, bitmapHandle);
    const Point& offset = s->getOffset();
    BitBlt(target, dest.left + offset.h, dest.top + offset.v, dest.width(), dest.height(), image,
           src.h, src.v, SRCCOPY);
}

// The mask is white where the bitmap has the key colour and black elsewhere: a colour to
// monochrome copy turns pixels of the source's background colour into white.
void Bitmap::buildMask(HDC surface) {
    HBITMAP mask = GdiLedger::made(CreateBitmap(width, height, 1, 1, nullptr));
    {
        MemoryContext image(surface, bitmapHandle);
        MemoryContext monochrome(surface, mask);
        COLORREF background = SetBkColor(image, colorValue(ColorTransparentKey));
        BitBlt(monochrome, 0, 0, width, height, image, 0, 0, SRCCOPY);
        SetBkColor(image, background);
    }
    maskHandle = mask;
}

// Composes the whole bitmap over the screen area it would cover, then copies the part that
// `dest` shows. The bitmap itself is never written to: the key pixels are cleared in a copy.
void Bitmap::blitKeyed(DrawSurface* s, const Rect& dest, const Point& src) {
    if (!bitmapHandle) return;
    HDC target = s->context();
    if (!maskHandle) buildMask(target);
    const Point& offset = s->getOffset();
    const Point at{dest.left + offset.h, dest.top + offset.v};

    ScratchBitmap workBits(GdiLedger::made(CreateCompatibleBitmap(target, width, height)));
    ScratchBitmap pictureBits(GdiLedger::made(CreateCompatibleBitmap(target, width, height)));
    MemoryContext image(target, bitmapHandle);
    MemoryContext mask(target, maskHandle);
    MemoryContext work(target, workBits);
    MemoryContext picture(target, pictureBits);

    // Monochrome sources paint white for 1 and black for 0 into these fresh contexts.
    BitBlt(work, 0, 0, width, height, target, at.h - src.h, at.v - src.v, SRCCOPY);
    BitBlt(work, 0, 0, width, height, mask, 0, 0, SRCAND);
    BitBlt(picture, 0, 0, width, height, image, 0, 0, SRCCOPY);
    BitBlt(picture, 0, 0, width, height, mask, 0, 0, DestinationAndNotSource);
    BitBlt(work, 0, 0, width, height, picture, 0, 0, SRCPAINT);
    BitBlt(target, at.h, at.v, dest.width(), dest.height(), work, src.h, src.v, SRCCOPY);
}
