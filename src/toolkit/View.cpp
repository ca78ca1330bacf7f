/*
 * Pending redraws gate painting, new bounds mark a redraw, and the last release deletes.
 */
#include "View.h"

void View::refresh(DrawSurface* s) {
    if (!needsRedraw()) return;
    paint(s);
    setNeedsRedraw(false);
}

void View::setBounds(const Rect& r) {
    bounds = r;
    setNeedsRedraw(true);
}

void View::release() {
    if (refCount <= 0) return;
    if (--refCount == 0) delete this;
}
