#!/usr/bin/env python3
"""Makes assets/background.png, the 176 x 220 winter night behind the card:
a deep blue sky with stars and a low moon, snowy hills and a line of far
firs, tall solid firs with snow on their tiers at both sides, a log cabin
with a lit window, and the snowfield in front of it. The band where the
greeting scrolls (y 144..200) holds only the snowfield's level shading, a
faint trodden path and soft tree shadows, so that text reads over it; the
near drift and a snowed-in fence lie below it.

Shapes are drawn at four times the size and box-filtered (anti-aliased
edges). The picture is rounded to the nearest RGB565 colour without
dithering: the gradients are laid out so that the rounding gives smooth
level steps, which stay clean when the card is shown enlarged, where an
ordered dither would show as a checkerboard."""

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


def fir_tiers(cx, base, height, width, tiers):
    """The tiers of a fir, top to bottom: (top y, bottom y, half width at the
    bottom) in screen units. The lowest tier ends a little above the foot of
    the trunk."""
    top, crown = base - height, base - height * 0.13
    step = (crown - top) / tiers
    out = []
    for i in range(tiers):
        y0 = top + step * max(i - 0.35, 0)
        y1 = top + step * (i + 1)
        half = width / 2 * (0.22 + 0.78 * (i + 1) / tiers)
        out.append((y0, y1, half))
    return out


def fir(draw, s, cx, base, height, width, tiers, jitter=0.0, fill=255):
    """A fir as one solid silhouette: a saw-toothed outline whose teeth are
    the tips of its tiers, over a short trunk with its foot at (cx, base)."""
    layers = fir_tiers(cx, base, height, width, tiers)
    crown = layers[-1][1]
    trunk = width * 0.07
    draw.rectangle(((cx - trunk) * s, (crown - 2) * s, (cx + trunk) * s, base * s), fill=fill)
    right = []
    for i, (y0, y1, half) in enumerate(layers):
        j = (rng.random() - 0.5) * jitter
        right.append((cx + half + j, y1 + 0.6))               # the tier's drooping tip
        if i + 1 < len(layers):
            step = y1 - y0
            right.append((cx + half * 0.52, y1 - step * 0.22))  # where the next tier springs
    right.append((cx + trunk * 1.5, crown + 0.3))
    left = [(2 * cx - x, y) for x, y in reversed(right)]
    draw.polygon([(x * s, y * s) for x, y in [(cx, base - height)] + right + left], fill=fill)


def fir_snow(draw, s, cx, base, height, width, tiers):
    """Snow lying on each tier: a cap on its upper face, thickest out toward
    the tips and thin near the trunk, with a few rounded lumps along it."""
    for y0, y1, half in fir_tiers(cx, base, height, width, tiers):
        step = y1 - y0
        for side in (-1, 1):
            tip = (cx + side * half * 0.96, y1 + 0.2)
            outer = [(cx + side * half * 0.10, y0 + step * 0.30), (cx + side * half * 0.55, y0 + step * 0.58), tip]
            inner = [(cx + side * half * 0.80, y1 - step * 0.16), (cx + side * half * 0.45, y0 + step * 0.78),
                     (cx + side * half * 0.08, y0 + step * 0.55)]
            draw.polygon([(x * s, y * s) for x, y in outer + inner], fill=255)
            for t in (0.45, 0.75):
                x, y = cx + side * half * t, y0 + step * (0.45 + 0.5 * t)
                r = max(step * 0.16, 0.5)
                draw.ellipse(((x - r * 1.6) * s, (y - r) * s, (x + r * 1.6) * s, (y + r) * s), fill=255)


def build():
    # Sky: near-black navy at the top, a deep blue glow toward the horizon.
    # Its ends are colours RGB565 holds exactly, so the rounding steps through
    # the channels in turn; the top stays free of red, which at this darkness
    # would show as a purple band.
    rgb = lerp((0, 4, 24), (24, 44, 96), (yy / 118) ** 1.6)

    # Moon, upper right, with a soft halo.
    mx, my, mr = 136.0, 30.0, 9.5
    d = np.hypot(xx - mx, yy - my)
    rgb += (np.exp(-((d - mr) / 11).clip(0) ** 1.2) * (d > mr))[..., None] * np.array([24, 38, 72]) * 0.9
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
    # Far off it takes the hills' light; nearer, it grows lighter toward the
    # viewer. The shading runs straight down, so its RGB565 steps are level
    # lines, calm behind the greeting.
    near_snow = lerp((72, 90, 144), (96, 114, 168), np.clip((yy - 140) / 80, 0, 1))
    rgb = paint(rgb, field, lerp((96, 116, 170), (0, 0, 0), (yy - 126) / 20) + near_snow * np.clip((yy - 126) / 20, 0, 1)[..., None])

    rgb = cabin(rgb)

    # Tall firs at the sides: solid dark silhouettes, snow on their tiers,
    # brighter on the side that faces the moon.
    side_firs = [(9, 150, 118, 40, 8), (28, 141, 92, 32, 7), (-6, 160, 140, 46, 9),
                 (160, 146, 112, 38, 8), (178, 158, 136, 46, 9), (143, 138, 74, 26, 6)]
    # Their shadows first, cast away from the moon across the snow: long,
    # soft and faint.
    def shadows(dr, s):
        for cx, base, h, w, tiers in side_firs:
            away = 1 if cx > mx else -1
            length = h * 0.45
            tip = (cx + away * length * 0.55, base + length * 0.5)
            dr.polygon([((cx - w * 0.35) * s, base * s), ((cx + w * 0.35) * s, base * s),
                        ((tip[0] + w * 0.15) * s, tip[1] * s), ((tip[0] - w * 0.15) * s, tip[1] * s)], fill=255)
    shade = blur(cover(shadows), 3.0) * np.clip((yy - 136) / 6, 0, 1)
    rgb = paint(rgb, shade * 0.30, (40, 52, 96))
    for cx, base, h, w, tiers in side_firs:
        body = cover(lambda dr, s: fir(dr, s, cx, base, h, w, tiers, 1.5))
        snow = cover(lambda dr, s: fir_snow(dr, s, cx, base, h, w, tiers)) * body
        towards_moon = np.clip((xx - cx) * np.sign(mx - cx) / (w * 0.5), -1, 1) * 0.5 + 0.5
        rgb = paint(rgb, body, lerp((8, 16, 28), (18, 32, 50), towards_moon))
        height = np.clip((yy - (base - h)) / h, 0, 1)
        lit = lerp((168, 186, 226), (120, 140, 188), height)
        shaded = lerp((84, 100, 148), (62, 78, 124), height)
        rgb = paint(rgb, snow * 0.9, lerp(shaded, lit, towards_moon))
        # Snow heaped round the foot of the trunk.
        foot = cover(lambda dr, s: dr.ellipse(((cx - w * 0.22) * s, (base - 3) * s, (cx + w * 0.22) * s, (base + 3) * s), fill=255))
        foot = foot * np.clip((base + 2 - yy) / 3, 0, 1)  # its lower half melts into the field
        rgb = paint(rgb, foot, lerp((104, 122, 176), (80, 98, 152), (yy - (base - 3)) / 5))

    rgb = drifts(rgb)
    return artlib.quantise565(rgb, dither=False)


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
    # It thins out into the field below, so it shows no lower edge.
    bank = bank * np.clip((154 - yy) / 12, 0, 1)
    rgb = paint(rgb, bank, lerp((112, 130, 184), (74, 92, 144), (yy - 128) / 12))
    rgb += (pool * (yy > 128))[..., None] * np.array([55, 30, 6])
    return rgb


def drifts(rgb):
    """What lies on the snowfield in front of the cabin: a shallow trodden
    path winding from the door through the greeting's band, then, below the
    band, a deep drift with a moonlit crest and a fence at the left."""
    field = np.clip((yy - 138) / 4, 0, 1)  # below the cabin's bank and the far field's edge
    # The trodden path: a shallow trough from the door winding down and to
    # the left, soft at its edges (blurred), only a little darker than the snow.
    def path(dr, s):
        pts = []
        for i in range(61):
            t = i / 60
            y = 134 + 88 * t
            x = 77 - 36 * t + 12 * math.sin(t * 5.0)
            half = 1.5 + 7.0 * t ** 1.4
            pts.append((x, y, half))
        left = [((x - h) * s, y * s) for x, y, h in pts]
        right = [((x + h) * s, y * s) for x, y, h in reversed(pts)]
        dr.polygon(left + right, fill=255)
    trough = blur(cover(path), 1.4) * field
    rgb = paint(rgb, trough * 0.35, (56, 72, 122))

    # The near drift: a deep rounded crest across the bottom, its rim bright.
    near_pts = ridge(-2, W + 2, 207, (3.5, 1.2), (0.03, 0.08), 0.7)
    near = cover(lambda dr, s: dr.polygon([(x * s, y * s) for x, y in near_pts]
                                          + [((W + 2) * s, H * s), (-2 * s, H * s)], fill=255))
    near_crest = np.interp(xx, [p[0] for p in near_pts], [p[1] for p in near_pts])
    depth = yy - near_crest
    rgb = paint(rgb, near, lerp((128, 146, 198), (80, 98, 152), depth / 10.0))
    rgb = paint(rgb, near * np.clip(1 - np.abs(depth - 0.5) / 1.5, 0, 1) * 0.5, (190, 204, 236))

    # A short split-rail fence at the left, sunk in the near drift: posts
    # with snow caps, two rails, all below the greeting.
    posts = [(4, 199), (19, 201), (34, 204), (49, 208)]
    wood = cover(lambda dr, s: [dr.rectangle(((x - 1.3) * s, y * s, (x + 1.3) * s, (y + 16) * s), fill=255) for x, y in posts])
    rails = cover(lambda dr, s: [dr.line([((x + 0.0) * s, (y + dy) * s) for x, y in posts], fill=255, width=int(1.4 * s))
                                 for dy in (3.5, 8.5)])
    fence = np.clip(wood + rails, 0, 1)
    rgb = paint(rgb, fence, lerp((58, 44, 48), (34, 26, 34), (xx - 4) / 46))
    caps = cover(lambda dr, s: [dr.ellipse(((x - 2.2) * s, (y - 1.6) * s, (x + 2.2) * s, (y + 1.0) * s), fill=255) for x, y in posts]
                 + [dr.line([(x * s, (y + 2.8) * s) for x, y in posts], fill=255, width=int(0.8 * s))])
    rgb = paint(rgb, caps * 0.9, (196, 208, 236))
    # The drift banks up over the fence's foot.
    bank = cover(lambda dr, s: dr.polygon([(x * s, y * s) for x, y in ridge(-2, 60, 211, (1.5, 0.6), (0.09, 0.2), 1.3)]
                                          + [(60 * s, H * s), (-2 * s, H * s)], fill=255))
    rgb = paint(rgb, bank * np.clip((60 - xx) / 10, 0, 1), lerp((140, 158, 206), (96, 114, 166), (yy - 209) / 10))

    # A few glints, only outside the greeting's band.
    for _ in range(40):
        x, y = rng.uniform(2, W - 2), rng.uniform(136, 218)
        if 142 < y < 202:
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
