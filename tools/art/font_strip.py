#!/usr/bin/env python3
"""Makes assets/font-strip.bmp, the card's 706 x 25 8-bit font strip.

Row 0 marks each glyph with a white run (the runs below, separated by single
COLOUR_KEY pixels, COLOUR_KEY in the last column). Rows 1..24 hold the glyphs:
DejaVu Sans Condensed Bold (DejaVu fonts licence, see assets/README.md),
rasterised with FreeType at eight times the size, each glyph stretched to fill
exactly its run's width, then shaded in greys: a top-to-bottom gradient with a
light upper-left and a dark lower-right edge, on COLOUR_KEY."""

import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import artlib

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"

# The strip's characters in order (0x92 drawn as U+2019) and each glyph's
# marker run: start column and width.
CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"&()-\u2019:,./?"
RUNS = [(0, 19), (20, 16), (37, 17), (55, 16), (72, 14), (87, 13), (101, 18), (120, 16), (137, 5),
        (143, 14), (158, 18), (177, 13), (191, 19), (211, 16), (228, 18), (247, 14), (262, 19),
        (282, 17), (300, 16), (317, 15), (333, 16), (350, 19), (370, 25), (396, 19), (416, 19),
        (436, 15), (452, 14), (467, 10), (478, 14), (493, 14), (508, 15), (524, 14), (539, 14),
        (554, 14), (569, 14), (584, 14), (599, 5), (605, 11), (617, 19), (637, 7), (645, 7),
        (653, 6), (660, 5), (666, 5), (672, 5), (678, 5), (684, 7), (692, 13)]
WIDTH, HEIGHT = 706, 25
ROWS = 24                 # glyph rows 1..24
CAP_TOP, BASELINE = 1, 21  # capitals fill glyph rows 1..20
SS = 8                    # supersampling factor

KEY, WHITE = 0, 1
# Palette: key, white, then greys (multiples of 8, so RGB565 keeps them neutral).
GREYS = list(range(40, 256, 8)) + [255]
PALETTE = [artlib.COLOUR_KEY_RGB, (255, 255, 255)] + [(g, g, g) for g in GREYS]


def grey_index(v):
    v = max(40, min(255, v))
    best = min(range(len(GREYS)), key=lambda i: abs(GREYS[i] - v))
    return 2 + best


def glyph_coverage(font, ch, width):
    """Coverage (0..1) of `ch` in a width x ROWS box, baseline at BASELINE."""
    canvas = Image.new("L", (SS * 60, SS * 40), 0)
    draw = ImageDraw.Draw(canvas)
    ox, oy = SS * 10, SS * (BASELINE + 6)
    draw.text((ox, oy), ch, font=font, fill=255, anchor="ls")  # left, baseline
    a = np.array(canvas)
    cols = np.where(a.max(0) > 0)[0]
    rows = np.where(a.max(1) > 0)[0]
    top = oy - (BASELINE - 0) * SS  # hi-res y of glyph row 0
    ink_top, ink_bottom = rows[0], rows[-1] + 1
    crop_top, crop_bottom = top, top + ROWS * SS
    # Glyphs that would leave the 24 rows (the parentheses) are squeezed into them.
    if ink_top < crop_top or ink_bottom > crop_bottom:
        crop_top, crop_bottom = min(ink_top, crop_top), max(ink_bottom, crop_bottom)
    region = canvas.crop((cols[0], crop_top, cols[-1] + 1, crop_bottom))
    small = region.resize((width, ROWS), Image.BOX)
    return np.array(small, dtype=np.float64) / 255.0


def shade(shape):
    """Greys for a boolean glyph shape: a vertical gradient, lit from the
    upper left (light edge) with a dark lower-right edge for contrast."""
    h, w = shape.shape
    out = np.full((h, w), KEY, dtype=np.uint8)
    pad = np.pad(shape, 1)
    for y in range(h):
        for x in range(w):
            if not shape[y, x]:
                continue
            t = (y - CAP_TOP) / (BASELINE - CAP_TOP)
            v = 248 - 104 * min(max(t, 0.0), 1.2)
            up, left = pad[y, x + 1], pad[y + 1, x]
            down, right = pad[y + 2, x + 1], pad[y + 1, x + 2]
            if not down or not right:
                v = 88 if not down else 112
            elif not up or not left:
                v = 255
            out[y, x] = grey_index(int(round(v)))
    return out


def build():
    font = ImageFont.truetype(FONT, size=int(round(SS * 20 / 0.729)))
    img = np.full((HEIGHT, WIDTH), KEY, dtype=np.uint8)
    for ch, (start, width) in zip(CHARACTERS, RUNS):
        img[0, start:start + width] = WHITE
        cov = glyph_coverage(font, ch, width)
        # Thin strokes (slash, parentheses) keep more of their edge pixels.
        shape = cov >= (0.35 if ch in "/()" else 0.5)
        # Every column keeps some ink, so the glyph fills its width.
        for x in range(width):
            if not shape[:, x].any():
                shape[int(np.argmax(cov[:, x])), x] = True
        img[1:, start:start + width] = shade(shape)
    return img


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/font-strip.bmp"
    assert len(CHARACTERS) == 48 and len(RUNS) == 48
    assert sum(w for _, w in RUNS) == 658
    img = build()
    artlib.write_bmp8(out, img, PALETTE)
    if len(sys.argv) > 2:  # a magnified preview for looking at
        rgb = np.array(PALETTE, dtype=np.uint8)[img]
        Image.fromarray(rgb).resize((WIDTH * 3, HEIGHT * 3), Image.NEAREST).save(sys.argv[2])


if __name__ == "__main__":
    main()
