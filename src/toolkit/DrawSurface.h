#pragma once

// The drawing context of one event (a paint message, a mouse press, an idle redraw). It wraps a
// device context of the editor window (on X11, the window's picture), keeps the current pen,
// brush, font and colours, and answers where the pointer is and which buttons are down. On
// Windows it selects its own pen, brush and font into the context and puts the context's
// original objects back when it goes; on X11 it shows what it drew when it goes.

#include "Color.h"
#include "Geometry.h"
#include "NativeTypes.h"

#include <cstdint>

class EditorFrame;
#ifndef _WIN32
using cairo_t = struct _cairo;
#endif

constexpr std::int32_t PenSolid = 0;
constexpr std::int32_t PenDotted = 1;

constexpr std::int32_t AlignLeft = 0; // starts one pixel right of the rectangle's left edge
constexpr std::int32_t AlignCenter = 1;
constexpr std::int32_t AlignRight = 2;

constexpr std::int32_t StyleBold = 1;
constexpr std::int32_t StyleItalic = 2;
constexpr std::int32_t StyleUnderline = 4;

constexpr std::int32_t ButtonLeft = 1;
constexpr std::int32_t ButtonMiddle = 2;
constexpr std::int32_t ButtonRight = 4;
constexpr std::int32_t ModShift = 8;
constexpr std::int32_t ModControl = 16;
constexpr std::int32_t ModAlt = 32;

// Font ids: all "Arial" but the last. FontBoldTitle is always bold.
constexpr std::int32_t FontBoldTitle = 0;
constexpr std::int32_t FontHuge = 1;
constexpr std::int32_t FontLarge = 2;
constexpr std::int32_t FontMedium = 3;
constexpr std::int32_t FontSmall = 4;
constexpr std::int32_t FontSmaller = 5;
constexpr std::int32_t FontTiny = 6;
constexpr std::int32_t FontSymbols = 7;

struct FontFace {
    const char* face;
    std::int32_t height; // pixels
};

class DrawSurface {
public:
    // Any argument may be null; a surface without a context must not be drawn on.
    DrawSurface(EditorFrame* owner, NativeContext dc, NativeWindow window);
    DrawSurface(const DrawSurface&) = delete;
    DrawSurface& operator=(const DrawSurface&) = delete;
    virtual ~DrawSurface();

    // --- lines and rectangles ---
    void movePenTo(const Point& p);
    // The end pixel is not drawn; `p` becomes the pen position.
    void drawLineTo(const Point& p);
    // Outlines every edge pixel of `r`, right column and bottom row included.
    void strokeRect(const Rect& r);
    // Fills exactly the inside of the outline that strokeRect draws for the same `r`.
    void fillRectangle(const Rect& r);

    // --- drawing state ---
    void setPenPattern(std::int32_t pattern);
    void setPenWidth(std::int32_t width);
    void setStrokeColor(Color c);
    // The brush colour, and the colour behind opaque text.
    void setPaintColor(Color c);
    void setTextColor(Color c);
    // A size of 0 takes the font's own height; `style` combines the Style bits.
    void selectFont(std::int32_t id, std::int32_t size = 0, std::int32_t style = 0);
    // The face and own height of font `id`; an id outside the table means FontBoldTitle.
    static const FontFace& fontFace(std::int32_t id);
    void setOffset(const Point& p) { offset = p; }

    std::int32_t getPenPattern() const { return penPattern; }
    std::int32_t getPenWidth() const { return penWidth; }
    Color getStrokeColor() const { return strokeColor; }
    Color getPaintColor() const { return paintColor; }
    Color getTextColor() const { return textColor; }
    std::int32_t getFontId() const { return fontId; }
    std::int32_t getFontSize() const { return fontSize; }
    const Point& getOffset() const { return offset; }
    NativeContext context() const { return dc; }
    NativeWindow getWindow() const { return window; }
    EditorFrame* getOwner() const { return owner; }

    // --- text ---
    // One line, vertically centred; "&" is drawn as it is.
    void drawText(const char* text, const Rect& r, bool opaque = false,
                  std::int32_t align = AlignLeft);
    std::int32_t textWidth(const char* text);

    // --- pointer and keys, read live rather than from the message queue ---
    std::int32_t buttonState();
    // Relative to the window's top-left corner as it was when the surface was made.
    Point& pointerPosition(Point& out);

private:
    // The window system's half: it makes the state above take effect on the context.
    void rebuildPen();
    void applyFont(std::int32_t style);

    Point windowOrigin;
    Point offset;
    NativeContext dc;
    NativeWindow window;
    EditorFrame* owner;
    std::int32_t fontSize{0};
    std::int32_t fontId{0};
    Color textColor{ColorWhite};
    std::int32_t penWidth{1};
    Color strokeColor{ColorWhite};
    Color paintColor{ColorBlack};
    std::int32_t penPattern{PenSolid};
#ifdef _WIN32
    // Selects `created` and deletes the surface's previous object of its kind; a null or
    // unselectable object leaves the previous one in force.
    void adopt(HGDIOBJ& own, HGDIOBJ created);
    POINT translated(const Point& p) const;
    RECT translated(const Rect& r) const;

    HGDIOBJ pen{nullptr};
    HGDIOBJ brush{nullptr};
    HGDIOBJ font{nullptr};
    HGDIOBJ savedPen{nullptr};
    HGDIOBJ savedBrush{nullptr};
    HGDIOBJ savedFont{nullptr};
#else
    void selectFontOn(cairo_t* cr) const;

    Point pen; // where the next line starts, in picture pixels
    std::int32_t fontStyle{0};
#endif
};
