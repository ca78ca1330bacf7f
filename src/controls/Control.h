#pragma once

// The base of every interactive element: a view with a value inside a range, a reset value, the
// owner's tag and a listener told of changes, and an optional background bitmap that many
// controls may share. A control knows by itself whether it needs repainting: whenever its value
// differs from the value it last painted.

#include "ControlListener.h"
#include "View.h"

#include <cstdint>

class Bitmap;

class Control : public View {
public:
    Control(const Rect& bounds, ControlListener* listener, std::int32_t tag, Bitmap* background);
    ~Control() override;

    void paint(DrawSurface* s) override = 0;
    bool needsRedraw() override;
    // Clearing marks the current value as painted; setting makes the painted value differ.
    void setNeedsRedraw(bool on) override;

    // Lets the editor repaint and the host breathe while the control tracks the mouse.
    virtual void pumpIdle();
    // Stored as given: no clamping and no report.
    virtual void setValue(float v) { value = v; }
    virtual float getValue() { return value; }
    virtual void setMinimum(float v) { minimum = v; }
    virtual float getMinimum() { return minimum; }
    virtual void setMaximum(float v) { maximum = v; }
    virtual float getMaximum() { return maximum; }
    virtual void setPaintedValue(float v) { paintedValue = v; }
    virtual float getPaintedValue() { return paintedValue; }
    virtual void setResetValue(float v) { resetValue = v; }
    virtual float getResetValue() { return resetValue; }
    virtual void setTag(std::int32_t t) { tag = t; }
    virtual void setBackgroundBitmap(Bitmap* b);
    virtual Bitmap* getBackgroundBitmap() { return backgroundBitmap; }
    virtual void setWheelStep(float step) { wheelStep = step; }
    virtual float getWheelStep() { return wheelStep; }
    // Above the maximum gives the maximum; anything not at or above the minimum, NaN included,
    // gives the minimum.
    virtual void clampValue();

    ControlListener* listener;
    std::int32_t tag;

protected:
    // Draws the part of `bitmap` at `source` into `dest`: keyed when the control is transparent,
    // opaque otherwise.
    void drawBitmapPart(DrawSurface* s, Bitmap* bitmap, const Rect& dest, const Point& source);
    // Tells the listener when the value differs from the one last painted.
    void reportIfChanged(DrawSurface* s);

    float paintedValue{1.0f};
    float resetValue{0.5f};
    float value{0.0f};
    float minimum{0.0f};
    float maximum{1.0f};
    float wheelStep{0.1f};
    Bitmap* backgroundBitmap{nullptr};
};
