#include "ToggleSwitch.h"

#include "Bitmap.h"
#include "DrawSurface.h"

#include <cmath>

ToggleSwitch::ToggleSwitch(const Rect& bounds, ControlListener* listener, std::int32_t tag,
                           Bitmap* twoStateBitmap)
    : Control(bounds, listener, tag, twoStateBitmap) {}

// Anything but exactly 0.0 shows the lower picture.
void ToggleSwitch::paint(DrawSurface* s) {
    if (backgroundBitmap) {
        const std::int32_t offset = value == 0.0f ? 0 : backgroundBitmap->getHeight() / 2;
        drawBitmapPart(s, backgroundBitmap, bounds, {0, offset});
    }
    setNeedsRedraw(false);
}

// A value whose whole part is not 0 (1, 1.7) counts as on and goes off; everything else,
// 0.5 included, goes on.
void ToggleSwitch::onMouseDown(DrawSurface* s, Point&) {
    if (!acceptsMouse() || !(s->buttonState() & ButtonLeft)) return;
    value = std::trunc(value) != 0.0f ? 0.0f : 1.0f;
    pumpIdle();
    listener->controlChanged(s, this);
}
