/*
 * Reads a window's client area into a 32-bit DIB section and keeps its pixels, then writes them as
 * a size header and rows. The constructor does all the reading, so a WindowCapture that exists
 * always holds a full picture for save.
 */
#include "WindowCapture.h"

#include <cstdio>
#include <stdexcept>

WindowCapture::WindowCapture(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    columns = client.right - client.left;
    rows = client.bottom - client.top;
    // An empty or negative area is refused before any device context or bitmap is made, so nothing
    // needs freeing on this path.
    if (columns <= 0 || rows <= 0) throw std::runtime_error("the editor window has no area");
    HDC windowContext = GetDC(window);
    HDC memory = CreateCompatibleDC(windowContext);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = columns;
    // A negative height makes the DIB top-down, so the first pixel in memory is the top-left one
    // and rows can be copied in order.
    info.bmiHeader.biHeight = -rows; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (bitmap != nullptr) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, columns, rows, windowContext, 0, 0, SRCCOPY) != 0;
        // GDI may batch the BitBlt, so it is flushed before the DIB's memory is read.
        GdiFlush();
        const auto* first = static_cast<const std::uint32_t*>(bits);
        // The count is built in size_t: 4000 x 4000 is 16,000,000 pixels, with no int product on
        // the way.
        if (copied) pixels.assign(first, first + std::size_t(columns) * std::size_t(rows));
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(window, windowContext);
    if (!copied) throw std::runtime_error("the window system gave no picture of the editor");
}

void WindowCapture::save(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write the editor's picture to " + path);
    const std::uint32_t size[2] = {std::uint32_t(columns), std::uint32_t(rows)};
    bool whole =
        std::fwrite(size, sizeof size, 1, file) == 1 &&
        std::fwrite(pixels.data(), sizeof(std::uint32_t), pixels.size(), file) == pixels.size();
    // A failed close can still lose buffered bytes, so it counts as a failed write.
    whole = std::fclose(file) == 0 && whole;
    if (!whole) throw std::runtime_error("cannot write the editor's picture to " + path);
}
