#pragma once

// The editor's knob: the knob picture printed in the editor background, repainted opaquely
// under a plain line (or two) from the centre to the indicator point. Around the middle position
// the line stands exactly upright.

#include "RotaryKnob.h"

class GateKnob : public RotaryKnob {
public:
    GateKnob(const Rect& bounds, ControlListener* listener, std::int32_t tag, Bitmap* background,
             Bitmap* indicatorBitmap, const Point& backgroundOffset);

    void paint(DrawSurface* s) override;

    // Takes effect at the next paint.
    virtual void setIndicatorLines(bool drawSecond, std::int32_t width, Color color,
                                   std::int32_t secondWidth, Color secondColor);
    virtual void setKnobVisible(bool visible) { knobVisible = visible; }

private:
    void drawLine(DrawSurface* s, const Point& from, const Point& to, std::int32_t width,
                  Color color);

    Color lineColor{ColorWhite};
    Color secondLineColor{ColorBlack};
    std::int32_t lineWidth{3};
    std::int32_t secondLineWidth{2};
    bool drawSecondLine{true};
    bool knobVisible{true};
};
