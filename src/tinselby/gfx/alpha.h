// Translucent blitters: constant alpha, per-pixel mask weights, keyed alpha
// and tint. Alpha is a byte (only its low 8 bits count); its weight is
// alpha >> 2 in 64ths; 255 and 127 have rules of their own per blitter.
// Results: 1 processed, 0 rejected. Positions x, y are signed 16-bit, source
// and mask positions and sizes unsigned 16-bit: only those bits count (the
// checked build, TINSELBY_CHECKED_NARROWING, stops the program instead).
//
//     blitAlpha(screen, 0, 0, title, 128);                     // half see-through
//     blitMasked(screen, x, y, sprite, weights, 255);          // per pixel: the mask's green
//     blitTinted(screen, x, y, glyphs, 0, 0, 8, 12, 0xF800, COLOUR_KEY, 255);  // red glyph
#pragma once

#include <cstdint>

#include <tinselby/gfx/surface.h>

namespace tinselby {

// 255: exactly blit; 127: average565(d, s); otherwise mix565(d, s, alpha >> 2),
// so 0-3 change nothing but still return 1 when not rejected. The short
// forms here draw the whole source (sx = sy = mx = my = 0, the source's size).
int blitAlpha(Surface& destination, int x, int y, const Surface& source, int alpha);
int blitAlpha(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h, int alpha);

// Alpha below 4: rejected before clipping. 255: mix565(d, s, m); otherwise
// mix565(d, s, floor(m * alpha / 256)), m the mask pixel's green field. The
// mask at mx, my moves with the source and must lie inside its own clip.
int blitMasked(Surface& destination, int x, int y, const Surface& source, const Surface& mask, int alpha);
int blitMasked(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
               const Surface& mask, int mx, int my, int alpha);

// Keyed. Alpha below 4: rejected before clipping. 255: s; 127: average565(s, d); otherwise mix565(d, s, alpha >> 2).
int blitKeyedAlpha(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                   std::uint16_t key, int alpha);

// Keyed; never reads the destination. 255: the colour; 0-3: s; 127:
// average565(s, colour); otherwise mix565(s, colour, alpha >> 2).
int blitTinted(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
               std::uint16_t colour, std::uint16_t key, int alpha);

// blitTinted(destination, x, y, source, sx, sy, w, h, colour, key, alpha) for
// each of `count` sprites in order, with the same pixels and the sum of the
// calls' results; clip bounds, kernel choice and constants made once (the
// glyphs of a line of text). count <= 0 draws nothing.
int blitTintedBatch(Surface& destination, const Surface& source, const SpriteBlit* sprites, int count,
                    std::uint16_t colour, std::uint16_t key, int alpha);

} // namespace tinselby
