"""Shared helpers for the card's art tools: 8-bit BMP writing, RGB565
quantising with ordered dithering, and small image utilities."""

import struct

import numpy as np

COLOUR_KEY_RGB = (255, 0, 255)  # loads as 0xF81F

# 8 x 8 Bayer matrix, thresholds in 0..1 (exclusive of 1).
_BAYER2 = np.array([[0, 2], [3, 1]])


def bayer(n=8):
    m = _BAYER2
    while m.shape[0] < n:
        m = np.block([[4 * m, 4 * m + 2], [4 * m + 3, 4 * m + 1]])
    return (m + 0.5) / (n * n)


def write_bmp8(path, indices, palette):
    """Writes an ordinary 8-bit BMP file: BITMAPFILEHEADER, a 40-byte
    BITMAPINFOHEADER, 256 palette entries (blue, green, red, 0) and the rows
    bottom-up, each padded to 4 bytes. `indices` is an (h, w) array of palette
    indices, `palette` a list of up to 256 (r, g, b) tuples."""
    indices = np.asarray(indices, dtype=np.uint8)
    h, w = indices.shape
    stride = (w + 3) // 4 * 4
    pal = list(palette) + [(0, 0, 0)] * (256 - len(palette))
    assert len(pal) == 256
    pal_bytes = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in pal)
    rows = b"".join(indices[y].tobytes() + b"\0" * (stride - w) for y in range(h - 1, -1, -1))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(rows), 3780, 3780, 256, 0)
    offset = 14 + len(info) + len(pal_bytes)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + pal_bytes + rows)


def quantise565(rgb, dither=True):
    """Rounds a float RGB image (h, w, 3) in 0..255 to values that RGB565
    holds exactly: red and blue multiples of 8 (0..248), green of 4 (0..252).
    With `dither` an ordered 8 x 8 Bayer pattern spreads the rounding error,
    which keeps slow gradients free of bands."""
    rgb = np.clip(np.asarray(rgb, dtype=np.float64), 0, 255)
    h, w, _ = rgb.shape
    steps = np.array([8.0, 4.0, 8.0])
    tops = np.array([248.0, 252.0, 248.0])
    if dither:
        t = np.tile(bayer(8), (h // 8 + 1, w // 8 + 1))[:h, :w][..., None]
    else:
        t = 0.5
    q = np.floor(rgb / steps + t) * steps
    return np.clip(q, 0, tops).astype(np.uint8)


def pack565(r, g, b):
    return ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3)


def is_exact565(rgb):
    rgb = np.asarray(rgb).astype(int)
    return bool((rgb[..., 0] % 8 == 0).all() and (rgb[..., 1] % 4 == 0).all() and (rgb[..., 2] % 8 == 0).all())
