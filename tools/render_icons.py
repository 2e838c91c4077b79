#!/usr/bin/env python3
"""Renders the logo into the committed icon images.

    tools/render_icons.py            # writes icons/*.png and icons/icon.ico

Needs rsvg-convert (librsvg2-bin) and ImageMagick. The build does not run
this; it only decodes the committed icons/icon.ico. Every PNG is written here
(8-bit RGBA, not interlaced, chunks IHDR, IDAT and IEND only) so no encoder
metadata ends up in the files.
"""
import os
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ICONS = os.path.join(ROOT, "icons")
LOGO = os.path.join(ICONS, "logo.svg")
# Small sizes have their own drawings, fitted to the pixel grid so they stay crisp.
SMALL_LOGOS = {16: "logo-16.svg", 24: "logo-24.svg", 32: "logo-32.svg"}

# The images of icon.ico, in directory order.
ICO_SIZES = [32, 16, 24, 48, 64, 256]
# The packaging images beside it: the three the context lists, and one for
# every other size the logo is drawn for (the desktop's icon theme takes each
# size from its own folder).
PNG_FILES = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256,
             "16x16.png": 16, "24x24.png": 24, "48x48.png": 48, "64x64.png": 64, "256x256.png": 256}


def source_for(size):
    return os.path.join(ICONS, SMALL_LOGOS[size]) if size in SMALL_LOGOS else LOGO


def render_rgba(size):
    """Straight-alpha RGBA bytes of the logo at size x size pixels."""
    png = subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), source_for(size)],
                         check=True, capture_output=True).stdout
    rgba = subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=png,
                          check=True, capture_output=True).stdout
    assert len(rgba) == size * size * 4, (size, len(rgba))
    # Fully transparent pixels carry no colour.
    out = bytearray(rgba)
    for i in range(0, len(out), 4):
        if out[i + 3] == 0:
            out[i:i + 3] = b"\0\0\0"
    return bytes(out)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def encode_png(size, rgba):
    stride = size * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def encode_ico(images):
    """An .ico whose entries are PNG images, in the given order."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, png in images:
        side = 0 if size == 256 else size  # 0 means 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


def main():
    rendered = {size: encode_png(size, render_rgba(size)) for size in sorted(set(ICO_SIZES) | set(PNG_FILES.values()))}
    for name, size in PNG_FILES.items():
        with open(os.path.join(ICONS, name), "wb") as f:
            f.write(rendered[size])
    with open(os.path.join(ICONS, "icon.ico"), "wb") as f:
        f.write(encode_ico([(size, rendered[size]) for size in ICO_SIZES]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
