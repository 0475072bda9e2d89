// Screen and overlay blending through two 64 KiB look-up tables, and the
// blitters that use them. Each table is indexed [source * 256 + destination]
// with channels on an 8-bit scale (red and blue << 3, green << 2). The
// tables are part of the library; nothing needs setting up. Positions x, y
// are signed 16-bit, source and mask positions and sizes unsigned 16-bit:
// only those bits count (the checked build, TINSELBY_CHECKED_NARROWING, stops
// the program instead); only the low 8 bits of a mode or alpha count.
//
//     blitBlend(screen, x, y, glow, BLEND_SCREEN);             // lightens: a glow
//     washBlendMasked(screen, 0, 0, vignette, 0x0000, BLEND_OVERLAY);
#pragma once

#include <cstdint>

#include <tinselby/gfx/surface.h>

namespace tinselby {

// 65,536 bytes, one per pair of 8-bit channel values, indexed
// [source * 256 + destination]. It reads like the array it holds:
// screenTable[k * 256 + i], or screenTable + offset as a pointer.
struct alignas(64) BlendTable {
    std::uint8_t entries[65536];

    constexpr operator const std::uint8_t*() const { return entries; }
};

// Both tables are computed at compile time: usable from the start, without
// any set-up call, and never written.
// Mode 1: 255 - floor((255 - i) * (255 - k) / 256), i destination, k source.
extern const BlendTable screenTable;
// Mode 2: i < 128: floor(k * i / 128); otherwise 255 - floor((255 - i) * (255 - k) / 128).
extern const BlendTable overlayTable;

inline constexpr std::uint8_t BLEND_SCREEN = 1;
inline constexpr std::uint8_t BLEND_OVERLAY = 2;

// Does nothing: the tables are already complete. Calling it is harmless, at
// any time and any number of times.
void buildBlendTables();

// Blend colour of s over d through the mode's table, mixed into d at weight 63.
// Only the low 8 bits of the mode count; another mode than 1 or 2 draws
// nothing. 1 processed, 0 rejected. Short forms draw the whole source (mask).
int blitBlend(Surface& destination, int x, int y, const Surface& source, int mode);
int blitBlend(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h, int mode);
// As blitBlend, mixed at the mask pixel's green field (0..63).
int blitBlendMasked(Surface& destination, int x, int y, const Surface& source, const Surface& mask, int mode);
int blitBlendMasked(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                    const Surface& mask, int mx, int my, int mode);
// Blend colour of a constant colour over d, mixed at the mask's weight; the
// mask is clipped as the source.
int washBlendMasked(Surface& destination, int x, int y, const Surface& mask, std::uint16_t colour, int mode);
int washBlendMasked(Surface& destination, int x, int y, const Surface& mask, int mx, int my, int w, int h,
                    std::uint16_t colour, int mode);
// As blitBlend, leaving the destination alone under source pixels equal to key.
int blitKeyedBlend(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                   int mode, std::uint16_t key);

// blitBlend(destination, x, y, glow, sx, sy, w, h, mode) and then
// blitMasked(destination, x, y, core, sx, sy, w, h, mask, mx, my, alpha), with
// the same pixels as the two calls one after the other; in screen mode, when
// both draw, it makes one pass in which each pixel takes the blend and then
// the mask mix. Returns the sum of the two calls' results (0, 1 or 2).
int blitBlendThenMasked(Surface& destination, int x, int y, const Surface& glow, const Surface& core, int sx,
                        int sy, int w, int h, const Surface& mask, int mx, int my, int mode, int alpha);

// The same for `count` sprites in order (sprites[0] first, later ones drawn
// over earlier ones), each blitBlendThenMasked(destination, x, y, glow, core,
// sx, sy, w, h, mask, sx, sy, mode, alpha) of its own record: the mask cell
// lies at the sprite's source position. Same pixels as those calls, and the
// sum of their results; the clip bounds, the kernel and its constants are
// set up once for the whole batch. `sprites` is read only; count <= 0 draws
// nothing.
int blitBlendThenMaskedBatch(Surface& destination, const Surface& glow, const Surface& core, const Surface& mask,
                             const SpriteBlit* sprites, int count, int mode, int alpha);

} // namespace tinselby
