#pragma once

// The stock two-state control. Its background bitmap holds two pictures one above the other:
// the upper one for value 0 (off), the lower one for on. Every press flips it and is reported,
// whether or not the picture changes.

#include "Control.h"

class ToggleSwitch : public Control {
public:
    ToggleSwitch(const Rect& bounds, ControlListener* listener, std::int32_t tag,
                 Bitmap* twoStateBitmap);

    void paint(DrawSurface* s) override;
    // Flips on the press, not on the release.
    void onMouseDown(DrawSurface* s, Point& where) override;
};
