#!/usr/bin/env python3
"""Draws vorpcheck's icon: a zipped folder with a green check mark.

Writes vorpcheck/resources/vorpcheck.ico (or the path given) with two
images, 32 x 32 and 16 x 16, 16 colours each (4-bit DIBs with an AND mask).
The images are pixel art, kept here as text so that a change is easy to see.
"""
import struct
import sys
from pathlib import Path

# The 16-colour system palette, in its usual order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
# Pixel letters: '.' is transparent.
COLOURS = {"K": 0, "g": 2, "y": 3, "l": 7, "d": 8, "G": 10, "Y": 11, "W": 15}

ICON_32 = """
................................
................................
................................
..KKKKKKKKKK....................
.KYYYYYYYYYYK...................
.KYWWWWWWWWYYKKKKKKKKKKKKKKK....
.KYYYYYYYYYYYYYYYYYYYYYYYYYYK...
.KYYYYYYYYYYKKKKKKYYYYYYYYYYyK..
.KYYYYYYYYYYKllllKYYYYYYYYYYyK..
.KYYYYYYYYYYKlddlKYYYYYYYYYYyK..
.KYYYYYYYYYYKllllKYYYYYYYYYYyK..
.KYYYYYYYYYYYKllKYYYYYYYYYYYyK..
.KYYYYYYYYYYYdlldYYYYYYYYYYYyK..
.KYYYYYYYYYYYldlYYYYYYYYYYYYyK..
.KYYYYYYYYYYYdlldYYYYYYYYYYYyK..
.KYYYYYYYYYYYldlYYYYYYYYYYYYyKgg
.KYYYYYYYYYYYdlldYYYYYYYYYYYygGG
.KYYYYYYYYYYYldlYYYYYYYYYYYYgGGg
.KYYYYYYYYYYYdlldYYYYYYYYYYgGGg.
.KYYYYYYYYYYYldlYYYYYYYYYYgGGg..
.KYYYYYgYYYYYdlldYYYYYYYYgGGg...
.KYYYYgGgYYYYldlYYYYYYYYgGGg....
.KYYYgGGGgYYYdlldYYYYYYgGGg.....
.KYYYgGGGGgYYldlYYYYYYgGGg......
.KYYYYgGGGGgYdlldYYYYgGGg.......
.KyyyyygGGGGgldlyyyygGGg........
.KKKKKKKgGGGGgKKKKKgGGg.........
.........gGGGGggggGGGg..........
..........gGGGGGGGGGg...........
...........gGGGGGGGg............
............gGGGGGg.............
.............ggggg..............
"""

ICON_16 = """
................
.KKKKK..........
KYWWWYKKKKKKK...
KYYYYYYYYYYYYK..
KYYYYKlKYYYYyK..
KYYYYYdYYYYYyK..
KYYYYYlYYYYYyKgg
KYYYYYdYYYYYygGg
KYYYYYlYYYYYgGg.
KYYgYYdYYYYgGg..
KYgGgYlYYYgGg...
KygGGgdyygGg....
KKKgGGgKgGg.....
....gGGgGg......
.....gGGg.......
......gg........
"""


def parse(art, size):
    rows = [row for row in art.strip("\n").splitlines()]
    assert len(rows) == size and all(len(r) == size for r in rows), "art is not %dx%d" % (size, size)
    return rows


def image(rows):
    """A 4-bit DIB with its AND mask, bottom row first, as icon resources are."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor_stride = ((size * 4 + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        indices = [COLOURS.get(c, 0) for c in row]
        line = bytearray((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))
        xor += line + bytes(xor_stride - len(line))
        bits = bytearray(and_stride)
        for x, c in enumerate(row):
            if c == ".":
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + palette + bytes(xor) + bytes(mask)


def icon_file(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        directory += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset + len(body))
        body += data
    return directory + body


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else \
        Path(__file__).resolve().parent.parent / "vorpcheck" / "resources" / "vorpcheck.ico"
    images = [(32, image(parse(ICON_32, 32))), (16, image(parse(ICON_16, 16)))]
    out.write_bytes(icon_file(images))


if __name__ == "__main__":
    main()
