#!/usr/bin/env python3
"""Draws the program icon MNICON (32 x 32, 16 colours) and writes mnicon.ico.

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
BLACK, DARK_YELLOW, DARK_GREEN, GREY, DARK_GREY, GREEN, YELLOW, WHITE = 0, 3, 2, 7, 8, 10, 11, 15
CLEAR = None
SIZE = 32


def draw():
    px = [[CLEAR] * SIZE for _ in range(SIZE)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = colour

    # parcel: outline, body, lid
    rect(3, 10, 24, 30, BLACK)
    rect(4, 11, 23, 29, YELLOW)
    rect(4, 11, 23, 14, DARK_YELLOW)
    rect(4, 15, 23, 15, BLACK)
    # the zip: a dark band with alternating teeth
    rect(12, 11, 15, 29, DARK_GREY)
    for y in range(11, 30):
        px[y][13 if y % 2 else 14] = GREY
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
    px[1][23] = px[1][24] = DARK_GREEN
    return px


def ico(px):
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        row = bytearray()
        for x in range(0, SIZE, 2):
            hi = px[y][x] if px[y][x] is not None else 0
            lo = px[y][x + 1] if px[y][x + 1] is not None else 0
            row.append(hi << 4 | lo)
        rows.append(bytes(row))
    xor_bits = b"".join(rows)
    mask = bytearray()
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            bits = bits << 1 | (1 if px[y][x] is None else 0)
        mask += struct.pack(">I", bits)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor_bits) + len(mask), 0, 0, 16, 0)
    image = header + palette + xor_bits + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    return directory + image


def png(px, scale=8):
    raw = bytearray()
    for y in range(SIZE * scale):
        raw.append(0)
        for x in range(SIZE * scale):
            c = px[y // scale][x // scale]
            raw += bytes(PALETTE[c]) if c is not None else b"\xf0\xe0\xf0"
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", SIZE * scale, SIZE * scale, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")


if __name__ == "__main__":
    picture = draw()
    with open(sys.argv[1], "wb") as out:
        out.write(ico(picture))
    if len(sys.argv) > 2:
        with open(sys.argv[2], "wb") as out:
            out.write(png(picture))
