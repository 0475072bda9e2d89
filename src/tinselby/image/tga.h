// TGA pictures of every common kind, for the engine's users. (The card's own
// TGA loader, with its fixed rules, is loadTgaFile in <tinselby/image/files.h>.)
//
// Read: 8-bit colour-mapped pictures (map entries of 15, 16, 24 or 32 bits)
// and 15-, 16-, 24- and 32-bit true colour, uncompressed or run-length
// encoded (image types 1, 2, 9, 10), with the origin in any corner (the
// image descriptor's bits 4 and 5). The ID field, a colour map of a true-
// colour picture, and anything after the pixels (extension area, footer)
// are skipped. Each channel is widened to 8 bits (5-bit fields with their
// top bits repeated) and rounded to the nearest RGB565 pixel, as loadPng does.
//
// Alpha: from the 32-bit pixels or map entries, or bit 15 of the 16-bit
// ones, when the image descriptor names attribute bits (its low 4 bits are
// not 0); otherwise every pixel is opaque. It can be had as a mask Surface
// for blitMasked, as from loadPng: each pixel the grey of the alpha.
//
// Refused with a reason: grey pictures (types 3, 11), Huffman-coded ones
// (32, 33), files without pixels (type 0), colour-mapped pictures of other
// than 8 bits an index, other depths, interleaved rows (descriptor bits 6-7),
// an index outside the colour map (malformed), and sizes beyond the limits:
// width and height at most TGA_MAX_SIDE, width x height at most
// TGA_MAX_PIXELS. A file that cannot hold the pixels its header names
// (uncompressed: all of their bytes; run-length encoded: one packet per 128
// pixels) is refused as truncated before any storage is had. A width or
// height of 0 gives an empty picture of that size. On any refusal the
// Surfaces are left as they were.
//
//     Surface picture, alpha;
//     if (const Error e = loadTgaImage(picture, "sprite.tga", &alpha); !e.ok())
//         std::fprintf(stderr, "sprite.tga: %s\n", describe(e).c_str());
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <tinselby/gfx/error.h>
#include <tinselby/gfx/surface.h>

namespace tinselby {

// Largest width or height (Surfaces stay below 32,768).
inline constexpr std::uint32_t TGA_MAX_SIDE = 32767;
// Most pixels a picture may have: 64 Mi (a Surface of 128 MiB).
inline constexpr std::size_t TGA_MAX_PIXELS = std::size_t{1} << 26;

// Reads a TGA picture from `bytes` (the whole file in memory) into `picture`
// (new storage, clip reset) and its alpha into `alphaMask` when not null.
Error loadTgaImageBytes(Surface& picture, std::span<const std::uint8_t> bytes, Surface* alphaMask = nullptr);

// loadTgaImageBytes of the file at `path`, of which no more is read than the
// header and the pixels can take; cannotOpen when it cannot be opened or is
// not a regular file.
Error loadTgaImage(Surface& picture, const char* path, Surface* alphaMask = nullptr);

} // namespace tinselby
