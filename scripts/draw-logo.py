#!/usr/bin/env python3
"""Draws the launcher's logo and icon as PNG files (standard library only).

The logo is a gold ring on a deep red disc with a stylised "V" and a small
star above it. Shapes are described by signed distances, which gives smooth
anti-aliased edges without a drawing library.

Usage: scripts/draw-logo.py OUTPUT_DIR
       scripts/draw-logo.py --hicolor ICON_THEME_DIR
The second form draws the desktop icon at the sizes of the hicolor icon theme,
as ICON_THEME_DIR/<n>x<n>/apps/org.veyra_online.Launcher.png (the files under
resources/linux/icons/hicolor that the Linux package installs).
"""
import os
import math
import struct
import sys
import zlib

GOLD = (222, 178, 84)
RED = (122, 20, 28)
DARK = (60, 8, 14)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def star_dist(px, py, cx, cy, r):
    # Distance to a five-pointed star made of five thin segments.
    pts = [(cx + r * math.sin(2 * math.pi * k / 5), cy - r * math.cos(2 * math.pi * k / 5)) for k in range(5)]
    order = [0, 2, 4, 1, 3, 0]
    return min(seg_dist(px, py, *pts[order[i]], *pts[order[i + 1]]) for i in range(5))


def coverage(d):
    # d < 0 inside; one pixel wide soft edge.
    return max(0.0, min(1.0, 0.5 - d))


def blend(dst, src, a):
    return tuple(d + (s - d) * a for d, s in zip(dst, src))


def draw(size):
    s = size / 500.0
    c = size / 2.0
    rows = []
    for y in range(size):
        row = bytearray([0])  # filter type 0
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            r = math.hypot(px - c, py - c)
            # Disc with a radial shade.
            disc = coverage(r - 240 * s)
            shade = min(1.0, r / (240 * s))
            colour = blend(RED, DARK, shade * 0.8)
            alpha = disc
            # Gold rings.
            ring = max(coverage(abs(r - 222 * s) - 9 * s), coverage(abs(r - 196 * s) - 3 * s))
            colour = blend(colour, GOLD, ring)
            # The "V": two strokes meeting at the bottom.
            v = min(seg_dist(px, py, 160 * s, 150 * s, 250 * s, 380 * s),
                    seg_dist(px, py, 340 * s, 150 * s, 250 * s, 380 * s))
            colour = blend(colour, GOLD, coverage(v - 22 * s))
            # Serifs on the arms of the V.
            serif = min(seg_dist(px, py, 120 * s, 150 * s, 200 * s, 150 * s),
                        seg_dist(px, py, 300 * s, 150 * s, 380 * s, 150 * s))
            colour = blend(colour, GOLD, coverage(serif - 8 * s))
            # Star above.
            colour = blend(colour, GOLD, coverage(star_dist(px, py, 250 * s, 95 * s, 30 * s) - 4 * s))
            row += bytes(int(round(v_)) for v_ in colour) + bytes([int(round(alpha * 255))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


APP_ID = "org.veyra_online.Launcher"
HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--hicolor":
        for size in HICOLOR_SIZES:
            folder = os.path.join(sys.argv[2], f"{size}x{size}", "apps")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, APP_ID + ".png"), "wb") as f:
                f.write(png(size, draw(size)))
        return
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    for name, size in (("logo.png", 500), ("icon.png", 256)):
        with open(f"{out}/{name}", "wb") as f:
            f.write(png(size, draw(size)))


if __name__ == "__main__":
    main()
