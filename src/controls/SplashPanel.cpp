#include "SplashPanel.h"

#include "DrawSurface.h"
#include "EditorFrame.h"

SplashPanel::SplashPanel(const Rect& clickArea, ControlListener* listener, std::int32_t tag,
                         Bitmap* bitmap, const Rect& displayRect, const Point& displayOffset)
    : Control(clickArea, listener, tag, bitmap), displayRect(displayRect),
      displayOffset(displayOffset) {}

void SplashPanel::paint(DrawSurface* s) {
    // Hidden, the click area shows whatever lies under it.
    if (value != 0.0f && backgroundBitmap)
        drawBitmapPart(s, backgroundBitmap, displayRect, displayOffset);
    setNeedsRedraw(false);
}

void SplashPanel::onMouseDown(DrawSurface* s, Point&) {
    if (!acceptsMouse() || !(s->buttonState() & ButtonLeft)) return;
    if (value == 0.0f) {
        value = 1.0f;
        if (!show(s)) {
            value = 0.0f; // refused: still hidden, with the click area it had
            return;
        }
    } else {
        value = 0.0f;
        hide(s);
    }
    setNeedsRedraw(true);
}

bool SplashPanel::show(DrawSurface* s) {
    if (!frame || !frame->installModalView(this)) return false;
    savedBounds = bounds;
    bounds = displayRect; // a click anywhere on the picture hides it again
    paint(s);
    listener->controlChanged(s, this);
    return true;
}

void SplashPanel::hide(DrawSurface* s) {
    bounds = savedBounds;
    if (frame) {
        frame->installModalView(nullptr);
        frame->paint(s); // the picture covered other controls
    }
    listener->controlChanged(s, this);
}
