/*
 * Paints a value display in a fixed order. displayText fills a local buffer, then drawLabelBox
 * draws the background, then the edges when StyleSunken or StyleRaised is set, then the text, and
 * marks the control as drawn. StyleNoDraw skips all drawing but still clears the redraw request.
 * Each setter that changes something seen goes through changeVisibly or changeColor, so a redraw
 * is asked for only when what is seen differs.
 */
#include "ValueDisplay.h"

#include <cstdio>

namespace {

// Only the three colour channels count; the fourth byte is ignored.
bool sameRgb(Color a, Color b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

Rect movedBy(const Rect& r, std::int32_t h, std::int32_t v) {
    return {r.left + h, r.top + v, r.right + h, r.bottom + v};
}

} // namespace

ValueDisplay::ValueDisplay(const Rect& bounds, Bitmap* background, std::int32_t style)
    : Control(bounds, nullptr, 0, background), styleFlags(style) {
    // A display that never draws starts without a pending redraw.
    if (style & StyleNoDraw) setNeedsRedraw(false);
}

void ValueDisplay::paint(DrawSurface* s) {
    // Starts empty, so a formatter that writes nothing leaves an empty label.
    char text[TextCapacity] = "";
    displayText(text);
    drawLabelBox(s, text, nullptr);
}

void ValueDisplay::displayText(char* out) {
    if (formatterWithData)
        formatterWithData(value, out, formatterData);
    else if (formatter)
        formatter(value, out);
    else
        std::snprintf(out, TextCapacity, "%2.2f", double(value));
}

void ValueDisplay::drawLabelBox(DrawSurface* s, const char* text, Bitmap* otherBackground) {
    if (!(styleFlags & StyleNoDraw)) {
        drawBackground(s, otherBackground);
        if (hasEdges()) drawEdges(s);
        if (!(styleFlags & StyleNoText)) drawLabel(s, text);
    }
    setNeedsRedraw(false);
}

void ValueDisplay::drawBackground(DrawSurface* s, Bitmap* otherBackground) {
    // A bitmap given to drawLabelBox replaces the control's own for this one paint.
    if (Bitmap* picture = otherBackground ? otherBackground : backgroundBitmap) {
        drawBitmapPart(s, picture, bounds, backgroundOffset);
        return;
    }
    // Transparency matters only when there is no bitmap to draw.
    if (isTransparent()) return;
    s->setPaintColor(boxColor);
    s->fillRectangle(bounds);
    if (hasEdges()) return; // the edges take the outline's place
    s->setStrokeColor(edgeColor);
    s->strokeRect(bounds);
}

// Light from the top left: a sunken box has its box colour there and its edge colour at the
// bottom right, a raised one the other way round.
void ValueDisplay::drawEdges(DrawSurface* s) {
    const bool sunken = styleFlags & StyleSunken;
    s->setStrokeColor(sunken ? boxColor : edgeColor);
    s->movePenTo({bounds.left, bounds.bottom});
    s->drawLineTo({bounds.left, bounds.top});
    s->drawLineTo({bounds.right + 1, bounds.top});
    s->setStrokeColor(sunken ? edgeColor : boxColor);
    // The second colour starts one pixel below the top, so the top-right corner keeps the first
    // colour.
    s->movePenTo({bounds.right, bounds.top + 1});
    s->drawLineTo({bounds.right, bounds.bottom});
    s->drawLineTo({bounds.left, bounds.bottom});
}

void ValueDisplay::drawLabel(DrawSurface* s, const char* text) {
    s->selectFont(fontId, 0, fontStyle);
    const bool opaque = !labelTransparent;
    // The shadow goes first, one pixel right and down, so the label drawn in its own colour lies
    // over it.
    if (styleFlags & StyleTextShadow) {
        s->setTextColor(labelShadowColor);
        s->drawText(text, movedBy(bounds, 1, 1), opaque, alignment);
    }
    s->setTextColor(labelColor);
    s->drawText(text, bounds, opaque, alignment);
}

template <class T> void ValueDisplay::changeVisibly(T& field, T to) {
    // An unchanged value asks for no redraw.
    if (field == to) return;
    field = to;
    setNeedsRedraw(true);
}

void ValueDisplay::changeColor(Color& field, Color to) {
    const bool seen = !sameRgb(field, to);
    field = to; // the spare byte travels along unseen
    if (seen) setNeedsRedraw(true);
}

void ValueDisplay::setLabelFont(std::int32_t id) { changeVisibly(fontId, id); }
void ValueDisplay::setLabelColor(Color c) { changeColor(labelColor, c); }
void ValueDisplay::setBoxColor(Color c) { changeColor(boxColor, c); }
void ValueDisplay::setEdgeColor(Color c) { changeColor(edgeColor, c); }
void ValueDisplay::setLabelShadowColor(Color c) { changeColor(labelShadowColor, c); }
void ValueDisplay::setLabelAlignment(std::int32_t align) { changeVisibly(alignment, align); }
// A new style that adds StyleNoDraw still asks for a redraw when it differs; paint then only
// clears the request.
void ValueDisplay::setBoxStyle(std::int32_t style) { changeVisibly(styleFlags, style); }
void ValueDisplay::setLabelFontStyle(std::int32_t style) { changeVisibly(fontStyle, style); }

void ValueDisplay::setFormatterWithData(ValueFormatterWithData f, void* data) {
    // While set, this formatter is used instead of the plain one; a null f lets the plain
    // formatter or the default format take over again.
    formatterWithData = f;
    formatterData = data;
}
