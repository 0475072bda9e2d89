#!/usr/bin/env python3
"""Makes the program's icons: assets/icon-16.png, icon-32.png, icon-48.png,
icon-128.png and icon-256.png, a six-armed snowflake in ice white and blue on a rounded night-blue tile.
Each size is drawn on its own at 16 times the size and box-filtered down, with
strokes and branches scaled to stay crisp at that size."""

import math
import sys

import numpy as np
from PIL import Image, ImageDraw

SS = 16


def tile(size):
    """Rounded square, deep blue at the top fading to night blue."""
    n = size * SS
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    grad = np.zeros((n, n, 4), dtype=np.uint8)
    t = np.linspace(0, 1, n)[:, None]
    grad[..., 0] = (20 + 10 * (1 - t)).astype(np.uint8)
    grad[..., 1] = (42 + 40 * (1 - t)).astype(np.uint8)
    grad[..., 2] = (92 + 70 * (1 - t)).astype(np.uint8)
    grad[..., 3] = 255
    mask = Image.new("L", (n, n), 0)
    r = n * (0.22 if size > 16 else 0.18)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, n - 1, n - 1), radius=r, fill=255)
    img.paste(Image.fromarray(grad, "RGBA"), (0, 0), mask)
    return img


def flake(draw, n, size, colour, grow):
    c = n / 2
    arm = n * (0.44 if size <= 16 else 0.42)
    width = n * {16: 0.066, 32: 0.075}.get(size, 0.062) + grow
    branch = [(0.45, 0.30), (0.72, 0.22)] if size > 16 else [(0.62, 0.36)]

    def line(p, q, w):
        draw.line([p, q], fill=colour, width=int(round(w)))
        for x, y in (p, q):  # round caps
            draw.ellipse((x - w / 2, y - w / 2, x + w / 2, y + w / 2), fill=colour)

    for k in range(6):
        a = math.radians(90 + 60 * k)
        dx, dy = math.cos(a), -math.sin(a)
        tip = (c + dx * arm, c + dy * arm)
        line((c, c), tip, width)
        for at, length in branch:
            bx, by = c + dx * arm * at, c + dy * arm * at
            for side in (-1, 1):
                b = a + side * math.radians(50)
                line((bx, by), (bx + math.cos(b) * arm * length, by - math.sin(b) * arm * length), width * 0.85)
    # A small hexagonal heart.
    hexagon = [(c + math.cos(math.radians(30 + 60 * k)) * arm * 0.16,
                c - math.sin(math.radians(30 + 60 * k)) * arm * 0.16) for k in range(6)]
    if size > 16:
        draw.polygon(hexagon, fill=colour)


def icon(size):
    n = size * SS
    img = tile(size)
    # A soft dark halo under the flake, then the flake itself.
    halo = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    flake(ImageDraw.Draw(halo), n, size, (8, 16, 40, 150), grow=n * 0.05)
    img = Image.alpha_composite(img, halo)
    top = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    flake(ImageDraw.Draw(top), n, size, (236, 246, 255, 255), grow=0)
    # Ice-blue towards the tips: colour the flake by distance from the centre.
    arr = np.array(top).astype(np.float64)
    yy, xx = np.mgrid[0:n, 0:n]
    d = np.hypot(xx - n / 2, yy - n / 2) / (n * 0.42)
    tint = np.clip(d, 0, 1)[..., None]
    ice = np.array([150, 205, 250], dtype=np.float64)
    arr[..., :3] = arr[..., :3] * (1 - 0.55 * tint) + ice * 0.55 * tint
    img = Image.alpha_composite(img, Image.fromarray(arr.astype(np.uint8), "RGBA"))
    small = img.resize((size, size), Image.BOX)
    if size <= 16:
        small = crisp(img, tile(size).resize((size, size), Image.BOX), size)
    return small


def crisp(big, small, size):
    """At 16 pixels a filtered drawing turns to mush, so the flake is set
    pixel by pixel instead: each arm and branch is walked in small steps from
    the middle of pixel (7, 7), the pixels it passes are set, and the result
    is mirrored both ways about that pixel, so the arms stay one pixel wide and
    the flake symmetric (it sits half a pixel up and left of the tile's
    centre). Pixels next to the flake
    darken the tile a little, which keeps the arms apart."""
    c = size // 2 - 0.5
    on = np.zeros((size, size), dtype=bool)

    def walk(x0, y0, angle, length):
        for k in range(int(length * 8) + 1):
            t = k / 8
            x, y = x0 + math.cos(angle) * t, y0 - math.sin(angle) * t
            if 0 <= x < size and 0 <= y < size:
                on[int(y), int(x)] = True

    for k in range(6):
        a = math.radians(90 + 60 * k)
        walk(c, c, a, 6.4)
        bx, by = c + math.cos(a) * 3.9, c - math.sin(a) * 3.9
        for side in (-1, 1):
            walk(bx, by, a + side * math.radians(50), 2.1)
    m = size - 1  # mirror about pixel 7: column x pairs with 14 - x
    on[:, :m] |= on[:, m - 1::-1]
    on[:m, :] |= on[m - 1::-1, :]
    near = np.zeros_like(on)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            near |= np.roll(np.roll(on, dy, 0), dx, 1)
    out = np.array(small).astype(np.float64)
    out[..., :3] = np.where(near[..., None] & ~on[..., None], out[..., :3] * 0.7, out[..., :3])
    yy, xx = np.mgrid[0:size, 0:size]
    d = np.clip(np.hypot(xx + 0.5 - c, yy + 0.5 - c) / 6.4, 0, 1)[..., None]
    ice = np.array([240, 248, 255]) * (1 - 0.6 * d) + np.array([140, 200, 250]) * 0.6 * d
    out[..., :3] = np.where(on[..., None], ice, out[..., :3])
    base = np.array(tile(size).resize((size, size), Image.BOX)).astype(np.float64)
    out[..., 3] = base[..., 3]
    return Image.fromarray(out.astype(np.uint8), "RGBA")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "assets"
    for size in (16, 32, 48, 128, 192, 256, 512):
        icon(size).save(f"{folder}/icon-{size}.png", optimize=True)


if __name__ == "__main__":
    main()
