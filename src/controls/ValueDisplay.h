#pragma once

// A box with a text in it: by default the value with two decimals, or whatever a formatter makes
// of the value. It paints a background bitmap or a filled box, optional two-colour edges that
// make it look sunken or raised, and the text with an optional one-pixel shadow. It takes no
// input and reports nothing, so it needs no listener.

#include "Control.h"
#include "DrawSurface.h"

#include <cstddef>
#include <cstdint>

// Box styles. The font style bits (StyleBold and its kin) are a separate family.
constexpr std::int32_t StyleTextShadow = 4;
constexpr std::int32_t StyleSunken = 128; // wins when StyleRaised is set too
constexpr std::int32_t StyleRaised = 256;
constexpr std::int32_t StyleNoText = 2048;
constexpr std::int32_t StyleNoDraw = 4096;
constexpr std::int32_t StyleDoubleClickEdit = 8192; // text edit fields only

using ValueFormatter = void (*)(float value, char* text);
using ValueFormatterWithData = void (*)(float value, char* text, void* data);

class ValueDisplay : public Control {
public:
    // The text a formatter writes into, terminator included.
    static constexpr std::size_t TextCapacity = 256;

    ValueDisplay(const Rect& bounds, Bitmap* background, std::int32_t style);

    void paint(DrawSurface* s) override;

    // Setters that change what is seen ask for a redraw, but only when they change it: colours
    // count as changed when red, green or blue differ.
    virtual void setLabelFont(std::int32_t id);
    virtual void setLabelColor(Color c);
    virtual void setBoxColor(Color c);
    virtual void setEdgeColor(Color c);
    virtual void setLabelShadowColor(Color c);
    virtual void setLabelAlignment(std::int32_t align);
    virtual void setBackgroundOffset(const Point& p) { backgroundOffset = p; }
    virtual void setFormatterWithData(ValueFormatterWithData f, void* data);
    virtual void setFormatter(ValueFormatter f) { formatter = f; }
    // Kept for the owner; the display never reads it.
    virtual void setUserPointer(void* p) { userPointer = p; }
    virtual void setBoxStyle(std::int32_t style);
    virtual void setLabelFontStyle(std::int32_t style);
    virtual void setLabelTransparent(bool on) { labelTransparent = on; }

    Color getLabelColor() const { return labelColor; }
    Color getBoxColor() const { return boxColor; }
    Color getEdgeColor() const { return edgeColor; }
    Color getLabelShadowColor() const { return labelShadowColor; }
    std::int32_t getBoxStyle() const { return styleFlags; }
    void* getUserPointer() const { return userPointer; }

    // The box with `text` in it over `otherBackground`, or else over the control's own
    // background bitmap, or else over a box filled in the box colour.
    void drawLabelBox(DrawSurface* s, const char* text, Bitmap* otherBackground);

protected:
    // What the box shows, written into `out` of TextCapacity characters.
    virtual void displayText(char* out);

    void* formatterData{nullptr}; // also given to a text edit field's text formatter
    std::int32_t alignment{AlignCenter};
    std::int32_t fontId{FontMedium};

private:
    bool hasEdges() const { return styleFlags & (StyleSunken | StyleRaised); }
    void drawBackground(DrawSurface* s, Bitmap* otherBackground);
    void drawEdges(DrawSurface* s);
    void drawLabel(DrawSurface* s, const char* text);
    template <class T> void changeVisibly(T& field, T to);
    void changeColor(Color& field, Color to);

    ValueFormatter formatter{nullptr};
    ValueFormatterWithData formatterWithData{nullptr};
    void* userPointer{nullptr};
    std::int32_t styleFlags;
    std::int32_t fontStyle{0};
    Color labelColor{ColorWhite};
    Color boxColor{ColorBlack};
    Color edgeColor{ColorBlack};
    Color labelShadowColor{ColorRed};
    Point backgroundOffset;
    bool labelTransparent{true};
};
