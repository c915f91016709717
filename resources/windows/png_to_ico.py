#!/usr/bin/env python3
"""Wraps a PNG of at most 256x256 pixels into a Windows icon file (.ico).

Windows Vista and later read PNG-compressed icon images, so the PNG goes in
unchanged. Usage: png_to_ico.py <in.png> <out.ico>
"""
import struct
import sys


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        png = f.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        print(f"{sys.argv[1]}: not a PNG file", file=sys.stderr)
        return 1
    width, height = struct.unpack(">II", png[16:24])
    if not (0 < width <= 256 and 0 < height <= 256):
        print(f"{sys.argv[1]}: {width}x{height} is larger than an icon (256x256)", file=sys.stderr)
        return 1
    # ICONDIR, one ICONDIRENTRY (256 is written as 0), then the image.
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
    with open(sys.argv[2], "wb") as f:
        f.write(header + entry + png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
