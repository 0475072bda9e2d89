// Rotated blits: a source rectangle drawn turned about its centre, by inverse
// mapping over a square around the destination centre, COLOUR_KEY pixels
// skipped. Angles are hundredths of a degree (36000 to a turn); 18000 draws
// the rectangle upright, larger angles turn it clockwise on the screen.
//
//     blitRotated(screen, 88, 110, sprite, 0, 0, 32, 32, 18000 + 4500);  // centred, 45 degrees
#pragma once

#include <cstdint>

#include <tinselby/gfx/error.h>
#include <tinselby/gfx/surface.h>

namespace tinselby {

// Draws source rectangle sx, sy, w, h centred on (x, y), turned by `angle`.
// The rectangle must lie inside the source's clip rectangle (0 otherwise);
// the square (half side hypotApprox(2w, 2h) >> 10) is clipped to the
// destination's clip rectangle. 0 when rejected, otherwise 1 (also when
// nothing was drawn). x, y signed 16-bit, sx, sy, w, h unsigned 16-bit: only
// those bits count (the checked build stops the program instead).
int blitRotated(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                std::int32_t angle);
// As blitRotated, also storing 0xFFFF into the tag plane for every pixel
// drawn. The plane is addressed with the destination's width and position:
// its storage must be at least as large as the destination's (0 otherwise).
int blitRotatedCover(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                     std::int32_t angle, Surface& tagPlane);

// Why blitRotated (or, given `tagPlane`, blitRotatedCover) rejects these
// arguments (returns 0): ok when it returns 1. invalidArgument naming the
// step: the source rectangle not inside the source's clip, the tag plane
// smaller than the destination, the turned square wholly outside the
// destination's clip, or an empty source rectangle. The angle never rejects.
Error explainRotatedBlit(const Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w,
                         int h, const Surface* tagPlane = nullptr);

} // namespace tinselby
