#!/usr/bin/env python3
"""Checks the editor's committed bitmaps in the resources folder.

check_bitmaps.py current RESOURCES SCRATCH
    runs RESOURCES/draw_bitmaps.py into SCRATCH and fails, naming each file, where a committed
    bitmap differs from what the script draws now.
check_bitmaps.py layout RESOURCES
    checks what the editor relies on when it draws over the pictures: sizes and depths, no pixel
    in the colour key, knob faces centred on the layout's points and light under the indicator
    line, flat dark value boxes under the value texts, and a dark band for the version line.
"""
import struct
import subprocess
import sys
from pathlib import Path

FILES = {"background.bmp": (280, 198, 24), "switch.bmp": (16, 66, 8), "credits.bmp": (280, 198, 8)}
KNOB_CENTRES = [(40, 60), (110, 60), (180, 60), (40, 130), (110, 130), (180, 130)]
VALUE_FIELDS = [(20, 85), (90, 85), (160, 85), (20, 155), (90, 155), (160, 157)]
# The version line is centred across the credits; even a long one stays within these columns.
VERSION_ROWS, VERSION_COLUMNS = range(140, 156), range(40, 240)
KEY_COLOUR = (255, 255, 255)
# Luminance (0..255) of the colours the editor draws: the indicator line (70, 100, 100) is 91,
# the value text (0, 224, 173) 151, the version line (167, 235, 249) 216.
# A knob's edge lies where its face gives way to the dark rim (below RIM).
LIGHT_FACE, RIM, DARK_BOX, DARK_BAND = 150, 100, 40, 40


def luminance(colour):
    red, green, blue = colour
    return (299 * red + 587 * green + 114 * blue) / 1000


def read_bmp(path):
    """Rows of (red, green, blue), top first, and the bit depth, of a 24- or 8-bit BMP file."""
    data = path.read_bytes()
    if len(data) < 54 or data[:2] != b"BM":
        raise ValueError(f"{path.name}: not a BMP file")
    start, header_size, width, height, planes, bits, compression = struct.unpack_from(
        "<IIiiHHI", data, 10)
    if header_size != 40 or planes != 1 or compression != 0 or width <= 0 or height <= 0:
        raise ValueError(f"{path.name}: not an uncompressed bottom-up BMP with BITMAPINFOHEADER")
    stride = (width * bits // 8 + 3) & ~3
    if bits not in (8, 24) or start + stride * height > len(data):
        raise ValueError(f"{path.name}: {bits} bits per pixel or truncated")
    table = [tuple(data[54 + 4 * i:57 + 4 * i][::-1]) for i in range(256)] if bits == 8 else None
    rows = []
    for y in range(height):
        row = data[start + (height - 1 - y) * stride:]
        if bits == 24:
            rows.append([tuple(row[3 * x:3 * x + 3][::-1]) for x in range(width)])
        else:
            rows.append([table[row[x]] for x in range(width)])
    return rows, bits


def face_reach(rows, x, y, dx, dy):
    """How many pixels beyond (x, y) in the direction (dx, dy) belong to the knob's face."""
    steps = 0
    while luminance(rows[y + (steps + 1) * dy][x + (steps + 1) * dx]) >= RIM:
        steps += 1
    return steps


def current(resources, scratch):
    scratch.mkdir(parents=True, exist_ok=True)
    drawn = subprocess.run([str(resources / "draw_bitmaps.py"), str(scratch)])
    if drawn.returncode != 0:
        print(f"resources/draw_bitmaps.py failed with exit status {drawn.returncode}")
        return False
    stale = [name for name in FILES
             if (resources / name).read_bytes() != (scratch / name).read_bytes()]
    for name in stale:
        print(f"resources/{name} differs from what resources/draw_bitmaps.py draws now "
              f"(see {scratch / name}); run resources/draw_bitmaps.py resources and commit it")
    return not stale


def layout(resources):
    faults = []
    pictures = {}
    for name, (width, height, depth) in FILES.items():
        rows, bits = read_bmp(resources / name)
        pictures[name] = rows
        if (len(rows[0]), len(rows), bits) != (width, height, depth):
            faults.append(f"{name}: {len(rows[0])} x {len(rows)} x {bits}, "
                          f"expected {width} x {height} x {depth}")
        elif any(KEY_COLOUR in row for row in rows):
            faults.append(f"{name}: a pixel has the colour key {KEY_COLOUR}")
    if faults:
        return faults
    background = pictures["background.bmp"]
    for cx, cy in KNOB_CENTRES:
        # The face reaches from the centre to the dark rim equally far in all four directions.
        reach = [face_reach(background, cx, cy, dx, dy)
                 for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1))]
        if len(set(reach)) != 1:
            faults.append(f"knob at ({cx}, {cy}): face not centred there (reaches {reach})")
        # The indicator runs from the centre about 10 pixels out in any direction.
        dark = [(x, y) for y in range(cy - 10, cy + 11) for x in range(cx - 10, cx + 11)
                if (x - cx) ** 2 + (y - cy) ** 2 <= 100
                and luminance(background[y][x]) < LIGHT_FACE]
        if dark:
            faults.append(f"knob at ({cx}, {cy}): face too dark for the indicator at {dark[0]}")
    for x, y in VALUE_FIELDS:
        # Shown one row higher on screen: rows y - 1 .. y + 10 must look alike.
        box = {background[row][column]
               for row in range(y - 1, y + 11) for column in range(x, x + 41)}
        if len(box) != 1 or luminance(box.pop()) > DARK_BOX:
            faults.append(f"value box at ({x}, {y}): not one flat dark colour")
    credits = pictures["credits.bmp"]
    bright = [(x, y) for y in VERSION_ROWS for x in VERSION_COLUMNS
              if luminance(credits[y][x]) > DARK_BAND]
    if bright:
        faults.append(f"credits: rows 140 .. 155 too bright for the version line at {bright[0]}")
    # The background shows the switch at value 0 until the switch paints itself: the same picture.
    switch_off = [row[240:256] for row in background[132:165]]
    if switch_off != pictures["switch.bmp"][:33]:
        faults.append("switch: its upper picture differs from the switch in the background")
    return faults


def main():
    command, resources = sys.argv[1], Path(sys.argv[2])
    if command == "current":
        sys.exit(0 if current(resources, Path(sys.argv[3])) else 1)
    faults = layout(resources)
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
