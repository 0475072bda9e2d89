// Run-mask sprites: per-row runs of transparent and opaque pixels of a sprite
// sheet, blitters that touch only the opaque runs, the .msk file loader and a
// text dump of a 176 x 220 coverage plane.
//
// Run record (3 bytes): type (0 transparent, 1 opaque, 2 end of row, 3 or
// more end of row whose successor row starts with the next record), then a
// 16-bit big-endian length in pixels. Row r's records begin at offset 0 for
// r = 0 and at rowTable entry r - 1 (24-bit big-endian) otherwise.
// .msk file: rowTable (rows x 3 bytes), the run data size (24-bit big-endian),
// the run data.
#pragma once

#include <cstdint>

#include <tinselby/gfx/surface.h>

namespace tinselby {

// A plain record that owns its two buffers (malloc'd; released by
// freeRunMask, not by a destructor). A new one is empty.
struct RunMask {
    std::uint8_t* rowTable = nullptr;  // rowCount 3-byte entries
    std::uint8_t* runData = nullptr;   // runDataBytes bytes of run records
    std::uint32_t rowCount = 0;        // rows loaded (the sheet's height at load time)
    std::uint32_t runDataBytes = 0;
};

// Blitter conventions: x, y signed 16-bit; sx, sy, w, h unsigned 16-bit,
// addressing the sheet and its mask alike; clipped to the destination's full
// size (its clip rectangle is ignored). 0 when rejected: placed wholly off the
// destination (x + w < 0, x > width - 1, likewise y), or the part left after
// clipping not inside the sheet (or the mask's rows, or the tag plane).
// Otherwise 1, also when nothing was drawn. A non-zero mirror flag (low 8
// bits) draws sheet column sx + i at x + w - 1 - i. Weights are alpha >> 2.

// Copies the opaque runs, one memcpy per run; sheet row sy + k on row y + k.
int blitRunMask(Surface& destination, int x, int y, const Surface& sheet, int sx, int sy, int w, int h,
                const RunMask& mask);
// As blitRunMask, optionally mirrored left to right.
int blitRunMaskMirror(Surface& destination, int x, int y, const Surface& sheet, int sx, int sy, int w, int h,
                      const RunMask& mask, int mirror);
// Darkens the destination under the opaque runs, drawn upside down (mask row
// sy + k on row y + h - 1 - k): pixel = mix565(pixel, 0, alpha >> 2), and the
// tag plane (addressed with its own width) takes 0xFFFF there. With a
// non-zero once flag, pixels already tagged 0xFFFF are left alone.
int shadeRunMask(Surface& destination, int x, int y, int sx, int sy, int w, int h, const RunMask& mask,
                 int mirror, Surface& tagPlane, int once, int alpha);
// Mixes the sheet's opaque runs into the destination with weight alpha >> 2,
// drawn upside down like shadeRunMask.
int blitRunMaskAlpha(Surface& destination, int x, int y, const Surface& sheet, int sx, int sy, int w, int h,
                     const RunMask& mask, int mirror, int alpha);

// Loads the .msk file `name` (cut to 12 characters) beside the program for a
// sheet of sheet.height rows. The file is checked whole first: too short for
// its row table or run data, a row-table offset past the run data, or a row
// whose records run past the end leaves `mask` unchanged. On success any
// buffers the mask held are released and replaced.
void loadRunMask(RunMask& mask, const char* name, const Surface& sheet);
// Releases both buffers; the mask becomes empty.
void freeRunMask(RunMask& mask);

// Writes the first 176 x 220 values of the plane's storage as text to
// "mask.msk" beside the program: "%i, " per value, "\r\n" after every 176.
// Returns 1 when the whole file was written and closed; 0 when it cannot be
// created or written, or the plane holds fewer than 176 x 220 pixels.
int dumpCoverage(const Surface& plane);

} // namespace tinselby
