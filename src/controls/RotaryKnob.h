#pragma once

// The stock rotary control: part of a background bitmap with an indicator (a two-colour line
// from the centre, or a small bitmap) at the angle that stands for the value. The user drags
// around the knob (circular) or up, down, left and right (linear), turns the wheel, or resets the
// value with a Control-click. The geometry lives in two pure functions, indicatorPointForValue
// and valueForPoint, so it can be checked without a window.

#include "Control.h"

#include "Color.h"

class RotaryKnob : public Control {
public:
    RotaryKnob(const Rect& bounds, ControlListener* listener, std::int32_t tag, Bitmap* background,
               Bitmap* indicatorBitmap, const Point& backgroundOffset);
    ~RotaryKnob() override;

    void paint(DrawSurface* s) override;
    // Tracks the drag in a loop of its own until the left button goes up.
    void onMouseDown(DrawSurface* s, Point& where) override;
    bool onScrollWheel(DrawSurface* s, Point& where, float distance) override;

    virtual void drawIndicator(DrawSurface* s);
    // Angles in radians, counter-clockwise from the positive x axis with y pointing up.
    virtual void setArcStart(float angle);
    virtual float getArcStart() { return arcStart; }
    // Signed: negative sweeps run clockwise.
    virtual void setArcSweep(float angle);
    virtual float getArcSweep() { return arcSweep; }
    // Relative to the knob's top-left corner.
    virtual void indicatorPointForValue(Point& out);
    virtual float valueForPoint(const Point& p);
    virtual void setIndicatorInset(std::int32_t inset) { indicatorInset = inset; }
    virtual void setIndicatorShadowColor(Color c);
    virtual void setIndicatorColor(Color c);
    virtual void setIndicatorBitmap(Bitmap* b);
    virtual void setFineFactor(float factor) { fineFactor = factor; }
    virtual float getFineFactor() { return fineFactor; }

protected:
    Point centre() const;
    // The indicator point in window coordinates.
    Point indicatorPoint();

    Point backgroundOffset;
    Color indicatorColor{ColorWhite};
    Color indicatorShadowColor{ColorGrey};
    Bitmap* indicatorBitmap;
    std::int32_t indicatorInset;
    float arcStart{0.0f};
    float arcSweep{0.0f};
    float halfGap{0.0f};
    float valuePerRadian{0.0f};
    float valueAtZeroAngle{0.0f};
    float radius; // also the centre's offset from the top-left corner
    float fineFactor{1.5f};

private:
    void recomputeArc();
    bool dragsLinearly(std::int32_t buttons) const;
    void trackDrag(DrawSurface* s, Point& where, std::int32_t buttons);
};
