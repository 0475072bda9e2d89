#!/usr/bin/env python3
"""Makes assets/snow-mask.bmp and assets/snow-colour.bmp, the 25 x 11 8-bit
sprite sheets of the snowflakes.

Three cells: 0 is 5 x 5 at (2, 3), 1 is 5 x 5 at (8, 3), 2 is 9 x 9 at (14, 1).
The colour sheet holds a soft round glow in each cell, its centre pixel the
cell's colour and fading to near black at the rim; black elsewhere. The mask
sheet is black except for the white cores: one white pixel at the centre of
cells 0 and 1, and a 3 x 3 dot at the centre of cell 2 (white middle, grey 224
edges, grey 112 corners)."""

import math
import sys

import numpy as np
from PIL import Image

import artlib

W, H = 25, 11
CELLS = [  # x, y, size, centre colour
    (2, 3, 5, (147, 193, 214)),
    (8, 3, 5, (174, 199, 211)),
    (14, 1, 9, (54, 125, 139)),
]


def glow_falloff(d, radius):
    """1 at the centre, falling smoothly to 0 at `radius` (a raised cosine,
    squared for a soft, bright core)."""
    if d >= radius:
        return 0.0
    return (0.5 + 0.5 * math.cos(math.pi * d / radius)) ** 1.5


def colour_sheet():
    rgb = [[(0, 0, 0)] * W for _ in range(H)]
    for cx0, cy0, size, centre in CELLS:
        c = size // 2
        radius = c + 0.9  # the edge midpoints keep a faint glow, the corners go black
        for j in range(size):
            for i in range(size):
                f = glow_falloff(math.hypot(i - c, j - c), radius)
                rgb[cy0 + j][cx0 + i] = tuple(int(round(v * f)) for v in centre)
    palette = [(0, 0, 0)]
    index = np.zeros((H, W), dtype=np.uint8)
    for y in range(H):
        for x in range(W):
            if rgb[y][x] not in palette:
                palette.append(rgb[y][x])
            index[y, x] = palette.index(rgb[y][x])
    assert len(palette) <= 256
    return index, palette


def mask_sheet():
    palette = [(0, 0, 0), (255, 255, 255), (224, 224, 224), (112, 112, 112)]
    index = np.zeros((H, W), dtype=np.uint8)
    index[5, 4] = 1
    index[5, 10] = 1
    for j in range(3):
        for i in range(3):
            edge = (i == 1) != (j == 1)
            index[4 + j, 17 + i] = 1 if (i, j) == (1, 1) else (2 if edge else 3)
    return index, palette


def main():
    mask_path = sys.argv[1] if len(sys.argv) > 1 else "assets/snow-mask.bmp"
    colour_path = sys.argv[2] if len(sys.argv) > 2 else "assets/snow-colour.bmp"
    mi, mp = mask_sheet()
    ci, cp = colour_sheet()
    artlib.write_bmp8(mask_path, mi, mp)
    artlib.write_bmp8(colour_path, ci, cp)
    if len(sys.argv) > 3:  # a magnified preview: colour sheet above the mask sheet
        both = np.vstack([np.array(cp, dtype=np.uint8)[ci], np.full((1, W, 3), 60, np.uint8),
                          np.array(mp, dtype=np.uint8)[mi]])
        Image.fromarray(both).resize((W * 24, (2 * H + 1) * 24), Image.NEAREST).save(sys.argv[3])


if __name__ == "__main__":
    main()
