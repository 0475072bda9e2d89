#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/:
small inputs that reach deep at once, so that the short CI runs start there.

  fuzz_png       small PNGs of the layouts the reader converts: grey 1-bit,
                 palette with transparency, RGB 8-bit, grey+alpha and RGBA
                 16-bit interlaced, one cut short
  fuzz_tga       an 8-bit colour-mapped and a 16-bit true-colour picture, a
                 16-bit one whose pixel data is cut short, one of a single row,
                 a header alone that claims 32,767 x 32,767, an empty 5 x 0;
                 for the general reader a run-length 32-bit one with alpha
                 and a run-length colour-mapped one with 16-bit entries
  fuzz_runmask   valid mask files for small sheets (every record type)
  fuzz_blitters  one input per operation that draws (returns 1), the pixel
                 kernel builds taken in turn, and a few variants: another
                 blend mode, alpha 127, a Surface drawn onto itself, a clipped
                 destination

usage: tools/fuzz-seeds.py [corpus folder]   (default fuzz/corpus)
"""
import os
import struct
import sys
import zlib


# ---- fuzz_png ---------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


# Adam7: (first x, first y, x step, y step) of each pass.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_file(width, height, colour_type, depth, sample, interlaced=False, extra=b''):
    """sample(x, y) gives the pixel's samples at `depth`; rows use filter 0."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]

    def rows(xs, ys):
        out = b''
        for y in ys:
            bits, count = 0, 0
            line = bytearray()
            for x in xs:
                for v in sample(x, y)[:channels]:
                    if depth == 16:
                        line += struct.pack('>H', v)
                    else:
                        bits = (bits << depth) | v
                        count += depth
                        if count == 8:
                            line.append(bits)
                            bits, count = 0, 0
            if count:
                line.append(bits << (8 - count))
            out += b'\0' + bytes(line)
        return out

    if interlaced:
        raw = b''
        for x0, y0, dx, dy in ADAM7:
            xs, ys = range(x0, width, dx), range(y0, height, dy)
            if len(xs) and len(ys):
                raw += rows(xs, ys)
    else:
        raw = rows(range(width), range(height))
    header = struct.pack('>IIBBBBB', width, height, depth, colour_type, 0, 0, 1 if interlaced else 0)
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) + extra +
            png_chunk(b'IDAT', zlib.compress(raw, 9)) + png_chunk(b'IEND', b''))


def png_seeds():
    palette = png_chunk(b'PLTE', bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 120, 40]))
    alphas = png_chunk(b'tRNS', bytes([0, 128, 255]))
    rgb = png_file(9, 5, 2, 8, lambda x, y: ((x * 29) & 255, (y * 51) & 255, (x * y * 7) & 255))
    return {
        'grey-1bit-11x3.png': png_file(11, 3, 0, 1, lambda x, y: ((x + y) & 1,)),
        'palette-alpha-6x4.png': png_file(6, 4, 3, 2, lambda x, y: ((x + 2 * y) % 4,), extra=palette + alphas),
        'rgb-9x5.png': rgb,
        'grey-alpha-16bit-interlaced-7x5.png':
            png_file(7, 5, 4, 16, lambda x, y: ((x * 9000) & 0xFFFF, (y * 13000) & 0xFFFF), interlaced=True),
        'rgba-16bit-interlaced-10x9.png':
            png_file(10, 9, 6, 16, lambda x, y: (x * 6000, y * 7000, (x + y) * 3000, 65535 - x * 5000), interlaced=True),
        'rgb-cut-short.png': rgb[:len(rgb) - 30],
    }


# ---- fuzz_tga ---------------------------------------------------------------

def tga_header(image_type, width, height, depth, colour_map):
    return struct.pack('<BBBHHBHHHHBB', 0, 1 if colour_map else 0, image_type, 0, 256 if colour_map else 0,
                       24 if colour_map else 0, 0, 0, width, height, depth, 0)


def tga_indexed(width, height):
    palette = b''.join(bytes(((i * 7) & 0xFF, (i * 13) & 0xFF, (255 - i) & 0xFF)) for i in range(256))  # B, G, R
    pixels = bytes((x * 37 + y * 11) & 0xFF for y in range(height) for x in range(width))
    return tga_header(1, width, height, 8, True) + palette + pixels


def tga_direct(width, height, cut=0):
    pixels = b''.join(struct.pack('<H', (x * 2113 + y * 991) & 0xFFFF) for y in range(height) for x in range(width))
    return tga_header(2, width, height, 16, False) + pixels[:len(pixels) - cut]


def tga_rle32(width, height):
    """Run-length 32-bit with alpha, top-left origin: runs and raw packets, one over a row end."""
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 10, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    data, left, k = b'', width * height, 0
    while left:
        n = min(left, 3 + k % 7)
        if k % 2:
            data += bytes([0x80 | (n - 1)]) + bytes((k * 40 & 255, 90, 200, k * 70 & 255))
        else:
            data += bytes([n - 1]) + b''.join(bytes((i * 30 & 255, k * 9 & 255, 77, 255 - i)) for i in range(n))
        left -= n
        k += 1
    return header + data


def tga_rle_mapped(width, height):
    """Run-length colour-mapped, 16-bit map entries from index 4, bottom-left origin."""
    header = struct.pack('<BBBHHBHHHHBB', 2, 1, 9, 4, 8, 16, 0, 0, width, height, 8, 0x01)
    entries = b''.join(struct.pack('<H', (i * 4099) & 0xFFFF) for i in range(8))
    data = b''
    for y in range(height):
        data += bytes([0x82, 4 + y]) + bytes([width - 4]) + bytes(4 + (x + y) % 8 for x in range(width - 3))
    return header + b'id' + entries + data


# ---- fuzz_runmask -----------------------------------------------------------
# Input: byte 0 the sheet height, byte 1 its width - 1, bytes 2..3 a seed for
# the placements, then the file: one 3-byte row-table entry per row (where the
# next row's records begin), the run data's size, the run data.

def be24(v):
    return bytes(((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF))


def mask_file(rows, seed=0x1234):
    """rows: per sheet row a list of (type, length) records."""
    data = b''
    table = b''
    for records in rows:
        for kind, length in records:
            data += bytes((kind,)) + struct.pack('>H', length)
        table += be24(len(data))
    return table + be24(len(data)) + data


def runmask_input(height, width, rows, seed=0x1234):
    return bytes((height, width - 1)) + struct.pack('<H', seed) + mask_file(rows)


# ---- fuzz_blitters ----------------------------------------------------------
# The target reads its input through FuzzedDataProvider, which takes integers
# from the end of the data backwards: each value below is encoded as the
# provider decodes it, and the bytes are reversed at the end.

class Provider:
    def __init__(self):
        self.taken = []

    def in_range(self, low, high, value, bits):
        assert low <= value <= high
        span, count, shift = high - low, 0, 0
        while shift < bits and (span >> shift) > 0:
            count += 1
            shift += 8
        offset = value - low
        self.taken += [(offset >> (8 * (count - 1 - i))) & 0xFF for i in range(count)]

    def u16(self, value):
        self.in_range(0, 65535, value, 16)

    def boolean(self, value):
        self.taken.append(1 if value else 0)

    def data(self):
        return bytes(reversed(self.taken))


def surface(p, width, height, shape=0, a=0x1234, b=0x0421, clip=None):
    p.in_range(0, 40, width, 16)
    p.in_range(0, 40, height, 16)
    p.in_range(0, 7, shape, 32)
    if shape == 7:
        return
    p.u16(a)
    p.u16(b)
    if shape >= 4:
        for edge in clip:
            p.boolean(True)
            p.in_range(0, 44, edge, 16)


def argument(p, value):
    if -48 <= value <= 48:
        p.in_range(0, 3, 2, 32)
        p.in_range(-48, 48, value, 32)
    else:
        p.in_range(0, 3, 1, 32)
        p.in_range(-70000, 70000, value, 32)


def blitter_input(op, alpha=200, mode=1, onto_itself=False, clip=None, x=4, y=4, kernels=None):
    p = Provider()
    surface(p, 40, 40, 4 if clip else 0, clip=clip)  # destination
    surface(p, 16, 16, a=0xF81F)                     # source, with the colour key in it
    surface(p, 16, 16, a=0x07E0)                     # mask: green fields for the weights
    surface(p, 40, 40)                               # tag plane
    p.in_range(0, 2, op % 3 if kernels is None else kernels, 32)  # pixel kernel build: scalar, SSE2, AVX2
    p.in_range(0, 20, op, 32)
    for value in (x, y, 2, 2, 10, 10, 1, 1):         # x, y, sx, sy, w, h, mask x, mask y
        argument(p, value)
    p.boolean(True)                                  # key: the colour key
    p.u16(0x1234)                                    # colour
    argument(p, alpha)
    p.boolean(True)
    p.in_range(0, 3, mode, 32)
    p.in_range(0, 7, 0 if onto_itself else 1, 32)
    return p.data()


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'fuzz', 'corpus')
    seeds = {
        'fuzz_png': png_seeds(),
        'fuzz_tga': {
            'indexed-6x4.tga': tga_indexed(6, 4),
            'direct-5x3.tga': tga_direct(5, 3),
            'direct-cut-short.tga': tga_direct(8, 8, cut=40),
            'direct-one-row.tga': tga_direct(17, 1),
            'huge-header-alone.tga': tga_header(2, 32767, 32767, 16, False),
            'empty-5x0.tga': tga_header(2, 5, 0, 16, False),
            'rle-32bit-top-left.tga': tga_rle32(9, 4),
            'rle-mapped-16bit-entries.tga': tga_rle_mapped(6, 3),
        },
        'fuzz_runmask': {
            # 4 rows of 8: runs of both kinds, a plain row end, and a row end
            # (type 3) after which the next row follows at once.
            'four-rows': runmask_input(4, 8, [
                [(1, 3), (0, 2), (1, 3), (2, 0)],
                [(0, 8), (2, 0)],
                [(1, 8), (3, 0)],
                [(1, 4), (0, 4), (2, 0)],
            ]),
            'one-row': runmask_input(1, 5, [[(1, 5), (2, 0)]], seed=0x0BAD),
            'tall-narrow': runmask_input(6, 2, [[(1, 1), (0, 1), (2, 0)]] * 6, seed=0x7777),
        },
        'fuzz_blitters': {},
    }
    for op in range(21):
        seeds['fuzz_blitters']['op%02d' % op] = blitter_input(op)
    seeds['fuzz_blitters'].update({
        'op13-overlay': blitter_input(13, mode=2),
        'op07-alpha127': blitter_input(7, alpha=127),
        'op09-onto-itself': blitter_input(9, onto_itself=True),
        'op02-clipped': blitter_input(2, clip=(6, 6, 12, 30), x=-3, y=8),
    })
    for target, files in seeds.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
