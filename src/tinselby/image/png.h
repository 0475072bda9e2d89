// PNG pictures in and out, through libpng.
//
// Reading takes every PNG: grey, grey with alpha, palette (with or without
// transparency), RGB and RGBA, 1 to 16 bits per channel, interlaced or not.
// 16-bit channels are first scaled to 8 bits (rounded); each 8-bit channel c
// then becomes a 565 field rounded to nearest: red and blue (c * 31 + 127) / 255,
// green (c * 63 + 127) / 255. Gamma and colour-profile chunks are not applied.
//
// The alpha channel (or the palette's or grey's transparency; 255 where the
// file has none) can be had as a mask Surface of the same size for
// blitMasked: each pixel is the grey of that alpha, red, green and blue
// rounded as above, so its green field, the weight blitMasked takes, is
// (alpha * 63 + 127) / 255 in 64ths.
//
// Limits: width and height 1 .. PNG_MAX_SIDE, width x height at most
// PNG_MAX_PIXELS. A file whose pixels could not come out of its compressed
// data (deflate packs at most 1032 bytes into one) is refused as truncated
// before any storage is had, so a short file cannot claim a large picture.
// Storage: the picture (and mask) at 2 bytes a pixel, one row of 4 bytes a
// pixel, or, interlaced, every row; ancillary chunks at most 8 MiB each and
// 1000 in all. On any refusal the Surfaces are left as they were.
//
//     Surface sprite, weights;
//     if (const Error e = loadPng(sprite, "sprite.png", &weights); !e.ok())
//         std::fprintf(stderr, "%s\n", describe(e).c_str());
//     blitMasked(screen, 20, 30, sprite, weights, 255);
//     savePng(screen, "frame.png");
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <tinselby/gfx/error.h>
#include <tinselby/gfx/surface.h>

namespace tinselby {

// Largest width or height a PNG may have (Surfaces stay below 32,768).
inline constexpr std::uint32_t PNG_MAX_SIDE = 32767;
// Most pixels a PNG may have: 64 Mi (a Surface of 128 MiB).
inline constexpr std::size_t PNG_MAX_PIXELS = std::size_t{1} << 26;

// Reads a PNG from `bytes` (the whole file in memory; bytes after its end
// chunk are ignored) into `picture` (new storage, clip reset) and, when
// `alphaMask` is not null, its alpha into `alphaMask`. Error codes: malformed
// (no PNG signature, a corrupt chunk or stream), truncated, tooLarge, noMemory.
Error loadPngBytes(Surface& picture, std::span<const std::uint8_t> bytes, Surface* alphaMask = nullptr);

// loadPngBytes of the file at `path`; cannotOpen when it cannot be opened or
// is not a regular file.
Error loadPng(Surface& picture, const char* path, Surface* alphaMask = nullptr);

// Writes `picture` as an 8-bit RGB PNG to `path` (created or replaced), each
// field widened to 8 bits with its top bits repeated (31 -> 255), so that
// loading the file gives the same pixels back. With `alphaMask` (the same
// size as the picture) the file is RGBA and each pixel's alpha is the mask
// pixel's green widened the same way: masks that loadPng made come back as
// they were. The clip rectangle is ignored. invalidArgument for a picture
// without pixels or a mask of another size; cannotWrite when the file cannot
// be created or written (a partly written file is removed).
Error savePng(const Surface& picture, const char* path, const Surface* alphaMask = nullptr);

// savePng into memory: `bytes` is replaced by the file's bytes.
Error savePngBytes(const Surface& picture, std::vector<std::uint8_t>& bytes, const Surface* alphaMask = nullptr);

} // namespace tinselby
