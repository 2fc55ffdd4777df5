#!/usr/bin/env python3
"""Draws the program icon MNICON (16, 32 and 48 pixels, 16 colours, each a
PNG image) and writes mnicon.ico.

The picture: a closed parcel with a zip running down its middle and a green
arrow pointing out of it, on a transparent background.
Usage: make_icon.py OUT.ico [OUT.png]   (the PNG is a preview, 8x enlarged)
"""
import struct
import sys
import zlib

# The standard 16-colour palette, index -> (r, g, b).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_YELLOW, GREY, DARK_GREY, GREEN, YELLOW, WHITE = 0, 3, 7, 8, 10, 11, 15
CLEAR = None
SIZES = (16, 32, 48)  # sharp at 100 % (16, 32), 150 % (24 from 48 halved, 48) and 200 % (32)


def canvas(size):
    px = [[CLEAR] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = colour
    return px, rect


def draw(size):
    """The 32-pixel picture, drawn on a grid of `size` pixels: each rectangle
    keeps its edges on whole pixels, so 48 is as crisp as 32."""
    px, fill = canvas(size)

    def rect(x0, y0, x1, y1, colour):
        left, top = x0 * size // 32, y0 * size // 32
        fill(left, top, max(left, (x1 + 1) * size // 32 - 1), max(top, (y1 + 1) * size // 32 - 1), colour)

    # parcel: outline, body, lid
    rect(3, 10, 24, 30, BLACK)
    rect(4, 11, 23, 29, YELLOW)
    rect(4, 11, 23, 14, DARK_YELLOW)
    rect(4, 15, 23, 15, BLACK)
    # the zip: a dark band with alternating teeth
    rect(12, 11, 15, 29, DARK_GREY)
    for y in range(11, 30):
        x = 13 if y % 2 else 14
        rect(x, y, x, y, GREY)
    rect(12, 26, 15, 29, WHITE)  # the slider
    rect(13, 27, 14, 28, BLACK)
    # arrow out of the parcel, up and to the right
    rect(22, 5, 25, 15, BLACK)
    rect(23, 6, 24, 15, GREEN)
    for i in range(6):
        y = 1 + i
        rect(23 - i, y, 24 + i, y, BLACK)
        if i > 0:
            rect(24 - i, y, 23 + i, y, GREEN)
    rect(17, 7, 30, 7, BLACK)
    rect(18, 6, 29, 6, GREEN)
    rect(22, 6, 25, 7, GREEN)
    return px


def draw16():
    """At 16 pixels the picture is drawn anew: halved, its outlines and teeth
    would vanish."""
    px, rect = canvas(16)
    rect(1, 5, 12, 15, BLACK)
    rect(2, 6, 11, 14, YELLOW)
    rect(2, 6, 11, 7, DARK_YELLOW)
    rect(2, 8, 11, 8, BLACK)
    rect(6, 6, 7, 14, DARK_GREY)
    for y in range(6, 15):
        px[y][6 if y % 2 else 7] = GREY
    rect(6, 13, 7, 14, WHITE)
    rect(10, 4, 13, 9, BLACK)
    rect(11, 3, 12, 9, GREEN)
    for y, (left, right) in enumerate(((11, 12), (10, 13), (9, 14), (8, 15))):
        rect(left, y, right, y, BLACK)
        if y:
            rect(left + 1, y, right - 1, y, GREEN)
    rect(8, 4, 15, 4, BLACK)
    rect(11, 4, 12, 4, GREEN)
    return px


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_image(px):
    """A PNG of 4-bit palette indices: index 0 transparent, then the colours
    the picture uses. An icon image may be a PNG since Windows Vista; it
    takes a third of the bytes of the 16-colour bitmap with its mask."""
    size = len(px)
    used = sorted({c for row in px for c in row if c is not None})
    index = {c: i + 1 for i, c in enumerate(used)}
    raw = bytearray()
    for row in px:
        raw.append(0)  # filter: none
        cells = [index.get(c, 0) for c in row]
        raw += bytes(cells[x] << 4 | cells[x + 1] for x in range(0, size, 2))
    palette = b"\0\0\0" + b"".join(bytes(PALETTE[c]) for c in used)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0))
            + chunk(b"PLTE", palette) + chunk(b"tRNS", b"\0") + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def ico(pictures):
    images = [png_image(px) for px in pictures]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for px, image in zip(pictures, images):
        directory += struct.pack("<BBBBHHII", len(px), len(px), 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


def preview(pictures, scale=8):
    """The pictures side by side, enlarged, on a pale background."""
    height = max(len(px) for px in pictures) * scale
    width = sum(len(px) for px in pictures) * scale
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for px in pictures:
            for x in range(len(px) * scale):
                c = px[y // scale][x // scale] if y // scale < len(px) else None
                raw += bytes(PALETTE[c]) if c is not None else b"\xf0\xe0\xf0"
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")


if __name__ == "__main__":
    pictures = [draw16() if size == 16 else draw(size) for size in SIZES]
    with open(sys.argv[1], "wb") as out:
        out.write(ico(pictures))
    if len(sys.argv) > 2:
        with open(sys.argv[2], "wb") as out:
            out.write(preview(pictures))
