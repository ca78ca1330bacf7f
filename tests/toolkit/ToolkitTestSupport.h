#pragma once

// What the toolkit tests share: a memory device context over a DIB section whose pixels can be
// read back, a window standing in for the host's, and a message pump.

#include "Color.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>

// Resource ids of the bitmaps that make_test_bitmaps.py draws.
constexpr std::int32_t GradientBitmap = 200; // 40 x 10, pixel (x, y) = (x * 6, y * 20, 90)
constexpr std::int32_t KeyedBitmap = 201;    // 12 x 4: 4 key-white, 4 black, 4 near-white columns
// 16 x 66: the upper picture dark red, the lower dark green, each framed by key-white pixels.
constexpr std::int32_t TwoStateBitmap = 202;

bool operator==(const Color& a, const Color& b);
void PrintTo(const Color& c, std::ostream* out);

// A 32-bit top-down DIB section selected into a memory context.
class PixelCanvas {
public:
    PixelCanvas(int width, int height, Color fill);
    PixelCanvas(const PixelCanvas&) = delete;
    PixelCanvas& operator=(const PixelCanvas&) = delete;
    ~PixelCanvas();

    HDC dc() const { return context; }
    void fill(Color c);
    Color at(int x, int y) const;
    // Pixels of `c` inside the rectangle [left, right) x [top, bottom).
    int count(Color c, int left, int top, int right, int bottom) const;
    // The first column, from the left, that holds a pixel other than `background`; -1 if none.
    int firstColumnNot(Color background) const;

    const int width;
    const int height;

private:
    HDC context;
    HBITMAP bitmap;
    HGDIOBJ previous;
    std::uint32_t* pixels{nullptr};
};

// A visible window in the place of the host's window: a child of one top-level window that lives
// as long as the program, because Wine waits two seconds for a window manager whenever a visible
// top-level window goes, and this X server has none.
class HostWindow {
public:
    HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow();
    HWND handle() const { return window; }

private:
    HWND window;
};

// Delivers everything queued for this thread's windows.
void pumpMessages();
// Delivers this thread's messages as they come until `done` holds; false when it still does not
// after a minute, a limit that stops a hang and that no busy machine reaches.
bool pumpUntil(const std::function<bool()>& done);
// Delivers this thread's messages for `milliseconds`: the wait of a test that shows that input
// does nothing, where no event marks the end.
void pumpFor(DWORD milliseconds);

// Presses or lets go of keys and mouse buttons through the system's input queue, as a user would.
void sendInput(std::initializer_list<INPUT> inputs);
INPUT key(WORD virtualKey, bool down);
INPUT mouseButton(DWORD flags);
// Puts the pointer on `where`, in the coordinates of `window`'s top-left corner.
void movePointerTo(HWND window, int x, int y);
