/*
 * Holds the drawing state that does not depend on the window system: the font table, rectangle
 * outlines made of line segments, and setters that store a pen setting and then rebuild the pen.
 */
#include "DrawSurface.h"

namespace {

// Indexed by font id, so the order must follow the Font constants: FontSymbols, 7, gives Symbol at
// 13.
constexpr FontFace FontTable[] = {
    {"Arial", 12}, {"Arial", 18}, {"Arial", 14}, {"Arial", 12},
    {"Arial", 11}, {"Arial", 10}, {"Arial", 9},  {"Symbol", 13},
};

bool knownFont(std::int32_t id) { return id >= FontBoldTitle && id <= FontSymbols; }

} // namespace

// The fifth segment returns to the start, which the first segment has already drawn.
void DrawSurface::strokeRect(const Rect& r) {
    movePenTo({r.left, r.top});
    drawLineTo({r.right, r.top});
    drawLineTo({r.right, r.bottom});
    drawLineTo({r.left, r.bottom});
    drawLineTo({r.left, r.top});
}

void DrawSurface::setPenPattern(std::int32_t pattern) {
    penPattern = pattern;
    rebuildPen();
}

void DrawSurface::setPenWidth(std::int32_t width) {
    penWidth = width;
    rebuildPen();
}

void DrawSurface::setStrokeColor(Color c) {
    strokeColor = c;
    rebuildPen();
}

const FontFace& DrawSurface::fontFace(std::int32_t id) {
    return FontTable[knownFont(id) ? id : FontBoldTitle];
}

void DrawSurface::selectFont(std::int32_t id, std::int32_t size, std::int32_t style) {
    if (!knownFont(id)) id = FontBoldTitle;
    fontId = id;
    // A size of 0 takes the table height: FontLarge gives 14.
    fontSize = size != 0 ? size : fontFace(id).height;
    applyFont(style);
}
