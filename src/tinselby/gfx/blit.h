// Opaque blitters: rectangle copy, colour-keyed copy, keyed copies that stamp
// a tag plane, a pixel-exact overlap probe, and an unclipped 16 x 16 tile copy.
// Clipped blitters return 1 when a non-empty rectangle was processed, 0 when
// rejected (see clipBlit). Positions are signed 16-bit, rectangles unsigned
// 16-bit; only those bits of the arguments count (x = 65541 draws at x = 5;
// the checked build, TINSELBY_CHECKED_NARROWING, stops the program instead).
//
//     blit(screen, 0, 0, background);                         // the whole picture
//     blit(screen, 40, 60, sheet, 16, 0, 16, 16);             // one 16 x 16 cell of a sheet
//     blitKeyed(screen, x, y, sprite, COLOUR_KEY);            // magenta pixels left out
#pragma once

#include <cstdint>

#include <tinselby/gfx/surface.h>

namespace tinselby {

// Copies the source rectangle row by row, one block per row. The short form
// draws the whole source: sx = sy = 0, w and h its width and height (not its
// clip, which clipBlit then tests). A Surface copied onto itself gets each row
// moved as one block, rows top to bottom.
int blit(Surface& destination, int x, int y, const Surface& source);
int blit(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h);

// As blit, leaving the destination alone under source pixels equal to key.
int blitKeyed(Surface& destination, int x, int y, const Surface& source, std::uint16_t key);
int blitKeyed(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
              std::uint16_t key);
// blitKeyed(destination, x, y, source, sx, sy, w, h, key) for each of `count`
// sprites in order: the same pixels, the sum of the results, the set-up made
// once. count <= 0 draws nothing.
int blitKeyedBatch(Surface& destination, const Surface& source, const SpriteBlit* sprites, int count,
                   std::uint16_t key);

// As blitKeyed, also storing `tag` into the plane wherever it draws. The plane
// is addressed with the destination's width and position: its storage must be
// at least as large as the destination's (checked once; 0 when smaller).
int blitKeyedTag(Surface& destination, Surface& tagPlane, int x, int y, const Surface& source, int sx, int sy,
                 int w, int h, std::uint16_t key, std::uint16_t tag);
// As blitKeyedTag with the tag 0xFFFF; note the plane comes last.
int blitKeyedCover(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                   std::uint16_t key, Surface& tagPlane);

// Scans, in row order, the plane pixels under the sprite's non-key pixels for
// the first non-zero one: stores its value into hitValue (0 when none) and
// its plane position into hitX, hitY (only on a hit). 1 probed, 0 rejected;
// the unclipped source rectangle must lie inside the source's clip.
int probeOverlap(const Surface& tagPlane, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                 std::uint16_t& hitValue, int& hitX, int& hitY, std::uint16_t key);

// Copies a 16 x 16 block, eight 32-bit words per row, with no clipping and no
// checks (asserted in debug builds only): the block lies inside both
// Surfaces, both widths and x, sx are even.
void copyTile16(Surface& destination, int x, int y, const Surface& source, int sx, int sy);

} // namespace tinselby
