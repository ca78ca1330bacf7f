/*
 * Builds reference pictures for label tests. drawReferenceLabel draws text centred in the medium
 * font, in white over an optional red copy one pixel right and down. paintOn lets a display paint
 * itself onto a canvas, and samePixels reports the first pixel where two canvases differ.
 */
#include "LabelReference.h"

void drawReferenceLabel(PixelCanvas& canvas, const char* text, const Rect& r, LabelLook look) {
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    surface.selectFont(FontMedium);
    if (look.shadow) {
        surface.setTextColor(ColorRed);
        // The shadow is drawn first so the white text drawn after it covers it wherever they
        // overlap.
        surface.drawText(text, {r.left + 1, r.top + 1, r.right + 1, r.bottom + 1}, look.opaque,
                         AlignCenter);
    }
    surface.setTextColor(ColorWhite);
    surface.drawText(text, r, look.opaque, AlignCenter);
}

void paintOn(PixelCanvas& canvas, ValueDisplay& display) {
    DrawSurface surface(nullptr, canvas.dc(), nullptr);
    display.paint(&surface);
}

testing::AssertionResult samePixels(const PixelCanvas& a, const PixelCanvas& b) {
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!(a.at(x, y) == b.at(x, y)))
                return testing::AssertionFailure() << "first difference at " << x << ", " << y;
    return testing::AssertionSuccess();
}
