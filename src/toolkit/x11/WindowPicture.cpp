#include "WindowPicture.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

struct Edge {
    std::int32_t yTop;    // first scan line it crosses
    std::int32_t yBottom; // first scan line it no longer crosses
    // The edge's x on the current scan line, stepped the way the Windows region code steps it.
    std::int32_t x;
    std::int32_t step;
    std::int32_t stepMore;
    std::int32_t error;
    std::int32_t errorMore;
    std::int32_t errorLess;
};

// An edge from the upper point `a` to the lower point `b` (a.v < b.v), stepped one scan line at
// a time with integers only.
Edge makeEdge(const Point& a, const Point& b) {
    const std::int32_t dy = b.v - a.v;
    const std::int32_t dx = b.h - a.h;
    Edge e{a.v, b.v, a.h, 0, 0, 0, 0, 0};
    e.step = dx / dy;
    if (dx < 0) {
        e.stepMore = e.step - 1;
        e.errorMore = -2 * dx + 2 * dy * e.stepMore;
        e.errorLess = -2 * dx + 2 * dy * e.step;
        e.error = 2 * e.step * dy - 2 * dx - 2 * dy;
    } else {
        e.stepMore = e.step + 1;
        e.errorMore = 2 * dx - 2 * dy * e.stepMore;
        e.errorLess = 2 * dx - 2 * dy * e.step;
        e.error = -2 * e.step * dy + 2 * dx;
    }
    return e;
}

void advance(Edge& e) {
    const bool more = e.stepMore > 0 ? e.error > 0 : e.error >= 0;
    if (more) {
        e.x += e.stepMore;
        e.error += e.errorMore;
    } else {
        e.x += e.step;
        e.error += e.errorLess;
    }
}

// The pixels of a polygon as a region of the Windows graphics device interface holds them
// (alternate filling): on each scan line, from each left crossing up to, not including, the next.
template <class Span> void scanPolygon(const std::vector<Point>& corners, Span span) {
    std::vector<Edge> edges;
    std::int32_t top = corners[0].v;
    std::int32_t bottom = corners[0].v;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point& a = corners[i];
        const Point& b = corners[(i + 1) % corners.size()];
        top = std::min(top, a.v);
        bottom = std::max(bottom, a.v);
        if (a.v == b.v) continue;
        edges.push_back(a.v < b.v ? makeEdge(a, b) : makeEdge(b, a));
    }
    std::vector<std::int32_t> crossings;
    for (std::int32_t y = top; y < bottom; ++y) {
        crossings.clear();
        for (Edge& e : edges) {
            if (y < e.yTop || y >= e.yBottom) continue;
            crossings.push_back(e.x);
            advance(e);
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2)
            span(y, crossings[i], crossings[i + 1]);
    }
}

// Windows rounds half-way values away from zero.
std::int32_t roundAway(double v) { return std::int32_t(std::floor(v + 0.5)); }

// A slanted segment: the polygon of its two long sides, each half the pen's width from the
// line, rounded the way the Windows region code rounds them.
template <class Span>
void polygonSegment(const Point& from, const Point& to, std::int32_t width, Span span) {
    const std::int32_t dx = to.h - from.h;
    const std::int32_t dy = to.v - from.v;
    const double length = std::hypot(double(dx), double(dy));
    const double widthX = width * std::abs(dy) / length;
    const double widthY = width * std::abs(dx) / length;
    Point narrow{roundAway(widthX / 2), roundAway(widthY / 2)};
    Point wide{roundAway((widthX + 1) / 2), roundAway((widthY + 1) / 2)};
    if (dx < 0) {
        wide.v = -wide.v;
        narrow.v = -narrow.v;
    }
    if (dy < 0) {
        std::swap(narrow, wide);
        narrow.h = -narrow.h;
        wide.h = -wide.h;
    }
    scanPolygon({{from.h - narrow.h, from.v + narrow.v},
                 {from.h + wide.h, from.v - wide.v},
                 {to.h + wide.h, to.v - wide.v},
                 {to.h - narrow.h, to.v + narrow.v}},
                span);
}

} // namespace

WindowPicture::WindowPicture(Display* display, unsigned long window, std::int32_t width,
                             std::int32_t height)
    : server(display), shownIn(window), columns(std::max(width, 1)), rows(std::max(height, 1)) {
    image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows);
    if (server && shownIn) {
        XWindowAttributes attributes;
        XGetWindowAttributes(server, shownIn, &attributes);
        screen = cairo_xlib_surface_create(server, shownIn, attributes.visual, columns, rows);
    }
}

WindowPicture::~WindowPicture() {
    if (text) cairo_destroy(text);
    if (screen) cairo_surface_destroy(screen);
    cairo_surface_destroy(image);
}

std::uint32_t WindowPicture::pixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= columns || y >= rows) return 0;
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    return reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride)[x] & 0xFFFFFF;
}

// Direct writes go around cairo: what it still holds is written first, and what changed is
// marked for it and for the window.
std::uint32_t* WindowPicture::rowFor(std::int32_t y) {
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    return reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) *
                                                       cairo_image_surface_get_stride(image));
}

void WindowPicture::setPixel(std::int32_t x, std::int32_t y, std::uint32_t rgb) {
    putRow(x, y, &rgb, 1, nullptr);
}

void WindowPicture::putRow(std::int32_t x, std::int32_t y, const std::uint32_t* rgb,
                           std::int32_t count, const std::uint32_t* key) {
    if (y < 0 || y >= rows) return;
    const std::int32_t first = std::max(x, 0);
    const std::int32_t end = std::min(x + count, columns);
    if (end <= first) return;
    std::uint32_t* row = rowFor(y);
    for (std::int32_t i = first; i < end; ++i) {
        const std::uint32_t value = rgb[i - x];
        if (!key || value != *key) row[i] = value;
    }
    cairo_surface_mark_dirty_rectangle(image, first, y, end - first, 1);
    markChanged({first, y, end, y + 1});
}

void WindowPicture::fill(const Rect& r, std::uint32_t rgb) {
    const Rect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, columns),
                 std::min(r.bottom, rows)};
    if (c.right <= c.left || c.bottom <= c.top) return;
    for (std::int32_t y = c.top; y < c.bottom; ++y) {
        std::uint32_t* row = rowFor(y);
        std::fill(row + c.left, row + c.right, rgb);
    }
    cairo_surface_mark_dirty_rectangle(image, c.left, c.top, c.width(), c.height());
    markChanged(c);
}

void WindowPicture::line(const Point& from, const Point& to, std::int32_t width, bool dotted,
                         std::uint32_t rgb) {
    if (width <= 1)
        thinLine(from, to, dotted, rgb);
    else
        wideLine(from, to, width, rgb);
}

// Bresenham's line with the bias of the Windows line rules: in the octants that run up and
// left of the major axis a tie steps the minor axis one pixel later. A dotted pen alternates
// one pixel on, one off, along the whole line.
void WindowPicture::thinLine(const Point& from, const Point& to, bool dotted, std::uint32_t rgb) {
    const std::int32_t dx = std::abs(to.h - from.h);
    const std::int32_t dy = std::abs(to.v - from.v);
    const std::int32_t xStep = to.h >= from.h ? 1 : -1;
    const std::int32_t yStep = to.v >= from.v ? 1 : -1;
    const bool xMajor = dx >= dy;
    const std::int32_t major = xMajor ? dx : dy;
    const std::int32_t minor = xMajor ? dy : dx;
    // Octants 3, 5, 6 and 8 of the Windows numbering (y pointing down) take the bias.
    const bool right = to.h >= from.h;
    const bool down = to.v >= from.v;
    const std::int32_t bias = (xMajor ? (right == down) : (right != down)) ? 1 : 0;
    std::int32_t error = 2 * minor - major;
    Point p = from;
    for (std::int32_t i = 0; i < major; ++i) {
        if (!dotted || i % 2 == 0) setPixel(p.h, p.v, rgb);
        if (error + bias > 0) {
            (xMajor ? p.v : p.h) += xMajor ? yStep : xStep;
            error += 2 * minor - 2 * major;
        } else {
            error += 2 * minor;
        }
        (xMajor ? p.h : p.v) += xMajor ? xStep : yStep;
    }
}

// A wide pen draws the segment as a polygon as wide as the pen, with round caps at both ends.
void WindowPicture::wideLine(const Point& from, const Point& to, std::int32_t width,
                             std::uint32_t rgb) {
    auto span = [&](std::int32_t y, std::int32_t x0, std::int32_t x1) {
        fill({x0, y, x1, y + 1}, rgb);
    };
    const std::int32_t dx = to.h - from.h;
    const std::int32_t dy = to.v - from.v;
    if (dx == 0 && dy == 0) return;
    // Upright and level segments are rectangles as wide as the pen, centred on the line.
    if (dx == 0 || dy == 0) {
        const std::int32_t side = from.h - width / 2;
        const std::int32_t level = from.v - width / 2;
        if (dx == 0)
            fill({side, std::min(from.v, to.v), side + width, std::max(from.v, to.v)}, rgb);
        else
            fill({std::min(from.h, to.h), level, std::max(from.h, to.h), level + width}, rgb);
    } else {
        polygonSegment(from, to, width, span);
    }
    // Round caps: the pen's circle around both ends.
    const std::int32_t low = -(width / 2);
    const std::int32_t high = (width + 1) / 2;
    for (const Point& end : {from, to}) {
        const double radius = (high - low) / 2.0;
        const double centre = (high + low) / 2.0;
        for (std::int32_t y = low; y < high; ++y) {
            const double dyc = y + 0.5 - centre;
            const double half = std::sqrt(std::max(0.0, radius * radius - dyc * dyc));
            const std::int32_t x0 = roundAway(centre - half);
            const std::int32_t x1 = roundAway(centre + half);
            span(end.v + y, end.h + x0, end.h + x1);
        }
    }
}

cairo_t* WindowPicture::textContext() {
    if (!text) text = cairo_create(image);
    return text;
}

void WindowPicture::markChanged(const Rect& r) {
    if (changed.right <= changed.left) {
        changed = r;
        return;
    }
    changed = {std::min(changed.left, r.left), std::min(changed.top, r.top),
               std::max(changed.right, r.right), std::max(changed.bottom, r.bottom)};
}

void WindowPicture::show() {
    if (changed.right <= changed.left || !screen) {
        changed = {};
        return;
    }
    cairo_surface_flush(image);
    cairo_t* copy = cairo_create(screen);
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(copy, image, 0, 0);
    cairo_rectangle(copy, changed.left, changed.top, changed.width(), changed.height());
    cairo_fill(copy);
    cairo_destroy(copy);
    cairo_surface_flush(screen);
    XFlush(server);
    changed = {};
}

void WindowPicture::showAll() {
    markChanged({0, 0, columns, rows});
    show();
}
