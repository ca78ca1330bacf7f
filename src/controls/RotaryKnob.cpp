#include "RotaryKnob.h"

#include "Bitmap.h"
#include "DrawSurface.h"
#include "EditorFrame.h"
#include "ToolkitEditor.h"

#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double FullTurn = 2.0 * Pi;
constexpr float DefaultArcStart = float(5.0 * Pi / 4.0);  // lower left
constexpr float DefaultArcSweep = float(-3.0 * Pi / 2.0); // three quarters, clockwise
constexpr double LinearRange = 200.0;                     // pixels of drag for the whole range
// Angles closer than this to the dead zone's middle count as the middle itself.
constexpr double MiddleTolerance = 1e-6;

std::int32_t insetFor(Bitmap* indicator) {
    return indicator ? std::int32_t(indicator->getWidth() * 0.5 + 2.5) : 3;
}

Point operator-(const Point& a, const Point& b) { return {a.h - b.h, a.v - b.v}; }
bool operator!=(const Point& a, const Point& b) { return a.h != b.h || a.v != b.v; }

} // namespace

RotaryKnob::RotaryKnob(const Rect& bounds, ControlListener* listener, std::int32_t tag,
                       Bitmap* background, Bitmap* indicatorBitmap, const Point& backgroundOffset)
    : Control(bounds, listener, tag, background), backgroundOffset(backgroundOffset),
      indicatorBitmap(indicatorBitmap), indicatorInset(insetFor(indicatorBitmap)),
      radius(float((bounds.right - bounds.left) * 0.5)) {
    if (indicatorBitmap) indicatorBitmap->retain();
    setArcStart(DefaultArcStart);
    setArcSweep(DefaultArcSweep);
}

RotaryKnob::~RotaryKnob() {
    if (indicatorBitmap) indicatorBitmap->release();
}

void RotaryKnob::setArcStart(float angle) {
    arcStart = angle;
    recomputeArc();
}

void RotaryKnob::setArcSweep(float angle) {
    arcSweep = angle;
    recomputeArc();
}

// Only the arc setters bring these up to date; a later change of the range does not.
void RotaryKnob::recomputeArc() {
    halfGap = float((FullTurn - std::fabs(double(arcSweep))) / 2.0);
    valuePerRadian = float((double(maximum) - minimum) / arcSweep);
    valueAtZeroAngle = float(minimum - double(arcStart) * valuePerRadian);
    setNeedsRedraw(true);
}

void RotaryKnob::setIndicatorShadowColor(Color c) {
    indicatorShadowColor = c;
    setNeedsRedraw(true);
}

void RotaryKnob::setIndicatorColor(Color c) {
    indicatorColor = c;
    setNeedsRedraw(true);
}

void RotaryKnob::setIndicatorBitmap(Bitmap* b) {
    if (b) b->retain();
    if (indicatorBitmap) indicatorBitmap->release();
    indicatorBitmap = b;
    if (b) indicatorInset = insetFor(b);
}

// An empty range or a zero sweep leaves no angle to compute (0/0 or a division by an infinite
// slope): the indicator then rests at the minimum position instead of at NaN pixels.
void RotaryKnob::indicatorPointForValue(Point& out) {
    double angle = (double(value) - valueAtZeroAngle) / valuePerRadian;
    if (!std::isfinite(angle)) angle = arcStart;
    const double reach = double(radius) - indicatorInset;
    out.h = std::int32_t(radius + 0.5 + reach * std::cos(angle));
    out.v = std::int32_t(radius + 0.5 - reach * std::sin(angle));
}

// Measures the angle from the minimum position in the sweep's direction. In the dead zone
// between the two ends a point snaps to the nearer end; its exact middle goes to the maximum for
// a counter-clockwise sweep and to the minimum for a clockwise one.
float RotaryKnob::valueForPoint(const Point& p) {
    const double sweep = std::fabs(double(arcSweep));
    const double range = double(maximum) - minimum;
    if (sweep == 0.0 || range == 0.0 || !std::isfinite(sweep)) return value;
    double angle = std::atan2(double(radius) - p.v, double(p.h) - radius);
    if (angle < 0.0) angle += FullTurn;
    double fromStart = arcSweep < 0 ? double(arcStart) - angle : angle - double(arcStart);
    fromStart = std::fmod(fromStart, FullTurn);
    if (fromStart < 0.0) fromStart += FullTurn;
    if (fromStart <= sweep) return float(minimum + range * fromStart / sweep);
    const double pastMaximum = fromStart - sweep;
    const double middle = (FullTurn - sweep) / 2.0;
    if (std::fabs(pastMaximum - middle) <= MiddleTolerance) return arcSweep > 0 ? maximum : minimum;
    return pastMaximum < middle ? maximum : minimum;
}

Point RotaryKnob::centre() const {
    return {bounds.left + (bounds.right - bounds.left) / 2,
            bounds.top + (bounds.bottom - bounds.top) / 2};
}

Point RotaryKnob::indicatorPoint() {
    Point p;
    indicatorPointForValue(p);
    return {p.h + bounds.left, p.v + bounds.top};
}

void RotaryKnob::paint(DrawSurface* s) {
    if (backgroundBitmap) drawBitmapPart(s, backgroundBitmap, bounds, backgroundOffset);
    drawIndicator(s);
    setNeedsRedraw(false);
}

void RotaryKnob::drawIndicator(DrawSurface* s) {
    const Point p = indicatorPoint();
    if (indicatorBitmap) {
        const std::int32_t w = indicatorBitmap->getWidth();
        const std::int32_t h = indicatorBitmap->getHeight();
        const Point at{p.h - w / 2, p.v - h / 2};
        indicatorBitmap->blitKeyed(s, {at.h, at.v, at.h + w, at.v + h}, {0, 0});
        return;
    }
    const Point c = centre();
    s->setStrokeColor(indicatorShadowColor);
    s->movePenTo({p.h - 1, p.v});
    s->drawLineTo({c.h - 1, c.v});
    s->setStrokeColor(indicatorColor);
    s->movePenTo({p.h, p.v - 1});
    s->drawLineTo({c.h, c.v - 1});
}

// knobBehaviour 2 makes linear the default and Alt the way to circular; any other value the
// reverse.
bool RotaryKnob::dragsLinearly(std::int32_t buttons) const {
    const bool alt = (buttons & ModAlt) != 0;
    return knobBehaviour == 2 ? !alt : alt;
}

void RotaryKnob::onMouseDown(DrawSurface* s, Point& where) {
    if (!acceptsMouse()) return;
    const std::int32_t buttons = s->buttonState();
    if (!(buttons & ButtonLeft)) return;
    // A reset is a single change, not a gesture: no begin or end edit.
    if (buttons == (ButtonLeft | ModControl)) {
        value = getResetValue();
        reportIfChanged(s);
        return;
    }
    if (frame) frame->beginParameterEdit(tag);
    trackDrag(s, where, buttons);
    if (frame) frame->endParameterEdit(tag);
}

void RotaryKnob::trackDrag(DrawSurface* s, Point& where, std::int32_t buttons) {
    const bool linear = dragsLinearly(buttons);
    const Point topLeft{bounds.left, bounds.top};
    auto stepFor = [this](std::int32_t state) {
        const double pixels = (state & ModShift) ? LinearRange * fineFactor : LinearRange;
        return (double(maximum) - minimum) / pixels;
    };
    // Linear: value = start value + pixels moved right and up x step.
    const Point start = where;
    double startValue = value;
    double step = stepFor(buttons);
    std::int32_t linearState = buttons;
    // Circular: the last value accepted; a jump by more than half the range is the pointer
    // crossing the dead zone, and pins the value at the end it left from.
    float previous = valueForPoint(where - topLeft);
    const float halfRange = (maximum - minimum) * 0.5f;

    Point last{-1, -1};
    std::int32_t state;
    do {
        state = s->buttonState();
        if (where != last) {
            last = where;
            if (linear) {
                const double delta = (where.h - start.h) - (where.v - start.v);
                if (state != linearState) {
                    // Shift changes the speed from here on without moving the value.
                    const double newStep = stepFor(state);
                    startValue += delta * (step - newStep);
                    step = newStep;
                    linearState = state;
                }
                value = float(startValue + delta * step);
                clampValue();
            } else {
                const float v = valueForPoint(where - topLeft);
                if (previous - v > halfRange)
                    value = maximum;
                else if (v - previous > halfRange)
                    value = minimum;
                else
                    value = previous = v;
            }
            reportIfChanged(s);
        }
        s->pointerPosition(where);
        pumpIdle();
    } while (state & ButtonLeft);
}

bool RotaryKnob::onScrollWheel(DrawSurface* s, Point&, float distance) {
    if (!acceptsMouse()) return false;
    const bool fine = (s->buttonState() & ModShift) != 0;
    value += fine ? distance * 0.1f * wheelStep : distance * wheelStep;
    clampValue();
    reportIfChanged(s);
    return true;
}
