/*
 * Implements the control base: the background bitmap is retained for the control's life, and
 * repainting follows from comparing value with paintedValue, which setNeedsRedraw sets equal or
 * forces apart.
 */
#include "Control.h"

#include "Bitmap.h"
#include "EditorFrame.h"
#include "ToolkitEditor.h"

Control::Control(const Rect& bounds, ControlListener* listener, std::int32_t tag,
                 Bitmap* background)
    : View(bounds), listener(listener), tag(tag), backgroundBitmap(background) {
    setTransparent(false);
    enableMouse(true);
    if (background) background->retain();
}

Control::~Control() {
    if (backgroundBitmap) backgroundBitmap->release();
}

bool Control::needsRedraw() { return paintedValue != value || View::needsRedraw(); }

void Control::setNeedsRedraw(bool on) {
    View::setNeedsRedraw(on);
    if (!on)
        paintedValue = value;
    else
        paintedValue = value == -1.0f ? 0.0f : -1.0f;
}

void Control::pumpIdle() {
    // Only a control attached to a frame that has an editor pumps; otherwise this does nothing.
    if (frame && frame->getEditor()) frame->getEditor()->throttledIdle();
}

void Control::setBackgroundBitmap(Bitmap* b) {
    // Retaining first keeps a bitmap alive that is set again as its own successor.
    if (b) b->retain();
    if (backgroundBitmap) backgroundBitmap->release();
    backgroundBitmap = b;
}

void Control::clampValue() {
    if (value > maximum)
        value = maximum;
    else if (!(value >= minimum))
        value = minimum;
}

void Control::drawBitmapPart(DrawSurface* s, Bitmap* bitmap, const Rect& dest,
                             const Point& source) {
    if (isTransparent())
        bitmap->blitKeyed(s, dest, source);
    else
        bitmap->blit(s, dest, source);
}

void Control::reportIfChanged(DrawSurface* s) {
    // Reports when the value differs from the painted one or the view needs a redraw for any other
    // reason.
    if (needsRedraw()) listener->controlChanged(s, this);
}
