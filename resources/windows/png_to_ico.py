#!/usr/bin/env python3
"""Wraps PNG images of at most 256x256 pixels into one Windows icon file (.ico).

Windows Vista and later read PNG-compressed icon images, so each PNG goes in
unchanged; Explorer and the taskbar pick the image of the size they draw
(16, 24, 32, 48 and 256 pixels). Images are stored smallest first.
Usage: png_to_ico.py <out.ico> <in.png>...
"""
import struct
import sys


def read_png(path):
    with open(path, "rb") as f:
        png = f.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        raise ValueError(f"{path}: not a PNG file")
    width, height = struct.unpack(">II", png[16:24])
    if not (0 < width <= 256 and 0 < height <= 256):
        raise ValueError(f"{path}: {width}x{height} is larger than an icon (256x256)")
    return width, height, png


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        images = sorted(read_png(path) for path in sys.argv[2:])
    except (OSError, ValueError) as e:
        print(e, file=sys.stderr)
        return 1
    sizes = [(w, h) for w, h, _ in images]
    if len(set(sizes)) != len(sizes):
        print(f"two images of the same size: {sizes}", file=sys.stderr)
        return 1
    # ICONDIR, one ICONDIRENTRY per image (256 is written as 0), then the images.
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for width, height, png in images:
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    with open(sys.argv[1], "wb") as f:
        f.write(header + entries + b"".join(png for _, _, png in images))
    return 0


if __name__ == "__main__":
    sys.exit(main())
