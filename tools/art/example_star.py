#!/usr/bin/env python3
"""Makes examples/star.png, the sprite of the engine's animated example: a
five-pointed golden star, 20 x 20, with soft edges in its alpha channel
(drawn at 16 times the size and box-filtered down) and a white glint.
    python3 tools/art/example_star.py examples/star.png"""

import math
import sys

from PIL import Image, ImageDraw

SIZE = 20
SS = 16


def star_points(cx, cy, outer, inner):
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        a = -math.pi / 2 + i * math.pi / 5
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return points


def main(path):
    n = SIZE * SS
    img = Image.new("RGBA", (n, n), (255, 200, 40, 0))
    draw = ImageDraw.Draw(img)
    c = n / 2
    draw.polygon(star_points(c, c + n * 0.04, n * 0.48, n * 0.2), fill=(255, 196, 40, 255))
    draw.polygon(star_points(c, c + n * 0.04, n * 0.3, n * 0.12), fill=(255, 236, 120, 255))
    draw.ellipse((c - n * 0.07, c - n * 0.12, c + n * 0.03, c - n * 0.02), fill=(255, 255, 255, 255))
    small = img.resize((SIZE, SIZE), Image.BOX)
    small.save(path, optimize=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples/star.png")
