/*
 * Paints the knob over its own patch of the editor background. It draws one or two lines from the
 * centre to the indicator point, using the widths and colours last set through setIndicatorLines.
 * When an indicator bitmap was given, it is drawn colour-keyed at the point matching the value. A
 * hidden knob draws nothing but still clears its redraw flag.
 */
#include "GateKnob.h"

#include "Bitmap.h"
#include "DrawSurface.h"

GateKnob::GateKnob(const Rect& bounds, ControlListener* listener, std::int32_t tag,
                   Bitmap* background, Bitmap* indicatorBitmap, const Point& backgroundOffset)
    : RotaryKnob(bounds, listener, tag, background, indicatorBitmap, backgroundOffset) {}

void GateKnob::setIndicatorLines(bool drawSecond, std::int32_t width, Color color,
                                 std::int32_t secondWidth, Color secondColor) {
    drawSecondLine = drawSecond;
    lineWidth = width;
    lineColor = color;
    secondLineWidth = secondWidth;
    secondLineColor = secondColor;
}

void GateKnob::paint(DrawSurface* s) {
    if (knobVisible) {
        if (backgroundBitmap) backgroundBitmap->blit(s, bounds, backgroundOffset);
        const Point c = centre();
        Point p = indicatorPoint();
        // Example: a value of 0.5 keeps the indicator's height but moves it onto the centre
        // column.
        if (value >= 0.49f && value <= 0.51f) p.h = c.h;
        drawLine(s, c, p, lineWidth, lineColor);
        // The second line follows the same path over the first, so it shows only where its width
        // or colour differs.
        if (drawSecondLine) drawLine(s, c, p, secondLineWidth, secondLineColor);
        if (indicatorBitmap) {
            Point q;
            indicatorPointForValue(q);
            // The point is relative to the knob, so it is moved by the knob's corner and pulled
            // back by the inset to find the bitmap's top-left corner.
            const Point at{q.h + bounds.left - indicatorInset, q.v + bounds.top - indicatorInset};
            indicatorBitmap->blitKeyed(s,
                                       {at.h, at.v, at.h + indicatorBitmap->getWidth(),
                                        at.v + indicatorBitmap->getHeight()},
                                       {0, 0});
        }
    }
    setNeedsRedraw(false);
}

void GateKnob::drawLine(DrawSurface* s, const Point& from, const Point& to, std::int32_t width,
                        Color color) {
    s->setStrokeColor(color);
    s->setPenWidth(width);
    s->movePenTo(from);
    s->drawLineTo(to);
}
