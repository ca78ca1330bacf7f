#pragma once

class Control;
class DrawSurface;

// What a control tells its owner when the user changed its value. `surface` is the drawing
// context the control was handling, possibly one made for this call alone.
class ControlListener {
public:
    virtual void controlChanged(DrawSurface* surface, Control* control) = 0;

protected:
    ~ControlListener() = default; // never deleted through this interface
};
