#!/usr/bin/env python3
"""Makes assets/background.png, the 176 x 220 winter night behind the card:
a deep blue sky with stars and a low moon, snowy hills and a line of far
firs, tall dark firs at both sides, a log cabin with a lit window in the snow,
and soft drifts across the lower third. The band where the greeting scrolls
(y 144..200) is kept to broad, gentle shading so that text reads over it.

Shapes are drawn at four times the size and box-filtered (anti-aliased
edges); the picture is rounded to RGB565 with ordered dithering at the end."""

import math
import random
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

import artlib

W, H = 176, 220
SS = 4
rng = random.Random(1987)

yy, xx = np.mgrid[0:H, 0:W].astype(np.float64)


def cover(draw_fn):
    """Coverage 0..1 of what draw_fn(draw, s) paints (s = the scale factor)."""
    big = Image.new("L", (W * SS, H * SS), 0)
    draw_fn(ImageDraw.Draw(big), SS)
    return np.array(big.resize((W, H), Image.BOX), dtype=np.float64) / 255.0


def blur(a, radius):
    img = Image.fromarray(np.clip(a * 255, 0, 255).astype(np.uint8))
    return np.array(img.filter(ImageFilter.GaussianBlur(radius)), dtype=np.float64) / 255.0


def paint(rgb, mask, colour):
    m = mask[..., None]
    c = colour if isinstance(colour, np.ndarray) else np.array(colour, dtype=np.float64)
    return rgb * (1 - m) + c * m


def lerp(a, b, t):
    t = np.clip(t, 0, 1)[..., None]
    return np.array(a) * (1 - t) + np.array(b) * t


def ridge(x0, x1, base, amp, waves, phase):
    """Points of a rolling skyline from x0 to x1 (screen units)."""
    pts = []
    for i in range(0, 161):
        x = x0 + (x1 - x0) * i / 160
        y = base
        for k, (a, f) in enumerate(zip(amp, waves)):
            y -= a * math.sin(x * f + phase + k * 1.7)
        pts.append((x, y))
    return pts


def fir(draw, s, cx, base, height, width, tiers, jitter=0.0, fill=255):
    """A fir of stacked, slightly drooping tiers, its trunk foot at (cx, base)."""
    top = base - height
    draw.rectangle(((cx - width * 0.06) * s, (base - height * 0.12) * s, (cx + width * 0.06) * s, base * s), fill=fill)
    for i in range(tiers):
        t0 = i / tiers
        t1 = (i + 1.35) / tiers
        y0 = top + height * 0.88 * t0
        y1 = top + height * 0.88 * min(t1, 1.0)
        half = width / 2 * (0.25 + 0.75 * (i + 1) / tiers)
        j = (rng.random() - 0.5) * jitter
        draw.polygon([(cx * s, y0 * s), ((cx + half + j) * s, (y1 + 1.0) * s), ((cx + half * 0.5) * s, y1 * s - s),
                      (cx * s, (y1 - 0.6) * s), ((cx - half * 0.5) * s, y1 * s - s), ((cx - half - j) * s, (y1 + 1.0) * s)],
                     fill=fill)


def fir_snow(draw, s, cx, base, height, width, tiers):
    """Snow lying on the upper faces of each tier of a fir."""
    top = base - height
    for i in range(tiers):
        t0 = i / tiers
        t1 = (i + 1.35) / tiers
        y0 = top + height * 0.88 * t0
        y1 = top + height * 0.88 * min(t1, 1.0)
        half = width / 2 * (0.25 + 0.75 * (i + 1) / tiers)
        depth = (y1 - y0) * 0.32
        for side in (-1, 1):
            draw.polygon([(cx * s, y0 * s), ((cx + side * half * 0.92) * s, (y1 - 0.2) * s),
                          ((cx + side * half * 0.80) * s, (y1 - depth * 0.5) * s),
                          ((cx + side * half * 0.25) * s, (y0 + depth * 1.1) * s)], fill=255)


def build():
    # Sky: near-black navy at the top, a deep blue glow toward the horizon.
    rgb = lerp((3, 6, 22), (26, 44, 96), (yy / 118) ** 1.6)

    # Moon, upper right, with a soft halo.
    mx, my, mr = 136.0, 30.0, 9.5
    d = np.hypot(xx - mx, yy - my)
    rgb += (np.exp(-((d - mr) / 16).clip(0) ** 1.2) * (d > mr))[..., None] * np.array([30, 45, 80]) * 0.9
    disc = np.clip(mr + 0.5 - d, 0, 1)
    shade = lerp((236, 240, 246), (190, 202, 222), ((xx - mx) + (yy - my) + mr) / (2.6 * mr))
    rgb = paint(rgb, disc, shade)
    for cx, cy, r in ((133.5, 28.0, 2.2), (139.0, 33.5, 1.6), (134.5, 35.0, 1.2), (140.0, 26.0, 1.0)):
        c = np.clip(r + 0.5 - np.hypot(xx - cx, yy - cy), 0, 1) * disc
        rgb = paint(rgb, c * 0.35, (150, 160, 185))

    # Stars: fewer and dimmer toward the horizon, none over the moon's halo.
    for _ in range(70):
        x, y = rng.uniform(2, W - 2), rng.uniform(1, 100) ** 1.0
        if math.hypot(x - mx, y - my) < 24 or rng.random() < y / 130:
            continue
        b = rng.uniform(0.35, 1.0) * (1 - y / 140)
        xi, yi = int(x), int(y)
        col = np.array(rng.choice([(220, 230, 255), (255, 245, 220), (190, 210, 255)]), dtype=np.float64)
        rgb[yi, xi] = rgb[yi, xi] * (1 - b) + col * b
        if b > 0.75:  # the brightest twinkle
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                rgb[yi + dy, xi + dx] = rgb[yi + dy, xi + dx] * 0.6 + col * 0.4 * b

    # Far hills under snow, lit faintly from the moon.
    hills = cover(lambda dr, s: dr.polygon([(x * s, y * s) for x, y in ridge(-2, W + 2, 112, (4, 2.2), (0.035, 0.09), 0.6)]
                                           + [((W + 2) * s, H * s), (-2 * s, H * s)], fill=255))
    rgb = paint(rgb, hills, lerp((78, 98, 150), (52, 68, 118), (yy - 100) / 25))

    # A row of far firs along the hills.
    def far_firs(dr, s):
        x = -3.0
        while x < W + 4:
            h = rng.uniform(11, 21)
            base = 112 - 4 * math.sin(x * 0.035 + 0.6) - 2.2 * math.sin(x * 0.09 + 0.6 + 1.7) + 4
            if not 84 < x < 112:  # leave the sky behind the chimney's smoke clear
                fir(dr, s, x, base, h, h * 0.55, 4, 0.8)
            x += rng.uniform(3.0, 6.5)
    firs_far = cover(far_firs)
    rgb = paint(rgb, firs_far, lerp((40, 56, 98), (30, 44, 82), (yy - 92) / 24))

    # Snowfield meeting the hills behind the cabin.
    field = cover(lambda dr, s: dr.polygon([(x * s, y * s) for x, y in ridge(-2, W + 2, 133, (2.0, 1.0), (0.05, 0.13), 2.0)]
                                           + [((W + 2) * s, H * s), (-2 * s, H * s)], fill=255))
    rgb = paint(rgb, field, lerp((96, 116, 170), (70, 88, 140), (yy - 126) / 20))

    rgb = cabin(rgb)

    # Tall firs at the sides, dark with moonlit snow on their tiers.
    side_firs = [(9, 150, 118, 40, 8), (28, 141, 92, 32, 7), (-6, 160, 140, 46, 9),
                 (160, 146, 112, 38, 8), (178, 158, 136, 46, 9), (143, 138, 74, 26, 6)]
    for cx, base, h, w, tiers in side_firs:
        body = cover(lambda dr, s: fir(dr, s, cx, base, h, w, tiers, 1.5))
        snow = cover(lambda dr, s: fir_snow(dr, s, cx, base, h, w, tiers)) * body
        rgb = paint(rgb, body, lerp((10, 18, 36), (16, 28, 54), (xx - cx) / w + 0.5))
        rgb = paint(rgb, snow * 0.85, lerp((150, 172, 215), (96, 118, 168), (yy - (base - h)) / h))

    rgb = drifts(rgb)
    return artlib.quantise565(rgb)


def cabin(rgb):
    left, right = 62.0, 116.0          # walls
    eave, floor = 110.0, 134.0         # wall top and the snow line at its foot
    peak_x, peak_y = 89.0, 86.0
    # Warm light from the window pooling on the snow in front.
    wx0, wx1, wy0, wy1 = 94.0, 106.0, 115.0, 126.0
    pool = np.exp(-(((xx - 100) / 16) ** 2 + ((yy - 137) / 5) ** 2))
    rgb += pool[..., None] * np.array([70, 42, 12]) * (yy > 130)[..., None]

    # Chimney with a thin wisp of smoke.
    chimney = cover(lambda dr, s: dr.rectangle((103 * s, 88 * s, 109 * s, 103 * s), fill=255))
    rgb = paint(rgb, chimney, lerp((58, 44, 46), (40, 30, 36), (xx - 103) / 6))
    rgb = paint(rgb, cover(lambda dr, s: dr.rectangle((102 * s, 86 * s, 110 * s, 89 * s), fill=255)), (170, 186, 220))
    smoke = np.zeros((H, W))
    for i in range(26):
        t = i / 25
        sx, sy = 106 + 9 * t + 2.5 * math.sin(t * 5), 84 - 30 * t
        smoke += np.exp(-((xx - sx) ** 2 + (yy - sy) ** 2) / (2 * (1.2 + 3.5 * t) ** 2)) * (1 - t) * 0.10
    rgb = paint(rgb, np.clip(smoke, 0, 0.45), (120, 135, 170))

    # Log walls: rounded logs in rows, moonlit from the left.
    walls = cover(lambda dr, s: dr.polygon([(left * s, eave * s), (right * s, eave * s), (right * s, floor * s),
                                            (left * s, floor * s)], fill=255))
    gable = cover(lambda dr, s: dr.polygon([(left * s, eave * s), (peak_x * s, (peak_y + 6) * s),
                                            (right * s, eave * s)], fill=255))
    logs = np.clip(walls + gable, 0, 1)
    row = (yy - 87.0) % 4.0
    log_light = 0.55 + 0.45 * np.sin(row / 4.0 * math.pi)            # each log round in section
    wood = lerp((36, 28, 36), (78, 58, 56), log_light * 0.8 + (1 - (xx - left) / (right - left)) * 0.2)
    wood = wood * (1 - 0.35 * (row < 0.8))[..., None]                # dark seams between logs
    rgb = paint(rgb, logs, wood)
    # Log ends sticking out at the corners.
    for cx in (left - 1.0, right + 1.0):
        ends = cover(lambda dr, s: [dr.ellipse(((cx - 1.6) * s, (y - 1.6) * s, (cx + 1.6) * s, (y + 1.6) * s), fill=255)
                                    for y in np.arange(112.0, 134.0, 4.0)])
        rgb = paint(rgb, ends, (92, 72, 64))
    # Door, in shadow, left of the window.
    rgb = paint(rgb, cover(lambda dr, s: dr.rectangle((72 * s, 116 * s, 82 * s, 134 * s), fill=255)), (26, 20, 28))
    rgb = paint(rgb, cover(lambda dr, s: dr.rectangle((73 * s, 117 * s, 81 * s, 134 * s), fill=255)), (50, 38, 42))
    rgb[125, 80] = (150, 120, 70)
    # The lit window: warm glow around, bright panes, dark cross bars.
    glow = blur(cover(lambda dr, s: dr.rectangle((wx0 * s, wy0 * s, wx1 * s, wy1 * s), fill=255)), 4.0)
    rgb += glow[..., None] * np.array([120, 70, 20])
    panes = cover(lambda dr, s: dr.rectangle((wx0 * s, wy0 * s, wx1 * s, wy1 * s), fill=255))
    rgb = paint(rgb, panes, lerp((255, 226, 130), (240, 150, 50), (yy - wy0) / (wy1 - wy0)))
    bars = cover(lambda dr, s: [dr.rectangle(((wx0 + wx1) / 2 * s - s * 0.5, wy0 * s, (wx0 + wx1) / 2 * s + s * 0.5, wy1 * s), fill=255),
                                dr.rectangle((wx0 * s, (wy0 + wy1) / 2 * s - s * 0.5, wx1 * s, (wy0 + wy1) / 2 * s + s * 0.5), fill=255)])
    rgb = paint(rgb, bars, (90, 50, 30))
    frame = cover(lambda dr, s: dr.rectangle(((wx0 - 1) * s, (wy0 - 1) * s, (wx1 + 1) * s, (wy1 + 1) * s), outline=255, width=s))
    rgb = paint(rgb, frame, (70, 44, 32))
    sill = cover(lambda dr, s: dr.rectangle(((wx0 - 2) * s, (wy1 + 1) * s, (wx1 + 2) * s, (wy1 + 2.5) * s), fill=255))
    rgb = paint(rgb, sill, (200, 212, 236))

    # Roof: a thick snow blanket over dark eaves, lit along its left slope.
    eaves = cover(lambda dr, s: dr.polygon([((left - 7) * s, (eave + 2) * s), (peak_x * s, (peak_y - 1) * s),
                                            ((right + 7) * s, (eave + 2) * s), ((right + 7) * s, (eave + 4) * s),
                                            (peak_x * s, (peak_y + 2) * s), ((left - 7) * s, (eave + 4) * s)], fill=255))
    rgb = paint(rgb, eaves, (30, 22, 26))
    def roof_shape(dr, s):
        dr.polygon([((left - 8.5) * s, (eave + 2.5) * s), ((peak_x - 2) * s, (peak_y - 4.5) * s),
                    ((peak_x + 2) * s, (peak_y - 4.5) * s), ((right + 8.5) * s, (eave + 2.5) * s),
                    ((right + 6) * s, (eave + 1) * s), (peak_x * s, (peak_y + 0.5) * s),
                    ((left - 6) * s, (eave + 1) * s)], fill=255)
        # Soft lumps where the snow hangs over the lower edge of each slope.
        for end in (left - 6.0, right + 6.0):
            for k in range(1, 9):
                t = k / 9
                x = end + (peak_x - end) * t
                y = eave + 1 + (peak_y + 0.5 - eave - 1) * t + 0.4
                r = 1.1 + 0.5 * ((k * 7) % 3) / 2
                dr.ellipse(((x - r) * s, (y - r) * s, (x + r) * s, (y + r) * s), fill=255)
        # Rounded ends of the blanket at the eaves.
        for x in (left - 7.5, right + 7.5):
            dr.ellipse(((x - 1.8) * s, (eave + 0.2) * s, (x + 1.8) * s, (eave + 3.8) * s), fill=255)
    roof = cover(roof_shape)
    # Moonlight from the upper left: the left slope bright, the right one in
    # blue shadow, each a little darker toward its lower edge.
    slope_depth = np.clip((yy - (peak_y - 4.5)) / (eave - peak_y + 7), 0, 1)
    left_face = lerp((226, 234, 250), (176, 192, 228), slope_depth)
    right_face = lerp((132, 150, 198), (100, 118, 170), slope_depth)
    side = np.clip(peak_x + 0.5 - xx, 0, 1)[..., None]
    rgb = paint(rgb, roof, left_face * side + right_face * (1 - side))
    # Icicles under the eaves.
    for x in np.arange(left - 3, right + 4, 5.0) + 1.3:
        ln = 2.0 + 3.5 * rng.random()
        y0 = eave + 3.0
        ice = cover(lambda dr, s: dr.polygon([((x - 0.6) * s, y0 * s), ((x + 0.6) * s, y0 * s), (x * s, (y0 + ln) * s)], fill=255))
        rgb = paint(rgb, ice * 0.8, (170, 195, 235))
    # Snow banked against the walls.
    mid, half = (left + right) / 2, (right - left) / 2 + 14
    bank_pts = [(x, y + 9 * (abs(x - mid) / half) ** 4)
                for x, y in ridge(mid - half, mid + half, 132, (1.2, 0.8), (0.25, 0.6), 0.3)]
    bank = cover(lambda dr, s: dr.polygon([(x * s, y * s) for x, y in bank_pts]
                                          + [((mid + half) * s, 156 * s), ((mid - half) * s, 156 * s)], fill=255))
    rgb = paint(rgb, bank, lerp((112, 130, 184), (74, 92, 144), (yy - 128) / 12))
    rgb += (pool * (yy > 128))[..., None] * np.array([55, 30, 6])
    return rgb


def drifts(rgb):
    """Layered drifts across the lower third: broad rounded crests, each lit
    on its upper face and falling off into a soft blue shadow."""
    layers = [  # base y, amplitudes, frequencies, phase, lit colour, shadow colour
        (146, (3.0, 1.5), (0.045, 0.11), 0.2, (104, 122, 176), (62, 78, 130)),
        (166, (4.0, 1.5), (0.030, 0.085), 2.1, (94, 112, 168), (54, 68, 120)),
        (186, (4.5, 2.0), (0.026, 0.07), 4.0, (88, 106, 162), (48, 62, 112)),
        (204, (5.0, 2.0), (0.022, 0.06), 5.5, (112, 130, 184), (58, 74, 126)),
    ]
    for base, amp, freq, phase, lit, shadow in layers:
        pts = ridge(-2, W + 2, base, amp, freq, phase)
        body = cover(lambda dr, s: dr.polygon([(x * s, y * s) for x, y in pts] + [((W + 2) * s, H * s), (-2 * s, H * s)], fill=255))
        crest = np.interp(xx, [p[0] for p in pts], [p[1] for p in pts])
        depth = yy - crest
        # Lit just under the crest, darkening slowly with depth: no hard lines.
        shade = lerp(lit, shadow, depth / 16.0)
        rgb = paint(rgb, body, shade)
        # A thin bright rim where the moonlight catches the crest.
        rim = np.clip(1 - np.abs(depth - 0.6) / 1.2, 0, 1) * body
        rgb = paint(rgb, rim * 0.3, (160, 176, 220))
    # A few glints in the snow, sparse and out of the text band's middle.
    for _ in range(26):
        x, y = rng.uniform(2, W - 2), rng.uniform(148, 218)
        if 152 < y < 196 and rng.random() < 0.7:
            continue
        xi, yi = int(x), int(y)
        rgb[yi, xi] = rgb[yi, xi] * 0.4 + np.array([215, 228, 255]) * 0.6
    return rgb


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/background.png"
    img = build()
    assert artlib.is_exact565(img)
    Image.fromarray(img, "RGB").save(out, optimize=True)


if __name__ == "__main__":
    main()
