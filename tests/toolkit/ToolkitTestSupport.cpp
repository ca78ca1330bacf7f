/*
 * Supplies the toolkit tests with a readable pixel surface, a host window, and input and message
 * helpers. PixelCanvas selects a 32-bit DIB section into a memory context, so GDI drawing lands in
 * memory that the test reads back after flushing GDI. Each HostWindow is a child of one top-level
 * window that lives for the whole program and registers the window class both use.
 */
#include "ToolkitTestSupport.h"

#include "ModuleHandle.h"

#include <ostream>
#include <vector>

namespace {

// Bitmaps load from the test program's own resources, where the plug-in would use its library.
const bool moduleHandleSet = (moduleHandle = GetModuleHandleA(nullptr), true);

// Packs a colour as a 32-bit BI_RGB pixel, with blue in the low byte: {255, 128, 0} gives
// 0x00FF8000.
std::uint32_t dibValue(Color c) { return std::uint32_t(c.red) << 16 | c.green << 8 | c.blue; }

const char HostClassName[] = "TessalyTestHost";

// The one visible top-level window of the test program, made on first use and kept to the end.
HWND desktopWindow() {
    // This is built once, on the first call, which also registers the class that HostWindow relies
    // on.
    static HWND window = [] {
        WNDCLASSA hostClass{};
        hostClass.lpfnWndProc = DefWindowProcA;
        hostClass.hInstance = GetModuleHandleA(nullptr);
        hostClass.lpszClassName = HostClassName;
        RegisterClassA(&hostClass);
        return CreateWindowExA(0, HostClassName, "Host", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }();
    return window;
}

} // namespace

bool operator==(const Color& a, const Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

void PrintTo(const Color& c, std::ostream* out) {
    *out << "{" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << "}";
}

PixelCanvas::PixelCanvas(int width, int height, Color fillColor)
    : width(width), height(height), context(CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap = CreateDIBSection(context, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = static_cast<std::uint32_t*>(bits);
    // The context's original object is kept so the destructor can select it back before deleting
    // the bitmap.
    previous = SelectObject(context, bitmap);
    fill(fillColor);
}

PixelCanvas::~PixelCanvas() {
    SelectObject(context, previous);
    DeleteObject(bitmap);
    DeleteDC(context);
}

void PixelCanvas::fill(Color c) {
    // GDI may batch drawing, so flushing first makes the memory hold everything drawn before it is
    // read or overwritten.
    GdiFlush();
    for (int i = 0; i < width * height; ++i)
        pixels[i] = dibValue(c);
}

Color PixelCanvas::at(int x, int y) const {
    GdiFlush();
    // Rows run top-down, so pixel (2, 1) of a 10-wide canvas is element 12.
    std::uint32_t p = pixels[y * width + x];
    return {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 0};
}

int PixelCanvas::count(Color c, int left, int top, int right, int bottom) const {
    int found = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            found += at(x, y) == c;
    return found;
}

int PixelCanvas::firstColumnNot(Color background) const {
    // The scan goes column by column, so the first mismatch found is in the leftmost differing
    // column.
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (!(at(x, y) == background)) return x;
    return -1;
}

HostWindow::HostWindow() {
    // Calling desktopWindow() here registers the host class before this child is created.
    window = CreateWindowExA(0, HostClassName, "Host", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300,
                             desktopWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
    pumpMessages();
}

HostWindow::~HostWindow() {
    // A test may destroy this window itself, as a host would; then only the pump remains to do.
    if (IsWindow(window)) DestroyWindow(window);
    pumpMessages();
}

void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

namespace {
bool pumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
    const ULONGLONG limit = GetTickCount64() + milliseconds;
    while (!done()) {
        // Past the limit, done is checked once more, so a result reached in the last round still
        // counts.
        if (GetTickCount64() > limit) return done();
        pumpMessages();
        // Sleeps until a message comes, or a little while for what no message announces.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}
} // namespace

bool pumpUntil(const std::function<bool()>& done) { return pumpUntil(done, 60000); }

void pumpFor(DWORD milliseconds) {
    pumpUntil([] { return false; }, milliseconds);
}

void sendInput(std::initializer_list<INPUT> inputs) {
    std::vector<INPUT> events(inputs);
    SendInput(UINT(events.size()), events.data(), sizeof(INPUT));
}

INPUT key(WORD virtualKey, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return input;
}

INPUT mouseButton(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Without MOUSEEVENTF_MOVE the zero coordinates are ignored, so the click lands wherever the
    // pointer already is.
    input.mi.dwFlags = flags;
    return input;
}

void movePointerTo(HWND window, int x, int y) {
    RECT area;
    GetWindowRect(window, &area);
    // Offsets count from the window's outer rectangle in screen coordinates: a window at (100,
    // 100) with x = 10 and y = 5 puts the pointer at (110, 105).
    SetCursorPos(area.left + x, area.top + y);
    // Let the window system report the move now, not at some later check of the queue: under
    // Wine the report also lets go of Shift and Control, as the X server's keyboard has them up.
    MSG message;
    for (int i = 0; i < 10; ++i) {
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(2);
    }
}
