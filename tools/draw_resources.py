#!/usr/bin/env python3
"""Draws the program icon (resources/kel.ico) and the help picture
(resources/help.bmp) in the 16-colour palette. Run it after changing a
drawing; the images it writes are kept in the tree, so a build needs no Python.
"""
import pathlib
import struct

# The 16-colour palette of Windows, in its usual order, as (R, G, B).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
# Letters used in the drawings; "." is transparent in the icon.
KEY = {"k": 0, "m": 1, "o": 3, "n": 4, "s": 7, "G": 8, "r": 9, "y": 11, "b": 12,
       "a": 14, "w": 15}


class Canvas:
    def __init__(self, width, height, fill="."):
        self.width, self.height = width, height
        self.rows = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.put(x, y0, colour)
            self.put(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.put(x0, y, colour)
            self.put(x1, y, colour)

    def glyph(self, x0, y0, pattern, colour, scale=1):
        for dy, line in enumerate(pattern):
            for dx, c in enumerate(line):
                if c != ".":
                    self.rect(x0 + dx * scale, y0 + dy * scale,
                              x0 + dx * scale + scale - 1, y0 + dy * scale + scale - 1, colour)


AT_LARGE = [
    "....xxxxx....",
    "..xx.....xx..",
    ".x.........x.",
    "x....xxx.x..x",
    "x...x...xx..x",
    "x..x.....x..x",
    "x..x.....x..x",
    "x..x....xx..x",
    "x...x..x.x.x.",
    "x....xx...x..",
    ".x...........",
    "..xx.....xx..",
    "....xxxxx....",
]
AT_SMALL = [
    ".xxxxx.",
    "x.....x",
    "x.xxx.x",
    "x.x.x.x",
    "x.xxxx.",
    "x......",
    ".xxxxx.",
]


def folder_icon(size):
    """A replay-set folder: a yellow folder marked with the at-sign."""
    c = Canvas(size, size)
    if size == 32:
        c.rect(2, 4, 12, 8, "o")      # tab
        c.frame(2, 4, 12, 8, "k")
        c.rect(1, 7, 30, 28, "o")     # back
        c.frame(1, 7, 30, 28, "k")
        c.rect(1, 11, 30, 28, "y")    # front
        c.frame(1, 11, 30, 28, "k")
        c.rect(2, 12, 29, 12, "w")    # light on the front's edge
        c.rect(2, 27, 29, 27, "o")    # shade at the bottom
        c.glyph(10, 13, AT_LARGE, "n")
        c.rect(2, 29, 30, 29, "G")    # shadow
        c.rect(31, 8, 31, 29, "G")
    else:
        c.rect(1, 2, 6, 4, "o")
        c.frame(1, 2, 6, 4, "k")
        c.rect(0, 4, 14, 14, "o")
        c.frame(0, 4, 14, 14, "k")
        c.rect(0, 6, 14, 14, "y")
        c.frame(0, 6, 14, 14, "k")
        c.rect(1, 7, 13, 7, "w")
        c.glyph(4, 7, AT_SMALL, "n")
        c.rect(1, 15, 15, 15, "G")
        c.rect(15, 5, 15, 15, "G")
    return c


FONT = {
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
}


def help_picture():
    """A tall navy plaque reading "? HELP" from top to bottom."""
    c = Canvas(24, 97, "n")
    c.frame(0, 0, 23, 96, "k")
    c.rect(1, 1, 22, 1, "b")          # raised edge: light top and left,
    c.rect(1, 1, 1, 95, "b")
    c.rect(1, 95, 22, 95, "k")        # dark bottom and right
    c.rect(22, 1, 22, 95, "k")
    top = 4
    for letter, colour, gap in (("?", "y", 7), ("H", "w", 3), ("E", "w", 3), ("L", "w", 3),
                                ("P", "w", 3)):
        c.glyph(8, top + 1, FONT[letter], "k", 2)   # shadow
        c.glyph(7, top, FONT[letter], colour, 2)
        top += 14 + gap
        if letter == "?":
            c.rect(4, top - 4, 19, top - 4, "b")     # rule under the question mark
    return c


def packed_rows(canvas, transparent_as="k"):
    """4-bit pixel rows, bottom row first, each padded to 4 bytes."""
    out = b""
    stride = ((canvas.width * 4 + 31) // 32) * 4
    for row in reversed(canvas.rows):
        indices = [KEY.get(c, KEY[transparent_as]) for c in row]
        if len(indices) % 2:
            indices.append(0)
        data = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, len(indices), 2))
        out += data.ljust(stride, b"\0")
    return out


def mask_rows(canvas):
    """1-bit AND mask, bottom row first: 1 where the icon is transparent."""
    out = b""
    stride = ((canvas.width + 31) // 32) * 4
    for row in reversed(canvas.rows):
        bits = 0
        for c in row:
            bits = (bits << 1) | (1 if c == "." else 0)
        data = bits.to_bytes((canvas.width + 7) // 8, "big")
        out += data.ljust(stride, b"\0")
    return out


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def info_header(width, height, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 0, 0, 16, 16)


def write_icon(path, canvases):
    images = []
    for canvas in canvases:
        pixels, mask = packed_rows(canvas), mask_rows(canvas)
        images.append(info_header(canvas.width, canvas.height * 2, len(pixels) + len(mask)) +
                      palette_bytes() + pixels + mask)
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        data += struct.pack("<BBBBHHII", canvas.width, canvas.height, 16, 0, 1, 4, len(image),
                            offset)
        offset += len(image)
    path.write_bytes(data + b"".join(images))


def write_bitmap(path, canvas):
    pixels = packed_rows(canvas)
    header = info_header(canvas.width, canvas.height, len(pixels)) + palette_bytes()
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0,
                              14 + len(header))
    path.write_bytes(file_header + header + pixels)


def main():
    resources = pathlib.Path(__file__).resolve().parent.parent / "resources"
    write_icon(resources / "kel.ico", [folder_icon(32), folder_icon(16)])
    write_bitmap(resources / "help.bmp", help_picture())


if __name__ == "__main__":
    main()
