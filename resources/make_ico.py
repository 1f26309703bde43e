#!/usr/bin/python3
"""Packs the hicolor PNGs (icons/brindlecap-SIZE.png, from make_hicolor_icons.sh) into
brindlecap.ico beside this script: the Windows executables' icon, and the installer's.

Each size is stored as the PNG itself, which Windows reads in an icon since Vista. Only the
standard library is used, and the same PNGs give the same file:
    /usr/bin/python3 resources/make_ico.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
# What Explorer, the Start menu, the taskbar and the title bar ask for.
SIZES = (16, 24, 32, 48, 64, 128, 256)


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG")
    return struct.unpack(">II", data[16:24])


def main():
    images = []
    for size in SIZES:
        with open(os.path.join(HERE, "icons", "brindlecap-%d.png" % size), "rb") as f:
            data = f.read()
        if png_size(data) != (size, size):
            raise ValueError("icons/brindlecap-%d.png is not %d pixels square" % (size, size))
        images.append((size, data))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        # A width or height of 256 is written as 0; 32 bits a pixel, one plane.
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(os.path.join(HERE, "brindlecap.ico"), "wb") as f:
        f.write(out)
    print("brindlecap.ico: %s pixels, %d bytes" % (", ".join(map(str, SIZES)), len(out)))


if __name__ == "__main__":
    main()
