#pragma once

// Every GDI object and device context that the toolkit and its controls make passes through
// here on its way in and on its way out, so that a test can see an editor leave nothing behind
// however often it is opened and closed. The system's own count of GDI objects cannot serve:
// Wine always answers 0. Everything happens on the editor's thread.

#include <windows.h>

#include <cstdint>

class GdiLedger {
public:
    // Counts a handle that was just made; a null one, a failure, is not counted.
    template <class Handle> static Handle made(Handle handle) {
        if (handle) ++live;
        return handle;
    }
    static void deleteObject(HGDIOBJ object) {
        if (object && DeleteObject(object)) --live;
    }
    static void deleteContext(HDC dc) {
        if (dc && DeleteDC(dc)) --live;
    }
    static HDC windowContext(HWND window) { return made(GetDC(window)); }
    static void releaseWindowContext(HWND window, HDC dc) {
        if (dc && ReleaseDC(window, dc)) --live;
    }

    // Objects and contexts made and not yet given back.
    static std::int32_t alive() { return live; }

private:
    static inline std::int32_t live = 0;
};
