#!/usr/bin/env python3
"""Makes assets/greeting-font-strip.bmp, the font strip of personal greetings.

It holds the card's 48 glyphs exactly as font-strip.bmp has them (the same
columns and pixels), then the glyphs greeting_glyphs.NEW lists, in that order.
The strip is taller than the card's: ROWS_ABOVE rows above the card's glyph
rows make room for the marks over capitals, ROWS_BELOW rows under them for
cedillas, ogoneks and the Cyrillic descenders. Drawn ROWS_ABOVE pixels higher,
a card glyph lands on the same screen pixels as from the card's strip.

The new glyphs are drawn the way font_strip.py draws the card's: DejaVu Sans
Condensed Bold (DejaVu Sans Bold, then DejaVu Sans, for the pictures it
lacks) at eight times the size, the same threshold and the same shading. A
letter with a base letter in the card's strip is stretched as that letter
is, so that É is as wide as E and their bodies match."""

import sys
import unicodedata

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import artlib
import font_strip
import greeting_glyphs as G

ROWS_ABOVE, ROWS_BELOW = 5, 4
CARD_ROWS = font_strip.ROWS                      # 24 glyph rows in the card's strip
ROWS = ROWS_ABOVE + CARD_ROWS + ROWS_BELOW       # glyph rows here
HEIGHT = 1 + ROWS
MARK_ROWS = ROWS_ABOVE + 1                       # glyph rows above the capitals' top
BASELINE_ROW = ROWS_ABOVE + font_strip.BASELINE  # first glyph row under the baseline
SS = font_strip.SS
FONTS = ["/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
         "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"]
SIZE = int(round(SS * 20 / 0.729))   # the card strip's size: capitals 20 rows tall


def load_card_strip(path):
    """The card's strip as palette indices (rows top-down) and its palette."""
    img = Image.open(path)
    assert img.mode == "P" and img.size == (font_strip.WIDTH, font_strip.HEIGHT)
    palette = img.getpalette()[:3 * len(font_strip.PALETTE)]
    assert [tuple(palette[i:i + 3]) for i in range(0, len(palette), 3)] == font_strip.PALETTE
    return np.array(img)


def has_glyph(font, ch):
    """Whether `font` has its own glyph for `ch` (not the missing-glyph box)."""
    try:
        mask, missing = font.getmask(ch), font.getmask("\U0010FFFD")
        return mask.getbbox() is not None and (mask.getbbox() != missing.getbbox() or bytes(mask) != bytes(missing))
    except Exception:
        return False


# Pictures whose DejaVu glyphs are thin outlines: drawn bolder, or by hand.
BOLDER = {"❄": SS // 4, "«": SS // 4, "»": SS // 4}


def draw_snowman(draw, ox, oy):
    """A snowman on the baseline at (ox, oy), as tall as a capital: two
    balls and a hat, in hi-res pixels."""
    def ball(cx, cy, r):
        draw.ellipse((cx - r, cy - r, cx + r, cy + r), fill=255)
    u = SS
    ball(ox + 8 * u, oy - 7.5 * u, 7.5 * u)
    ball(ox + 8 * u, oy - 17 * u, 4.5 * u)
    draw.rectangle((ox + 3.5 * u, oy - 21.5 * u, ox + 12.5 * u, oy - 20 * u), fill=255)
    draw.rectangle((ox + 5.5 * u, oy - 25 * u, ox + 10.5 * u, oy - 21.5 * u), fill=255)


def ink(font, ch):
    """The hi-res canvas with `ch` on the baseline, and where glyph row 0 is."""
    canvas = Image.new("L", (SS * 70, SS * 70), 0)
    draw = ImageDraw.Draw(canvas)
    ox, oy = SS * 10, SS * (font_strip.BASELINE + ROWS_ABOVE + 20)
    if ch == "☃":
        draw_snowman(draw, ox, oy)
    else:
        draw.text((ox, oy), ch, font=font, fill=255, anchor="ls", stroke_width=BOLDER.get(ch, 0), stroke_fill=255)
    return np.array(canvas), oy - (font_strip.BASELINE + ROWS_ABOVE) * SS


def columns(a):
    cols = np.where(a.max(0) > 0)[0]
    return cols[0], cols[-1] + 1


def base_letter(ch):
    d = unicodedata.normalize("NFD", ch)[0]
    return d if d in G.CARD[:26] else None


def stretch_of(fonts, ch):
    """Output pixels per hi-res pixel: as the base letter's run has it."""
    base = base_letter(ch) or {"Ð": "D", "Ø": "O", "Ł": "L", "Ħ": "H", "Þ": "P", "Œ": "O", "Æ": "A",
                               "ẞ": "B"}.get(ch)
    if base is None:
        return 1.0 / SS
    a, _ = ink(fonts[0], base)
    left, right = columns(a)
    return font_strip.RUNS[G.CARD.index(base)][1] / (right - left)


def glyph(fonts, ch):
    """Palette indices of the new glyph `ch`, ROWS tall."""
    font = next(f for f in fonts if has_glyph(f, ch))
    a, top = ink(font, ch)
    left, right = columns(a)
    rows = np.where(a.max(1) > 0)[0]
    crop_top, crop_bottom = top, top + ROWS * SS
    assert rows[0] >= crop_top and rows[-1] < crop_bottom, ch + " leaves the strip's rows"
    width = max(3, int(round((right - left) * stretch_of(fonts, ch))))
    region = Image.fromarray(a).crop((left, crop_top, right, crop_bottom))
    cov = np.array(region.resize((width, ROWS), Image.BOX), dtype=np.float64) / 255.0
    # Marks above the capitals are thin strokes: they keep more of their
    # edge pixels, as font_strip.py keeps the slash's.
    threshold = np.full((ROWS, 1), 0.5)
    threshold[:MARK_ROWS] = 0.25
    threshold[BASELINE_ROW:] = 0.4
    shape = cov >= threshold
    # ... and are drawn a pixel bolder, so that they read at the card's size.
    marks = shape[:MARK_ROWS]
    marks[:, 1:] |= marks[:, :-1] & (cov[:MARK_ROWS, 1:] > 0.05)
    for x in range(width):
        if not shape[:, x].any() and cov[:, x].max() > 0.1:
            shape[int(np.argmax(cov[:, x])), x] = True
    # The card's shading, its gradient moved down with the capitals.
    font_strip.CAP_TOP, font_strip.BASELINE = 1 + ROWS_ABOVE, 21 + ROWS_ABOVE
    try:
        out = font_strip.shade(shape)
    finally:
        font_strip.CAP_TOP, font_strip.BASELINE = 1, 21
    # DejaVu leaves two rows between a capital and its mark; one reads better
    # at this size.
    if not shape[MARK_ROWS - 1].any() and not shape[MARK_ROWS - 2].any():
        shape[1:MARK_ROWS] = shape[:MARK_ROWS - 1].copy()
        shape[0] = False
        out[1:MARK_ROWS] = out[:MARK_ROWS - 1].copy()
        out[0] = font_strip.KEY
    # A mark is lit as a whole: light, with the dark edge only under strokes
    # two pixels thick, so that a one-pixel accent does not turn dark grey.
    for y in range(MARK_ROWS):
        for x in range(width):
            if shape[y, x]:
                below = y + 1 < ROWS and shape[y + 1, x]
                above = y > 0 and shape[y - 1, x]
                out[y, x] = font_strip.grey_index(160 if above and not below else 248)
    return out


def build(card_strip_path):
    card = load_card_strip(card_strip_path)
    fonts = [ImageFont.truetype(f, size=SIZE) for f in FONTS]
    pieces = [glyph(fonts, ch) for ch in G.NEW]
    width = font_strip.WIDTH + sum(p.shape[1] + 1 for p in pieces)
    img = np.full((HEIGHT, width), font_strip.KEY, dtype=np.uint8)
    img[0, :font_strip.WIDTH] = card[0]
    img[1 + ROWS_ABOVE:1 + ROWS_ABOVE + CARD_ROWS, :font_strip.WIDTH] = card[1:]
    x = font_strip.WIDTH  # the card strip's last column is its COLOUR_KEY separator
    for p in pieces:
        w = p.shape[1]
        img[0, x:x + w] = font_strip.WHITE
        img[1:, x:x + w] = p
        x += w + 1
    return img


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "../../assets/greeting-font-strip.bmp"
    card = sys.argv[2] if len(sys.argv) > 2 else "../../assets/font-strip.bmp"
    img = build(card)
    artlib.write_bmp8(out, img, font_strip.PALETTE)
    if len(sys.argv) > 3:  # a preview at 4x, in rows of about 800 pixels
        rgb = np.array(font_strip.PALETTE, dtype=np.uint8)[img]
        step = 800
        bands = [rgb[:, i:i + step] for i in range(0, rgb.shape[1], step)]
        bands = [np.pad(b, ((0, 4), (0, step - b.shape[1]), (0, 0))) for b in bands]
        sheet = np.concatenate(bands, axis=0)
        Image.fromarray(sheet).resize((sheet.shape[1] * 4, sheet.shape[0] * 4), Image.NEAREST).save(sys.argv[3])


if __name__ == "__main__":
    main()
