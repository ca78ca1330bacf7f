#pragma once

// An invisible click area that, when clicked, shows a bitmap over a larger display rectangle and
// holds that rectangle as the frame's modal view, so that nothing under it reacts; the next click
// inside it hides the bitmap and gives the area back. Value 0 is hidden, 1 shown; the listener
// hears of every switch. The bitmap is the control's background bitmap.

#include "Control.h"

class SplashPanel : public Control {
public:
    SplashPanel(const Rect& clickArea, ControlListener* listener, std::int32_t tag, Bitmap* bitmap,
                const Rect& displayRect, const Point& displayOffset);

    void paint(DrawSurface* s) override;
    void onMouseDown(DrawSurface* s, Point& where) override;

    const Rect& getDisplayRect() const { return displayRect; }

private:
    // False, with nothing changed, when there is no frame or another modal view holds it.
    bool show(DrawSurface* s);
    void hide(DrawSurface* s);

protected:
    Rect displayRect;
    Rect savedBounds; // the click area while the bitmap is shown
    Point displayOffset;
};
