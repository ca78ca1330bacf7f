/*
 * Draws the plot with cairo onto a Width by Height RGB image. write paints the image white and
 * starts fontconfig. It then lays out three stacked areas for the input wave, the output wave and
 * the notes lane, plus a `whole` area spanning all three for the time grid and the note-on lines,
 * and saves the result as PNG. Painter maps frames to x through the output's frame count, so every
 * area shares one time scale. Each pixel column covers the frame range that columnFrames gives,
 * and waves and notes are summarised per column rather than per sample. The grid and note marks
 * are drawn first, so the waves and the lane lie on top.
 */
#include "WavePlot.h"

#include "StandardErrorToLog.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

struct Area {
    double left, top, width, height;
};

struct Colour {
    double red, green, blue, alpha;
};

// The notes lane ends at 40 + 210 + 18 + 210 + 18 + 90 = 586, leaving 54 of the 640 pixels for the
// time labels drawn at 604 and 624.
constexpr double MarginLeft = 70;
constexpr double MarginRight = 24;
constexpr double MarginTop = 40;
constexpr double Gap = 18;
constexpr double WaveHeight = 210;
constexpr double LaneHeight = 90;
constexpr Colour LeftColour{0.16, 0.38, 0.72, 0.95};
// The right channel is drawn after the left at alpha 0.55, so the left one stays visible where
// they overlap.
constexpr Colour RightColour{0.90, 0.45, 0.10, 0.55};
constexpr Colour GridColour{0.80, 0.80, 0.80, 1.0};
constexpr Colour TextColour{0.15, 0.15, 0.15, 1.0};
constexpr Colour NoteColour{0.25, 0.55, 0.30, 1.0};

void setColour(cairo_t* cr, const Colour& colour) {
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
}

// Sets size and colour on every call, leaving TextColour as cairo's current source afterwards.
void text(cairo_t* cr, double x, double y, const std::string& line, double size = 12) {
    cairo_set_font_size(cr, size);
    setColour(cr, TextColour);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, line.c_str());
}

void rightAlignedText(cairo_t* cr, double x, double y, const std::string& line) {
    cairo_text_extents_t extents;
    cairo_set_font_size(cr, 12);
    // The advance width at size 12 shifts the start left, so the text ends at x.
    cairo_text_extents(cr, line.c_str(), &extents);
    text(cr, x - extents.x_advance, y, line);
}

// A tick step of 1, 2 or 5 times a power of ten that gives about ten ticks.
double tickStep(double seconds) {
    // Clamping to 1e-6 keeps log10 away from zero; for 3.7 s, rough is 0.37 and power 0.1, and
    // 0.37 exceeds 0.2 but not 0.5, so the step is 0.5, about eight ticks.
    double rough = std::max(seconds, 1e-6) / 10.0;
    double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0})
        if (rough <= factor * power) return factor * power;
    // Reached when rough exceeds five times its power, as with rough 0.7, which gives 1.0.
    return 10.0 * power;
}

std::string secondsLabel(double seconds, double step) {
    char buffer[32];
    // A step of 0.5 gives ceil(0.30) = 1 decimal; a step of 0.02 gives ceil(1.70) = 2.
    int decimals = step >= 1.0 ? 0 : int(std::ceil(-std::log10(step)));
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, seconds);
    return buffer;
}

class Painter {
public:
    Painter(cairo_t* context, const PlotData& plotData, std::int64_t frameCount)
        : cr(context), data(plotData), frames(std::max<std::int64_t>(frameCount, 1)) {}

    double xOf(double frame, const Area& area) const {
        return area.left + area.width * frame / double(frames);
    }

    void frameBox(const Area& area, const std::string& label) {
        setColour(cr, GridColour);
        cairo_set_line_width(cr, 1);
        // The half-pixel shift puts one-pixel lines on pixel centres, so they are not smeared over
        // two pixels.
        cairo_rectangle(cr, area.left + 0.5, area.top + 0.5, area.width, area.height);
        cairo_stroke(cr);
        text(cr, area.left + 6, area.top + 16, label, 13);
    }

    void timeGrid(const Area& whole) {
        double seconds = double(frames) / data.sampleRate;
        double step = tickStep(seconds);
        cairo_set_line_width(cr, 1);
        // The tiny tolerance keeps the last tick when repeated additions of `step` land just past
        // `seconds`.
        for (double t = 0; t <= seconds + step * 1e-9; t += step) {
            double x = std::round(xOf(t * data.sampleRate, whole)) + 0.5;
            setColour(cr, GridColour);
            cairo_move_to(cr, x, whole.top);
            cairo_line_to(cr, x, whole.top + whole.height + 4);
            cairo_stroke(cr);
            std::string label = secondsLabel(t, step);
            cairo_text_extents_t extents;
            cairo_set_font_size(cr, 12);
            cairo_text_extents(cr, label.c_str(), &extents);
            text(cr, x - extents.x_advance / 2, whole.top + whole.height + 18, label);
        }
        text(cr, whole.left + whole.width / 2 - 30, whole.top + whole.height + 38, "time (s)", 13);
    }

    // The frames [from, to) that a pixel column of `area` shows; false past the render's end.
    bool columnFrames(int column, const Area& area, std::int64_t& from, std::int64_t& to) const {
        // The width truncates to whole columns: 1200 - 70 - 24 gives 1106, and for 88200 frames
        // column 0 covers frames 0 to 78.
        auto columns = double(int(area.width));
        from = std::int64_t(double(column) / columns * double(frames));
        to = std::int64_t(double(column + 1) / columns * double(frames));
        // When there are fewer frames than columns, each column still gets one frame; columns
        // starting past the end make the caller stop.
        to = std::max(to, from + 1);
        return from < frames;
    }

    void noteMarks(const Area& whole) {
        cairo_set_line_width(cr, 1);
        setColour(cr, {0.25, 0.55, 0.30, 0.35});
        std::int64_t from = 0, to = 0;
        for (int column = 0; columnFrames(column, whole, from, to); ++column) {
            // Only columns where a note starts get a line, and all of them are stroked as one
            // path.
            if (!data.notes->noteStarts(from, to)) continue;
            double x = whole.left + column + 0.5;
            cairo_move_to(cr, x, whole.top);
            cairo_line_to(cr, x, whole.top + whole.height);
        }
        cairo_stroke(cr);
    }

    // The minimum and maximum of each pixel column, so no peak is lost however long the render.
    void channel(const WaveSummary& summary, int which, const Area& area, const Colour& colour) {
        double middle = area.top + area.height / 2;
        double scale = area.height / 2 * 0.95;
        setColour(cr, colour);
        cairo_set_line_width(cr, 1);
        std::int64_t from = 0, to = 0;
        for (int column = 0; columnFrames(column, area, from, to); ++column) {
            // A summary shorter than the output's frame count ends its trace where its frames run
            // out.
            to = std::min(to, summary.frames());
            if (from >= to) break;
            Extent extent = summary.extent(which, from, to);
            // Clamping to plus or minus 1 keeps loud peaks inside the area; with height 210, scale
            // is 99.75 pixels.
            double top = middle - std::clamp(double(extent.high), -1.0, 1.0) * scale;
            double bottom = middle - std::clamp(double(extent.low), -1.0, 1.0) * scale;
            double x = area.left + column + 0.5;
            // Stretching half a pixel each way makes a flat column still draw a one-pixel mark.
            cairo_move_to(cr, x, top - 0.5);
            cairo_line_to(cr, x, bottom + 0.5);
        }
        cairo_stroke(cr);
    }

    void wave(const WaveSummary& audio, const Area& area, const std::string& label) {
        setColour(cr, GridColour);
        double middle = std::round(area.top + area.height / 2) + 0.5;
        cairo_move_to(cr, area.left, middle);
        cairo_line_to(cr, area.left + area.width, middle);
        cairo_stroke(cr);
        channel(audio, 0, area, LeftColour);
        channel(audio, 1, area, RightColour);
        rightAlignedText(cr, area.left - 6, area.top + 12, "1");
        rightAlignedText(cr, area.left - 6, middle + 4, "0");
        rightAlignedText(cr, area.left - 6, area.top + area.height, "-1");
        frameBox(area, label);
    }

    // Each note a row, each run of pixel columns where it sounds equally loud one bar, more
    // opaque the louder; a bar is at least two pixels wide.
    void lane(const Area& area) {
        const NoteSummary& notes = *data.notes;
        // Taking the smaller keeps `lowest` at or below highest(), so at least one row is drawn
        // even when lowest() exceeds it.
        int lowest = std::min(notes.lowest(), notes.highest());
        // At least eight rows, so a few notes do not get tall bars; a height of 90 gives (90 - 24)
        // / 8 = 8.25 pixels a row.
        double rows = std::max(notes.highest() - lowest + 1, 8);
        double rowHeight = (area.height - 24) / rows;
        for (int note = lowest; note <= notes.highest(); ++note) {
            // Higher notes sit higher, counting up from 4 pixels above the area's bottom.
            double y = area.top + area.height - 4 - (note - lowest + 1) * rowHeight;
            int runStart = 0, runVelocity = 0;
            std::int64_t from = 0, to = 0;
            // A run grows while the velocity stays the same; a change, or the first column past
            // the end, draws the run before it if it was sounding.
            for (int column = 0;; ++column) {
                bool inside = columnFrames(column, area, from, to);
                int velocity = inside ? notes.velocity(note, from, to) : 0;
                if (velocity == runVelocity && inside) continue;
                if (runVelocity > 0) noteBar(area, runStart, column, y, rowHeight, runVelocity);
                if (!inside) break;
                runStart = column;
                runVelocity = velocity;
            }
        }
        frameBox(area, "notes");
    }

    void noteBar(const Area& area, int from, int to, double y, double rowHeight, int velocity) {
        Colour colour = NoteColour;
        // Velocity 0 to 127 maps to alpha 0.35 to 1.0; velocity 64 gives about 0.68.
        colour.alpha = 0.35 + 0.65 * velocity / 127.0;
        setColour(cr, colour);
        cairo_rectangle(cr, area.left + from, y, std::max(to - from, 2),
                        std::max(rowHeight - 1, 2.0));
        cairo_fill(cr);
    }

    void legend(double x, double y) {
        setColour(cr, LeftColour);
        cairo_rectangle(cr, x, y - 9, 18, 4);
        cairo_fill(cr);
        text(cr, x + 24, y - 3, "left");
        setColour(cr, RightColour);
        cairo_rectangle(cr, x + 64, y - 9, 18, 4);
        cairo_fill(cr);
        text(cr, x + 88, y - 3, "right");
    }

private:
    cairo_t* cr;
    const PlotData& data;
    std::int64_t frames;
};

// Fontconfig tells standard error of what concerns no one looking at a plot (that it has no
// writable folder for its caches, with a read-only home, and so reads the fonts afresh): its
// start is made with that kept from the terminal, and quoted only when no font can be had.
void startFonts() {
    // Keeping `aside` for the whole function holds the redirection until FcInit returns or the
    // throw leaves.
    StandardErrorToLog aside;
    if (!FcInit()) {
        const std::string said = aside.lastLine();
        throw std::runtime_error("cannot find fonts for the plot" +
                                 (said.empty() ? "" : " (fontconfig said: " + said + ")"));
    }
}

} // namespace

void WavePlot::write(const PlotData& data, const std::string& path) {
    // The unique_ptrs destroy the surface and the context on every exit, including the throws from
    // startFonts and the PNG write.
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height), cairo_surface_destroy);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> context(cairo_create(surface.get()),
                                                         cairo_destroy);
    cairo_t* cr = context.get();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Fonts are started before any text is drawn.
    startFonts();
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    double width = Width - MarginLeft - MarginRight;
    Area input{MarginLeft, MarginTop, width, WaveHeight};
    Area output{MarginLeft, input.top + WaveHeight + Gap, width, WaveHeight};
    Area notes{MarginLeft, output.top + WaveHeight + Gap, width, LaneHeight};
    // The whole area runs from the input's top to the lane's bottom, 546 pixels, so grid lines and
    // note marks cross all three.
    Area whole{MarginLeft, MarginTop, width, notes.top + LaneHeight - MarginTop};

    // The output's length sets the time scale for the input and the notes too.
    Painter painter(cr, data, data.output->frames());
    text(cr, MarginLeft, 24, data.title, 15);
    painter.legend(Width - MarginRight - 130, 24);
    painter.timeGrid(whole);
    painter.noteMarks(whole);
    painter.wave(*data.input, input, "input");
    painter.wave(*data.output, output, "output");
    painter.lane(notes);

    if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write the plot " + path);
}
