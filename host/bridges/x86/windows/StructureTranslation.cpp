/*
 * Converts each 32-bit structure of the DLL's window calls, field by field, into the native one
 * and back. Handles widen through widenHandle and narrow only after narrowHandle accepts them.
 * Fields of the same layout in both worlds (rectangles, points, reserved bytes) are copied with
 * memcpy.
 */
#include "StructureTranslation.h"

#include "WideValues.h"

#include <cstring>

PAINTSTRUCT widened(const Paint32& narrow) {
    PAINTSTRUCT wide{};
    wide.hdc = HDC(widenHandle(narrow.deviceContext));
    wide.fErase = BOOL(narrow.erase);
    std::memcpy(&wide.rcPaint, &narrow.paint, sizeof narrow.paint);
    wide.fRestore = BOOL(narrow.restore);
    wide.fIncUpdate = BOOL(narrow.incrementalUpdate);
    std::memcpy(wide.rgbReserved, narrow.reserved, sizeof narrow.reserved);
    return wide;
}

MSG widened(const Message32& narrow) {
    MSG wide{};
    wide.hwnd = HWND(widenHandle(narrow.window));
    wide.message = narrow.message;
    wide.wParam = narrow.wordParameter;
    // lParam is sign-extended because it may carry a signed value; wParam, being unsigned, is
    // zero-extended by the assignment.
    wide.lParam = LPARAM(signExtended(narrow.longParameter));
    wide.time = narrow.time;
    std::memcpy(&wide.pt, &narrow.point, sizeof narrow.point);
    return wide;
}

LOGBRUSH widened(const Brush32& narrow) {
    LOGBRUSH wide{};
    wide.lbStyle = narrow.style;
    wide.lbColor = narrow.colour;
    wide.lbHatch = narrow.hatch;
    return wide;
}

FORMATETC widened(const Format32& narrow) {
    FORMATETC wide{};
    wide.cfFormat = CLIPFORMAT(narrow.clipboardFormat);
    wide.dwAspect = narrow.aspect;
    wide.lindex = LONG(narrow.index);
    wide.tymed = narrow.media;
    return wide;
}

bool narrowed(const PAINTSTRUCT& wide, Paint32& narrow) {
    // The check comes before anything is written, so `narrow` is untouched when false is returned.
    // It also records a handle that fits only zero-extended, so that widenHandle restores it
    // later.
    if (!narrowHandle(std::uint64_t(wide.hdc))) return false;
    narrow = Paint32{};
    // Only the low 32 bits go to the DLL, and narrowHandle has just shown that they widen back to
    // this same handle.
    narrow.deviceContext = std::uint32_t(std::uintptr_t(wide.hdc));
    narrow.erase = std::int32_t(wide.fErase);
    std::memcpy(&narrow.paint, &wide.rcPaint, sizeof narrow.paint);
    narrow.restore = std::int32_t(wide.fRestore);
    narrow.incrementalUpdate = std::int32_t(wide.fIncUpdate);
    std::memcpy(narrow.reserved, wide.rgbReserved, sizeof narrow.reserved);
    return true;
}

bool narrowed(const MSG& wide, Message32& narrow) {
    if (!narrowHandle(std::uint64_t(wide.hwnd))) return false;
    narrow = Message32{};
    narrow.window = std::uint32_t(std::uintptr_t(wide.hwnd));
    narrow.message = wide.message;
    narrow.wordParameter = std::uint32_t(wide.wParam);
    // The parameters keep only their low 32 bits, the width of the DLL's MSG; unlike the window
    // handle, they are not checked.
    narrow.longParameter = std::uint32_t(wide.lParam);
    narrow.time = wide.time;
    std::memcpy(&narrow.point, &wide.pt, sizeof narrow.point);
    return true;
}

Bitmap32 narrowed(const BITMAP& wide) {
    Bitmap32 narrow{};
    // Each field is cast to the 32-bit width of Bitmap32; the value-initialised result leaves
    // every other field zero.
    narrow.type = std::int32_t(wide.bmType);
    narrow.width = std::int32_t(wide.bmWidth);
    narrow.height = std::int32_t(wide.bmHeight);
    narrow.widthBytes = std::int32_t(wide.bmWidthBytes);
    narrow.planes = wide.bmPlanes;
    narrow.bitsPerPixel = wide.bmBitsPixel;
    return narrow;
}
