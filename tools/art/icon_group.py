#!/usr/bin/env python3
"""Writes assets/icon-group.bin, the program's icon group (resource
GROUP_ICON 101): a GRPICONDIR listing the two PNG icon images, ICON 1
(icon-16.png) and ICON 2 (icon-32.png), each with its size and byte count.

GRPICONDIR: reserved 0, type 1 (icon), count (three 16-bit words), then per
image a 14-byte GRPICONDIRENTRY: width, height, colour count 0, reserved 0
(bytes), planes 1, bits per pixel 32 (16-bit words), the image's size in
bytes (32-bit) and its ICON resource number (16-bit). All little-endian."""

import os
import struct
import sys

from PIL import Image

IMAGES = [(1, "icon-16.png"), (2, "icon-32.png")]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "assets"
    data = struct.pack("<HHH", 0, 1, len(IMAGES))
    for number, name in IMAGES:
        path = os.path.join(folder, name)
        w, h = Image.open(path).size
        data += struct.pack("<BBBBHHIH", w % 256, h % 256, 0, 0, 1, 32, os.path.getsize(path), number)
    with open(os.path.join(folder, "icon-group.bin"), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
