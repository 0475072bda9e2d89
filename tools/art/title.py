#!/usr/bin/env python3
"""Makes assets/title.png, the 176 x 220 title picture: the makers' mark
"QUARVEL" in glowing blue letters above the one-line caption "presents Tinselby", on a
black field. Drawn in floating point, then rounded to RGB565 with ordered
dithering so the glow's soft gradients stay smooth on a 16-bit display.
Letters: DejaVu Sans Bold and DejaVu Sans (DejaVu fonts licence)."""

import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

import artlib

W, H = 176, 220
SS = 4
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
BOOK = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf"


def text_mask(text, font_path, size, centre_x, baseline_y, spacing=0.0):
    """Anti-aliased coverage (0..1, W x H) of `text`, centred on centre_x."""
    font = ImageFont.truetype(font_path, size * SS)
    big = Image.new("L", (W * SS, H * SS), 0)
    d = ImageDraw.Draw(big)
    widths = [font.getlength(c) for c in text]
    total = sum(widths) + spacing * SS * (len(text) - 1)
    x = centre_x * SS - total / 2
    for c, w in zip(text, widths):
        d.text((x, baseline_y * SS), c, font=font, fill=255, anchor="ls")
        x += w + spacing * SS
    return np.array(big.resize((W, H), Image.BOX), dtype=np.float64) / 255.0


def blur(a, radius):
    img = Image.fromarray(np.clip(a * 255, 0, 255).astype(np.uint8))
    return np.array(img.filter(ImageFilter.GaussianBlur(radius)), dtype=np.float64) / 255.0


def build():
    rgb = np.zeros((H, W, 3))
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64)

    logo_base = 104
    logo = text_mask("QUARVEL", BOLD, 27, W / 2, logo_base, spacing=1.0)
    # Glow: a wide deep-blue haze and a tighter bright-blue bloom.
    haze = blur(logo, 9) * 1.6
    bloom = blur(logo, 3) * 1.3
    rgb += haze[..., None] * np.array([10, 40, 150])
    rgb += bloom[..., None] * np.array([30, 110, 255])
    # A faint horizontal light streak through the middle of the letters.
    streak = np.exp(-((yy - (logo_base - 10)) / 1.6) ** 2) * np.exp(-((xx - W / 2) / 70) ** 2)
    rgb += streak[..., None] * np.array([40, 110, 230]) * 0.9
    # The letters: ice white at the top to bright blue at the baseline.
    t = np.clip((yy - (logo_base - 20)) / 20, 0, 1)[..., None]
    fill = np.array([235, 248, 255]) * (1 - t) + np.array([70, 150, 255]) * t
    rgb = rgb * (1 - logo[..., None]) + fill * logo[..., None]

    # Thin rule and caption.
    rule = np.exp(-((yy - 116) / 0.5) ** 2) * np.clip(1 - np.abs(xx - W / 2) / 60, 0, 1) ** 1.5
    rgb += rule[..., None] * np.array([60, 120, 220])
    # One line: "presents" in the plain face, the card's name in italics.
    book = ImageFont.truetype(BOOK, 10 * SS)
    serif = ImageFont.truetype(SERIF, 13 * SS)
    gap = 4
    left = W / 2 - (book.getlength("presents") / SS + gap + serif.getlength("Tinselby") / SS) / 2
    caption = text_mask("presents", BOOK, 10, left + book.getlength("presents") / SS / 2, 136)
    name_x = left + book.getlength("presents") / SS + gap + serif.getlength("Tinselby") / SS / 2
    name = text_mask("Tinselby", SERIF, 13, name_x, 136)
    rgb = rgb * (1 - caption[..., None]) + np.array([130, 160, 210]) * caption[..., None]
    rgb += blur(name, 2.5)[..., None] * np.array([20, 60, 170])
    rgb = rgb * (1 - name[..., None]) + np.array([220, 234, 255]) * name[..., None]
    # The faintest edge of the haze would dither into lone dots on the black
    # field; it ends cleanly instead, ramping down to black.
    level = rgb.max(axis=2, keepdims=True)
    rgb = rgb * np.clip((level - 4.0) / 6.0, 0, 1)
    return artlib.quantise565(rgb)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/title.png"
    img = build()
    assert artlib.is_exact565(img)
    Image.fromarray(img, "RGB").save(out, optimize=True)


if __name__ == "__main__":
    main()
