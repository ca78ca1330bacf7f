/*
 * Draws onto a window's off-screen picture for the X11 toolkit. The surface's offset is added to
 * every coordinate before it reaches the picture. Lines and fills go straight to the picture,
 * while text goes through the picture's cairo context as unsmoothed, hinted glyphs placed by
 * GlyphLine. Pointer queries subtract the window origin found at construction. Destroying the
 * surface shows the picture's changed area in the window.
 */
#include "DrawSurface.h"

#include "WindowPicture.h"

#include <X11/Xlib.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The faces Wine draws for the Windows editor's "Arial" and "Symbol", from Debian's
// fonts-liberation: the same outlines at the same sizes give the same text.
const char* fontFamily(const char* face) {
    // Only Arial is mapped to another family; any other face name, Symbol included, passes through
    // unchanged.
    return std::strcmp(face, "Arial") == 0 ? "Liberation Sans" : face;
}

std::uint32_t rgbOf(Color c) {
    return std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
}

struct MaskBit {
    unsigned int mask;
    std::int32_t bit;
};

// buttonState ORs together the toolkit bit of every entry whose X mask is set.
constexpr MaskBit ButtonMasks[] = {
    {Button1Mask, ButtonLeft}, {Button2Mask, ButtonMiddle}, {Button3Mask, ButtonRight},
    {ShiftMask, ModShift},     {ControlMask, ModControl},   {Mod1Mask, ModAlt},
};

// Text as Wine draws it for the default quality: outlines hinted to the pixel grid and drawn
// without smoothing; the metrics stay the outline's own. The caller saves the context's state
// first.
void selectTextFont(cairo_t* cr, const FontFace& face, std::int32_t size, bool bold, bool italic) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    // Metric hinting stays off, so extents and advances keep the outline's fractional values.
    // GlyphLine builds a separately hinted copy for spacing.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_select_font_face(cr, fontFamily(face.face),
                           italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

struct PointerState {
    Point screen;
    unsigned int mask{0}; // buttons and modifiers
};

PointerState queryPointer(Display* display, ::Window window) {
    ::Window root = 0;
    ::Window child = 0;
    int x = 0;
    int y = 0;
    PointerState state;
    XQueryPointer(display, window, &root, &child, &state.screen.h, &state.screen.v, &x, &y,
                  &state.mask);
    return state;
}

} // namespace

DrawSurface::DrawSurface(EditorFrame* owner, NativeContext dc, NativeWindow window)
    : dc(dc), window(window), owner(owner) {
    // The window's top-left corner in root coordinates is taken once here. If the window moves
    // while the surface lives, positions are still measured from its old place.
    if (dc && window) {
        ::Window child = 0;
        XTranslateCoordinates(dc->display(), window, DefaultRootWindow(dc->display()), 0, 0,
                              &windowOrigin.h, &windowOrigin.v, &child);
    }
}

DrawSurface::~DrawSurface() {
    if (dc) dc->show();
}

// The pen is kept in picture coordinates, with the offset already applied.
void DrawSurface::movePenTo(const Point& p) { pen = {p.h + offset.h, p.v + offset.v}; }

void DrawSurface::drawLineTo(const Point& p) {
    const Point to{p.h + offset.h, p.v + offset.v};
    // A width of 1 or less draws a thin line, dotted when the pattern is PenDotted. The pen then
    // stays at the end point for the next segment.
    dc->line(pen, to, penWidth, penPattern == PenDotted, rgbOf(strokeColor));
    pen = to;
}

void DrawSurface::fillRectangle(const Rect& r) {
    // The rectangle's left and top edges are excluded, so {0, 0, 10, 5} fills columns 1 to 9 and
    // rows 1 to 4.
    dc->fill({r.left + 1 + offset.h, r.top + 1 + offset.v, r.right + offset.h, r.bottom + offset.v},
             rgbOf(paintColor));
}

// Lines read the pen's state when they are drawn.
void DrawSurface::rebuildPen() {}

// Symbol is never forced bold; the title font always is.
void DrawSurface::selectFontOn(cairo_t* cr) const {
    const bool bold = (fontStyle & StyleBold) || fontId == FontBoldTitle;
    selectTextFont(cr, fontFace(fontId), fontSize, bold, (fontStyle & StyleItalic) != 0);
}

void DrawSurface::setPaintColor(Color c) { paintColor = c; }

void DrawSurface::setTextColor(Color c) { textColor = c; }

void DrawSurface::applyFont(std::int32_t style) { fontStyle = style; }

namespace {

// One line of glyphs placed as Wine places them: its width, which centres it, sums each
// glyph's outline advance rounded to whole pixels; the glyphs stand apart by their hinted
// advances.
class GlyphLine {
public:
    // Converts the text to glyphs in the font currently selected on cr. If the conversion fails,
    // the line stays empty with a width of 0.
    GlyphLine(cairo_t* cr, const char* text) : font(cairo_get_scaled_font(cr)) {
        const std::string utf8 = fromLatin1(text);
        cairo_glyph_t* made = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(font, 0, 0, utf8.data(), int(utf8.size()), &made,
                                             &count, nullptr, nullptr,
                                             nullptr) != CAIRO_STATUS_SUCCESS)
            return;
        glyphs.assign(made, made + count);
        cairo_glyph_free(made);
        // A copy of the font with hinted metrics gives the pixel-grid advances used for spacing.
        // The original font's outline advances feed the width.
        cairo_scaled_font_t* hinted = hintedMetrics(font);
        double x = 0;
        for (cairo_glyph_t& g : glyphs) {
            cairo_text_extents_t outline;
            cairo_scaled_font_glyph_extents(font, &g, 1, &outline);
            cairo_text_extents_t grid;
            cairo_scaled_font_glyph_extents(hinted, &g, 1, &grid);
            g.x = x;
            x += grid.x_advance;
            // Each advance is rounded on its own. Three glyphs of 5.4 pixels give a width of 15,
            // not 16.
            width += std::floor(outline.x_advance + 0.5);
        }
        cairo_scaled_font_destroy(hinted);
    }

    // Draws the line with its origin on the baseline at (x, y).
    void show(cairo_t* cr, double x, double y) {
        for (cairo_glyph_t& g : glyphs) {
            // The stored positions are shifted in place, so a line is meant to be shown only once.
            g.x += x;
            g.y = y;
        }
        cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    }

    double width{0}; // whole pixels

private:
    static cairo_scaled_font_t* hintedMetrics(cairo_scaled_font_t* font) {
        cairo_matrix_t size;
        cairo_matrix_t device;
        cairo_scaled_font_get_font_matrix(font, &size);
        cairo_scaled_font_get_ctm(font, &device);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_scaled_font_get_font_options(font, options);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
        cairo_scaled_font_t* hinted = cairo_scaled_font_create(
            cairo_scaled_font_get_font_face(font), &size, &device, options);
        cairo_font_options_destroy(options);
        return hinted;
    }

    // The editor's texts are 8-bit; their upper half is Latin-1.
    static std::string fromLatin1(const char* text) {
        // Each byte from 0x80 upward becomes two UTF-8 bytes; 0xE9 becomes 0xC3 0xA9.
        std::string out;
        for (const char* p = text; *p; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x80) {
                out += char(c);
            } else {
                out += char(0xC0 | c >> 6);
                out += char(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

    cairo_scaled_font_t* font;
    std::vector<cairo_glyph_t> glyphs;
};

void setSource(cairo_t* cr, Color c) {
    cairo_set_source_rgb(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
}

} // namespace

// Vertically centred on the font's whole-pixel ascent and descent, as DrawText centres a line.
void DrawSurface::drawText(const char* text, const Rect& r, bool opaque, std::int32_t align) {
    // An empty string, or a surface with no picture, draws nothing and marks nothing as changed.
    if (!dc || !*text) return;
    cairo_t* cr = dc->textContext();
    // Saving first means the font selection and the clip below last only until cairo_restore, on a
    // context that other calls share.
    cairo_save(cr);
    selectFontOn(cr);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double ascent = std::round(font.ascent);
    const double height = ascent + std::round(font.descent);
    GlyphLine line(cr, text);

    const Rect area{r.left + offset.h, r.top + offset.v, r.right + offset.h, r.bottom + offset.v};
    double x = area.left + 1;
    if (align == AlignCenter)
        x = area.left + std::trunc((area.width() - line.width) / 2);
    else if (align == AlignRight)
        x = area.right - line.width;
    const double top = area.top + std::trunc((area.height() - height) / 2);
    // The clip keeps an overlong line, its background and its underline inside the rectangle.
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_clip(cr);
    if (opaque) {
        setSource(cr, paintColor);
        // The opaque background covers only the text's own box, not the whole rectangle.
        cairo_rectangle(cr, x, top, line.width, height);
        cairo_fill(cr);
    }
    setSource(cr, textColor);
    line.show(cr, x, top + ascent);
    if (fontStyle & StyleUnderline) {
        // The underline is one pixel tall, sits one pixel below the baseline and is as wide as the
        // line.
        cairo_rectangle(cr, x, top + ascent + 1, line.width, 1);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    // The whole area is marked as changed, whatever part of it the text covered.
    dc->markChanged(area);
}

std::int32_t DrawSurface::textWidth(const char* text) {
    if (!dc) return 0;
    cairo_t* cr = dc->textContext();
    cairo_save(cr);
    selectFontOn(cr);
    // Uses the same font selection as drawText, so measured widths match drawn ones. A surface
    // with no picture measures 0.
    const GlyphLine line(cr, text);
    cairo_restore(cr);
    return std::int32_t(line.width);
}

std::int32_t DrawSurface::buttonState() {
    if (!dc || !window) return 0;
    const unsigned int mask = queryPointer(dc->display(), window).mask;
    std::int32_t state = 0;
    for (const MaskBit& m : ButtonMasks)
        if (mask & m.mask) state |= m.bit;
    return state;
}

Point& DrawSurface::pointerPosition(Point& out) {
    out = {0, 0};
    if (!dc || !window) return out;
    const Point screen = queryPointer(dc->display(), window).screen;
    out = {screen.h - windowOrigin.h, screen.v - windowOrigin.v};
    return out;
}
