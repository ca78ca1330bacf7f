#!/usr/bin/env python3
"""Draws the bitmaps that the toolkit tests load as resources of the test program.

gradient.bmp: 40 x 10, every pixel its own colour (x * 6, y * 20, 90), so a copy shows where
              each pixel came from.
keyed.bmp:    12 x 4, columns 0-3 the key colour (255, 255, 255), 4-7 black, 8-11 a near-white
              (254, 255, 255) that must not count as the key.
twostate.bmp: 16 x 66, two stacked 16 x 33 pictures: the upper (off) dark red, the lower (on)
              dark green, each with a one-pixel key-white frame.
"""
import struct
import sys
from pathlib import Path


def write_bmp(path, width, height, pixel):
    """A 24-bit bottom-up Windows bitmap file; pixel(x, y) gives (red, green, blue)."""
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            red, green, blue = pixel(x, y)
            row += bytes((blue, green, red))
        rows += row + bytes(stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    path.write_bytes(header + info + rows)


def keyed(x, _y):
    if x < 4:
        return (255, 255, 255)
    if x < 8:
        return (0, 0, 0)
    return (254, 255, 255)


def twostate(x, y):
    picture_y = y % 33
    if x in (0, 15) or picture_y in (0, 32):
        return (255, 255, 255)
    return (150, 20, 20) if y < 33 else (20, 150, 20)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write_bmp(out / "gradient.bmp", 40, 10, lambda x, y: (x * 6, y * 20, 90))
    write_bmp(out / "keyed.bmp", 12, 4, keyed)
    write_bmp(out / "twostate.bmp", 16, 66, twostate)


if __name__ == "__main__":
    main()
