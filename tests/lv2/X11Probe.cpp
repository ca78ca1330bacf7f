// What a test needs of an X display that other programs' windows are on, as a user's eyes and
// hand would do it:
//   x11_probe find WIDTH HEIGHT        the first viewable window of that size, as
//                                      "ID X Y" (X and Y on the screen), or nothing
//   x11_probe grab ID OUT.png          the window's picture
//   x11_probe drag ID X1,Y1 X2,Y2      a left-button drag through XTest, in window pixels,
//                                      paced like a hand so that idles see every move

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int DragMoves = 8;
constexpr auto HandPace = std::chrono::milliseconds(60);

bool find(Display* d, Window w, int width, int height) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width == width &&
        a.height == height) {
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        std::printf("0x%lx %d %d\n", w, x, y);
        return true;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i)
        found = find(d, children[i], width, height);
    if (children) XFree(children);
    return found;
}

int grab(Display* d, Window w, const char* path) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return 1;
    XImage* image =
        XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return 1;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
                std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    cairo_surface_mark_dirty(s);
    const bool written = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    XDestroyImage(image);
    return written ? 0 : 1;
}

void moveTo(Display* d, Window w, int x, int y) {
    int sx = 0;
    int sy = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &sx, &sy, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), sx, sy, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(HandPace);
}

int drag(Display* d, Window w, const char* from, const char* to) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (std::sscanf(from, "%d,%d", &x1, &y1) != 2 || std::sscanf(to, "%d,%d", &x2, &y2) != 2)
        return 2;
    moveTo(d, w, x1, y1);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(HandPace);
    for (int i = 1; i <= DragMoves; ++i)
        moveTo(d, w, x1 + (x2 - x1) * i / DragMoves, y1 + (y2 - y1) * i / DragMoves);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 3;
    const std::string command = argc > 1 ? argv[1] : "";
    int status = 2;
    if (command == "find" && argc == 4)
        status = find(d, DefaultRootWindow(d), std::atoi(argv[2]), std::atoi(argv[3])) ? 0 : 1;
    else if (command == "grab" && argc == 4)
        status = grab(d, Window(std::strtoul(argv[2], nullptr, 0)), argv[3]);
    else if (command == "drag" && argc == 5)
        status = drag(d, Window(std::strtoul(argv[2], nullptr, 0)), argv[3], argv[4]);
    XCloseDisplay(d);
    return status;
}
