#!/usr/bin/python3
"""Draws the editor's bitmap resources into the folder given on the command line.

background.bmp  resource 128, 280 x 198, 24 bits: the editor's face
switch.bmp      resource 129, 16 x 66, 8 bits: the hold-mode switch, TIME (value 0) above NOTE
credits.bmp     resource 130, 280 x 198, 8 bits: the credits shown when the title strip is clicked

The committed BMP files beside this script are its output: change the pictures here, run
`resources/draw_bitmaps.py resources` and commit both. A test fails while they differ.

The program draws on top of these pictures, so some places are fixed:
- each knob's 26 x 26 square around its centre is repainted from the background before the
  program draws a 2-pixel indicator line in (70, 100, 100) from the centre about 10 pixels out,
  so the knob faces are light;
- a value field at (x, y) shows background rows y .. y + 10 one row higher on screen, with its
  text centred in (0, 224, 173); its box is flat from row y - 1 to y + 10 so the shift never shows;
- the switch covers x 240..255, y 132..164 and is drawn opaque over the same panel;
- the credits' rows 140 .. 155 stay dark and empty for the version line in (167, 235, 249).
Pure white (255, 255, 255) is the colour key of keyed drawing, so no pixel here may have it.
"""
import math
import struct
import sys
from collections import Counter
from pathlib import Path

try:
    import cairo
except ImportError:
    sys.exit("draw_bitmaps.py: this interpreter lacks pycairo (Debian package python3-cairo)")

WIDTH, HEIGHT = 280, 198
SWITCH_WIDTH, SWITCH_HEIGHT = 16, 33
SWITCH_LEFT, SWITCH_TOP = 240, 132
KEY_COLOUR = (255, 255, 255)
FONT = "DejaVu Sans"

# Layout shared with the editor's table: knob centres and value-field origins.
KNOBS = [
    ("ATTACK", 40, 60),
    ("HOLD", 110, 60),
    ("RELEASE", 180, 60),
    ("NOTE>ATT", 40, 130),
    ("NOTE>REL", 110, 130),
    ("VEL>VCA", 180, 130),
]
VALUE_FIELDS = [(20, 85), (90, 85), (160, 85), (20, 155), (90, 155), (160, 157)]
# Labels stand this far above their knob's centre; the right-hand column, centred on the
# switch, puts its labels on the same two rows.
LABEL_RISE = 21
LABEL_BASELINES = (KNOBS[0][2] - LABEL_RISE, KNOBS[3][2] - LABEL_RISE)
COLUMN_CENTRE = SWITCH_LEFT + SWITCH_WIDTH / 2

# The knob turns clockwise from 225 degrees (lower left) through the top to -45 degrees.
ARC_START, ARC_SWEEP = 5 * math.pi / 4, -3 * math.pi / 2


def rgb(red, green, blue):
    return (red / 255, green / 255, blue / 255)


PANEL_TOP = rgb(58, 64, 70)
PANEL_BOTTOM = rgb(40, 45, 50)
STRIP_TOP = rgb(26, 29, 33)
STRIP_BOTTOM = rgb(15, 17, 20)
ACCENT = rgb(0, 190, 148)
ACCENT_BRIGHT = rgb(0, 224, 173)
ENGRAVED = rgb(206, 212, 216)
ENGRAVED_DIM = rgb(150, 158, 164)
HIGHLIGHT = rgb(96, 104, 111)
SHADOW = rgb(18, 20, 23)
DISPLAY = rgb(9, 13, 15)
NEAR_WHITE = rgb(244, 246, 247)


# --- drawing helpers ------------------------------------------------------------------------


def new_surface(width, height):
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
    ctx = cairo.Context(surface)
    # Grey anti-aliasing with fixed hinting, so the result depends on no desktop setting.
    options = cairo.FontOptions()
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    options.set_hint_style(cairo.HINT_STYLE_SLIGHT)
    options.set_hint_metrics(cairo.HINT_METRICS_ON)
    ctx.set_font_options(options)
    ctx.set_antialias(cairo.ANTIALIAS_GRAY)
    return surface, ctx


def vertical_gradient(top, y0, bottom, y1):
    gradient = cairo.LinearGradient(0, y0, 0, y1)
    gradient.add_color_stop_rgb(0, *top)
    gradient.add_color_stop_rgb(1, *bottom)
    return gradient


def rounded_rect(ctx, x, y, width, height, radius):
    ctx.new_sub_path()
    ctx.arc(x + width - radius, y + radius, radius, -math.pi / 2, 0)
    ctx.arc(x + width - radius, y + height - radius, radius, 0, math.pi / 2)
    ctx.arc(x + radius, y + height - radius, radius, math.pi / 2, math.pi)
    ctx.arc(x + radius, y + radius, radius, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def hline(ctx, x0, x1, y, colour):
    """A crisp one-pixel line over pixels x0 .. x1 of row y."""
    ctx.set_source_rgb(*colour)
    ctx.rectangle(x0, y, x1 - x0 + 1, 1)
    ctx.fill()


def vline(ctx, x, y0, y1, colour):
    ctx.set_source_rgb(*colour)
    ctx.rectangle(x, y0, 1, y1 - y0 + 1)
    ctx.fill()


def text(ctx, words, x, baseline, size, colour, bold=False, align="left", spacing=0):
    """Draws words with its baseline on a pixel row. x is the left edge, the centre or the right
    edge of the ink for align left, centre or right; spacing adds whole pixels between letters,
    so that every letter starts on the same sub-pixel phase and looks as sharp as its neighbours."""
    weight = cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL
    ctx.select_font_face(FONT, cairo.FONT_SLANT_NORMAL, weight)
    ctx.set_font_size(size)
    advances = [ctx.text_extents(letter).x_advance for letter in words]
    ink = ctx.text_extents(words)
    width = sum(advances) + spacing * (len(words) - 1) - (ink.x_advance - ink.width - ink.x_bearing)
    left = x - ink.x_bearing
    if align == "centre":
        left = x - width / 2 - ink.x_bearing
    elif align == "right":
        left = x - width - ink.x_bearing
    # Whole-pixel starts keep every copy of a word looking the same.
    left = round(left)
    ctx.set_source_rgb(*colour)
    for letter, advance in zip(words, advances):
        ctx.move_to(left, baseline)
        ctx.show_text(letter)
        left += advance + spacing


def label(ctx, words, centre, baseline):
    """A control's name above it."""
    engraved_text(ctx, words, centre, baseline, 7, ENGRAVED, bold=True, align="centre", spacing=1)


def engraved_text(ctx, words, x, baseline, size, colour, **style):
    """Text cut into the panel: a lighter copy one row lower is the lit lower lip of the cut."""
    text(ctx, words, x, baseline + 1, size, rgb(76, 83, 90), **style)
    text(ctx, words, x, baseline, size, colour, **style)


def screw(ctx, cx, cy):
    ctx.arc(cx, cy + 0.5, 3.2, 0, 2 * math.pi)
    ctx.set_source_rgb(*SHADOW)
    ctx.fill()
    gradient = cairo.LinearGradient(cx - 3, cy - 3, cx + 3, cy + 3)
    gradient.add_color_stop_rgb(0, *rgb(168, 174, 178))
    gradient.add_color_stop_rgb(1, *rgb(82, 88, 94))
    ctx.arc(cx, cy, 2.7, 0, 2 * math.pi)
    ctx.set_source(gradient)
    ctx.fill()
    ctx.set_line_width(1)
    ctx.set_source_rgb(*rgb(44, 48, 52))
    ctx.move_to(cx - 1.9, cy + 1.9)
    ctx.line_to(cx + 1.9, cy - 1.9)
    ctx.stroke()


# --- the editor background ------------------------------------------------------------------


def draw_panel(ctx):
    ctx.set_source(vertical_gradient(PANEL_TOP, 28, PANEL_BOTTOM, HEIGHT))
    ctx.paint()
    # A hardware edge: light on the top and left, dark on the bottom and right.
    hline(ctx, 0, WIDTH - 1, HEIGHT - 1, SHADOW)
    vline(ctx, WIDTH - 1, 28, HEIGHT - 1, SHADOW)
    vline(ctx, 0, 28, HEIGHT - 2, rgb(80, 87, 94))
    for x in (7, WIDTH - 8):
        screw(ctx, x + 0.5, HEIGHT - 7.5)


def draw_title_strip(ctx):
    """Rows 0 .. 26 are the click area that opens the credits."""
    ctx.set_source(vertical_gradient(STRIP_TOP, 0, STRIP_BOTTOM, 27))
    ctx.rectangle(0, 0, WIDTH, 27)
    ctx.fill()
    hline(ctx, 0, WIDTH - 1, 0, rgb(48, 53, 58))
    hline(ctx, 0, WIDTH - 1, 27, ACCENT)
    hline(ctx, 0, WIDTH - 1, 28, rgb(12, 40, 36))
    for x in (6, WIDTH - 7):
        screw(ctx, x + 0.5, 13.5)
    text(ctx, "TESSALY", 16, 19, 15, NEAR_WHITE, bold=True, spacing=2)
    text(ctx, "MIDI GATE", 109, 18, 8, ACCENT_BRIGHT, bold=True, spacing=2)
    text(ctx, "KORVANE", WIDTH - 16, 18, 8, ENGRAVED_DIM, bold=True, align="right", spacing=2)


def draw_knob(ctx, cx, cy):
    """A light knob face of radius 11.5 centred on pixel (cx, cy), with a scale around it."""
    x, y = cx + 0.5, cy + 0.5
    # Lines mark both ends and the middle; dots the tenths between them.
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_width(1.2)
    for step in range(11):
        angle = ARC_START + ARC_SWEEP * step / 10
        dx, dy = math.cos(angle), -math.sin(angle)
        if step in (0, 5, 10):
            ctx.move_to(x + 14.3 * dx, y + 14.3 * dy)
            ctx.line_to(x + 17.3 * dx, y + 17.3 * dy)
            ctx.set_source_rgb(*ENGRAVED)
            ctx.stroke()
        else:
            ctx.arc(x + 15.6 * dx, y + 15.6 * dy, 0.85, 0, 2 * math.pi)
            ctx.set_source_rgb(*ENGRAVED_DIM)
            ctx.fill()
    # Shadow cast down onto the panel, then the dark skirt and the lit face.
    ctx.arc(x, y + 1.2, 12.6, 0, 2 * math.pi)
    ctx.set_source_rgba(0.03, 0.04, 0.05, 0.55)
    ctx.fill()
    ctx.arc(x, y, 12.4, 0, 2 * math.pi)
    ctx.set_source_rgb(*rgb(24, 27, 30))
    ctx.fill()
    face = cairo.LinearGradient(x - 9, y - 11, x + 7, y + 11)
    face.add_color_stop_rgb(0, *rgb(242, 244, 245))
    face.add_color_stop_rgb(1, *rgb(178, 185, 190))
    ctx.arc(x, y, 11.5, 0, 2 * math.pi)
    ctx.set_source(face)
    ctx.fill()
    # A soft sheen towards the top left gives the face its curve.
    sheen = cairo.RadialGradient(x - 3, y - 4, 0.5, x, y, 11.5)
    sheen.add_color_stop_rgba(0, 1, 1, 1, 0.35)
    sheen.add_color_stop_rgba(1, 1, 1, 1, 0)
    ctx.arc(x, y, 11.5, 0, 2 * math.pi)
    ctx.set_source(sheen)
    ctx.fill()
    ctx.set_line_width(1)
    ctx.arc(x, y, 11.0, 0, 2 * math.pi)
    ctx.set_source_rgba(0.35, 0.38, 0.40, 0.45)
    ctx.stroke()


def draw_value_box(ctx, x, y):
    """The field shows background rows y .. y + 10 at screen rows y - 1 .. y + 9, so the fill is
    flat over x .. x + 40 and rows y - 1 .. y + 10, with its bevel outside that."""
    hline(ctx, x - 1, x + 41, y - 2, SHADOW)
    vline(ctx, x - 1, y - 2, y + 11, SHADOW)
    hline(ctx, x - 1, x + 41, y + 12, HIGHLIGHT)
    vline(ctx, x + 41, y - 1, y + 12, HIGHLIGHT)
    hline(ctx, x - 1, x + 41, y + 11, rgb(30, 34, 38))
    ctx.set_source_rgb(*DISPLAY)
    ctx.rectangle(x, y - 1, 41, 12)
    ctx.fill()


def draw_envelope_window(ctx):
    """Decoration of the upper right: a small dark screen with the gate's envelope shape."""
    label(ctx, "ENVELOPE", COLUMN_CENTRE, LABEL_BASELINES[0])
    left, top, right, bottom = 225, 45, 271, 87
    hline(ctx, left - 1, right + 1, top - 1, SHADOW)
    vline(ctx, left - 1, top - 1, bottom + 1, SHADOW)
    hline(ctx, left - 1, right + 1, bottom + 1, HIGHLIGHT)
    vline(ctx, right + 1, top, bottom + 1, HIGHLIGHT)
    ctx.set_source_rgb(*DISPLAY)
    ctx.rectangle(left, top, right - left + 1, bottom - top + 1)
    ctx.fill()
    for gx in range(left + 3, right, 8):
        vline(ctx, gx, top + 1, bottom - 1, rgb(18, 30, 30))
    for gy in range(top + 3, bottom, 8):
        hline(ctx, left + 1, right - 1, gy, rgb(18, 30, 30))
    base, level = bottom - 7.5, top + 10.5
    points = [(left + 3, base), (left + 11, base), (left + 18, level), (left + 29, level),
              (left + 42, base), (right - 1, base)]
    ctx.move_to(*points[0])
    for point in points[1:]:
        ctx.line_to(*point)
    ctx.line_to(right - 1, bottom)
    ctx.line_to(left + 3, bottom)
    ctx.close_path()
    ctx.set_source_rgba(*ACCENT_BRIGHT, 0.16)
    ctx.fill()
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_line_width(1.3)
    ctx.move_to(*points[0])
    for point in points[1:]:
        ctx.line_to(*point)
    ctx.set_source_rgb(*ACCENT_BRIGHT)
    ctx.stroke()
    for words, px in (("A", left + 14.5), ("H", left + 23.5), ("R", left + 35.5)):
        text(ctx, words, px, bottom - 1, 6, rgb(0, 150, 118), bold=True, align="centre")


def draw_hold_box(ctx):
    """The hold-mode box around the switch: TIME above it (value 0), NOTE below (value 1)."""
    label(ctx, "HOLD MODE", COLUMN_CENTRE, LABEL_BASELINES[1])
    rounded_rect(ctx, 222.5, 114.5, 51, 68, 4)
    ctx.set_source_rgba(0, 0, 0, 0.16)
    ctx.fill_preserve()
    ctx.set_line_width(1)
    ctx.set_source_rgb(*rgb(30, 34, 38))
    ctx.stroke()
    rounded_rect(ctx, 223.5, 115.5, 49, 66, 3.5)
    ctx.set_source_rgba(1, 1, 1, 0.07)
    ctx.stroke()
    engraved_text(ctx, "TIME", COLUMN_CENTRE, 127, 7, ACCENT_BRIGHT, bold=True, align="centre",
                  spacing=1)
    engraved_text(ctx, "NOTE", COLUMN_CENTRE, 175, 7, ACCENT_BRIGHT, bold=True, align="centre",
                  spacing=1)
    # Markers pointing at the two lever positions.
    for marker_y in (SWITCH_TOP + 8.5, SWITCH_TOP + 24.5):
        for side in (-1, 1):
            tip = COLUMN_CENTRE + side * 10
            ctx.move_to(tip, marker_y)
            ctx.line_to(tip + side * 4, marker_y - 2.5)
            ctx.line_to(tip + side * 4, marker_y + 2.5)
            ctx.close_path()
            ctx.set_source_rgb(*ENGRAVED_DIM)
            ctx.fill()


def draw_switch(ctx, on):
    """A slide switch in a 16 x 33 picture whose top-left is (0, 0): its cap sits up for TIME
    (off) and down for NOTE (on)."""
    rounded_rect(ctx, 4.5, 1.5, 7, 30, 3)
    ctx.set_source_rgb(*rgb(8, 9, 11))
    ctx.fill_preserve()
    ctx.set_line_width(1)
    ctx.set_source_rgb(*rgb(88, 95, 102))
    ctx.stroke()
    top = 18 if on else 2
    rounded_rect(ctx, 2.5, top + 1.5, 11, 13, 2)
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.fill()
    cap = cairo.LinearGradient(0, top, 0, top + 13)
    cap.add_color_stop_rgb(0, *rgb(238, 241, 242))
    cap.add_color_stop_rgb(1, *rgb(160, 167, 172))
    rounded_rect(ctx, 2.5, top + 0.5, 11, 12, 2)
    ctx.set_source(cap)
    ctx.fill_preserve()
    ctx.set_source_rgb(*rgb(34, 38, 42))
    ctx.stroke()
    # Grip ridges, and a lit stripe that shows the chosen mode at a glance.
    for ridge in (top + 3, top + 9):
        hline(ctx, 5, 10, ridge, rgb(120, 128, 134))
    hline(ctx, 5, 10, top + 6, ACCENT_BRIGHT if on else rgb(0, 160, 124))


def draw_background():
    surface, ctx = new_surface(WIDTH, HEIGHT)
    draw_panel(ctx)
    draw_title_strip(ctx)
    # A groove between the knobs and the right-hand column.
    vline(ctx, 210, 38, HEIGHT - 14, SHADOW)
    vline(ctx, 211, 38, HEIGHT - 14, rgb(84, 91, 98))
    for name, cx, cy in KNOBS:
        label(ctx, name, cx + 0.5, cy - LABEL_RISE)
        draw_knob(ctx, cx, cy)
    for x, y in VALUE_FIELDS:
        draw_value_box(ctx, x, y)
    draw_envelope_window(ctx)
    draw_hold_box(ctx)
    # The switch's two pictures lie on this very panel; take it before the switch goes on it.
    panel = surface.create_similar_image(cairo.FORMAT_RGB24, SWITCH_WIDTH, SWITCH_HEIGHT)
    panel_ctx = cairo.Context(panel)
    panel_ctx.set_source_surface(surface, -SWITCH_LEFT, -SWITCH_TOP)
    panel_ctx.paint()
    ctx.save()
    ctx.translate(SWITCH_LEFT, SWITCH_TOP)
    draw_switch(ctx, on=False)
    ctx.restore()
    return surface, panel


def draw_switch_pictures(panel):
    surface, ctx = new_surface(SWITCH_WIDTH, 2 * SWITCH_HEIGHT)
    for index, on in enumerate((False, True)):
        ctx.save()
        ctx.translate(0, index * SWITCH_HEIGHT)
        ctx.rectangle(0, 0, SWITCH_WIDTH, SWITCH_HEIGHT)
        ctx.clip()
        ctx.set_source_surface(panel, 0, 0)
        ctx.paint()
        draw_switch(ctx, on)
        ctx.restore()
    return surface


# --- the credits ----------------------------------------------------------------------------

VERSION_ROWS = (140, 155)


def draw_credits():
    surface, ctx = new_surface(WIDTH, HEIGHT)
    ctx.set_source(vertical_gradient(rgb(20, 30, 36), 0, rgb(8, 11, 14), HEIGHT))
    ctx.paint()
    glow = cairo.RadialGradient(WIDTH / 2, 52, 4, WIDTH / 2, 52, 150)
    glow.add_color_stop_rgba(0, *ACCENT, 0.20)
    glow.add_color_stop_rgba(1, *ACCENT, 0)
    ctx.set_source(glow)
    ctx.paint()
    rounded_rect(ctx, 5.5, 5.5, WIDTH - 11, HEIGHT - 11, 6)
    ctx.set_line_width(1)
    ctx.set_source_rgb(*rgb(0, 120, 96))
    ctx.stroke()
    middle = WIDTH / 2
    text(ctx, "TESSALY", middle, 50, 30, NEAR_WHITE, bold=True, align="centre", spacing=4)
    text(ctx, "MIDI GATE", middle, 68, 9, ACCENT_BRIGHT, bold=True, align="centre", spacing=3)
    hline(ctx, int(middle) - 50, int(middle) + 49, 78, rgb(0, 120, 96))
    text(ctx, "QX-7 ZUB Tessaly", middle, 96, 10, rgb(214, 222, 226), align="centre")
    text(ctx, "Korvane", middle, 114, 12, NEAR_WHITE, bold=True, align="centre", spacing=1)
    text(ctx, "Design, sound and code by Korvane Audio", middle, 130, 8, rgb(150, 164, 170),
         align="centre")
    # Rows 140 .. 155 carry the version line that the editor writes: framed, and left dark.
    hline(ctx, 40, WIDTH - 41, VERSION_ROWS[0] - 3, rgb(24, 48, 50))
    hline(ctx, 40, WIDTH - 41, VERSION_ROWS[1] + 3, rgb(24, 48, 50))
    text(ctx, "\u00a9 2026 Korvane Audio", middle, 174, 7.5, rgb(120, 134, 140), align="centre")
    text(ctx, "click to close", middle, 186, 7, rgb(0, 150, 118), align="centre", spacing=1)
    return surface


# --- pixels, palettes and files -------------------------------------------------------------


def pixels_of(surface):
    """Rows of (red, green, blue) from an RGB24 surface, top row first, with the colour key
    moved one step off white so that nothing turns transparent by accident."""
    surface.flush()
    data = surface.get_data()
    stride, width, height = surface.get_stride(), surface.get_width(), surface.get_height()
    # RGB24 keeps each pixel as a native 32-bit word 0x00RRGGBB.
    order = "<" if sys.byteorder == "little" else ">"
    rows = []
    for y in range(height):
        words = struct.unpack_from(f"{order}{width}I", data, y * stride)
        row = [((w >> 16) & 255, (w >> 8) & 255, w & 255) for w in words]
        rows.append([(254, 254, 254) if p == KEY_COLOUR else p for p in row])
    return rows


def median_cut(counts, limit):
    """At most limit colours for the weighted colour set counts: the box whose widest channel
    holds the largest squared error is split at its weighted median until there are enough.
    Everything is sorted, so the same picture always gives the same palette."""

    def describe(box):
        weight = sum(counts[c] for c in box)
        best = None
        for channel in range(3):
            total = sum(c[channel] * counts[c] for c in box)
            squares = sum(c[channel] * c[channel] * counts[c] for c in box)
            error = squares - total * total / weight
            if best is None or error > best[0]:
                best = (error, channel)
        return (best[0], best[1], box)

    boxes = [describe(sorted(counts))]
    while len(boxes) < limit:
        index = max(range(len(boxes)), key=lambda i: (boxes[i][0], -i))
        error, channel, box = boxes[index]
        if error <= 0 or len(box) < 2:
            break
        box = sorted(box, key=lambda c: (c[channel], c))
        half = sum(counts[c] for c in box) / 2
        running, cut = 0, 1
        for cut, colour in enumerate(box[:-1], start=1):
            running += counts[colour]
            if running >= half:
                break
        boxes[index:index + 1] = [describe(box[:cut]), describe(box[cut:])]
    palette = set()
    for _, _, box in boxes:
        weight = sum(counts[c] for c in box)
        mean = tuple((2 * sum(c[k] * counts[c] for c in box) + weight) // (2 * weight)
                     for k in range(3))
        # An average of near-whites may round up to the colour key.
        palette.add((254, 254, 254) if mean == KEY_COLOUR else mean)
    return sorted(palette, key=lambda c: (c[0] * 299 + c[1] * 587 + c[2] * 114, c))


def quantise(rows, limit=256):
    """Maps every pixel to its nearest palette colour (no dithering): a picture with at most
    limit colours keeps them exactly."""
    counts = Counter(p for row in rows for p in row)
    palette = sorted(counts) if len(counts) <= limit else median_cut(counts, limit)
    nearest = {}
    for colour in counts:
        nearest[colour] = min(range(len(palette)), key=lambda i: (
            sum((a - b) ** 2 for a, b in zip(colour, palette[i])), i))
    return palette, [[nearest[p] for p in row] for row in rows]


def bmp_file(width, height, bits, colour_table, rows):
    """A Windows BMP: BITMAPINFOHEADER, bottom-up rows padded to four bytes."""
    stride = (width * bits // 8 + 3) & ~3
    body = bytearray()
    for row in reversed(rows):
        body += row + bytes(stride - len(row))
    colours = len(colour_table) // 4
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(body), 2835, 2835,
                       colours, 0)
    offset = 14 + len(info) + len(colour_table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    return header + info + colour_table + body


def bmp24(rows):
    packed = [b"".join(bytes((b, g, r)) for r, g, b in row) for row in rows]
    return bmp_file(len(rows[0]), len(rows), 24, b"", packed)


def bmp8(rows):
    palette, indices = quantise(rows)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    # Unused entries stay black; every pixel names one of the first len(palette) entries.
    table += bytes(4 * (256 - len(palette)))
    return bmp_file(len(rows[0]), len(rows), 8, table, [bytes(row) for row in indices])


def check_no_key_colour(name, data):
    """Guards the promise above for the finished file, colour table included."""
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits == 24:
        start = struct.unpack_from("<I", data, 10)[0]
        width, height = struct.unpack_from("<ii", data, 18)
        stride = (width * 3 + 3) & ~3
        found = any(data[start + y * stride + 3 * x:start + y * stride + 3 * x + 3] == b"\xff" * 3
                    for y in range(height) for x in range(width))
    else:
        found = b"\xff\xff\xff\x00" in data[54:54 + 4 * 256]
    if found:
        sys.exit(f"draw_bitmaps.py: {name} uses the colour key (255, 255, 255)")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_bitmaps.py OUTPUT_FOLDER")
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    background, panel = draw_background()
    files = {
        "background.bmp": bmp24(pixels_of(background)),
        "switch.bmp": bmp8(pixels_of(draw_switch_pictures(panel))),
        "credits.bmp": bmp8(pixels_of(draw_credits())),
    }
    for name, data in files.items():
        check_no_key_colour(name, data)
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
