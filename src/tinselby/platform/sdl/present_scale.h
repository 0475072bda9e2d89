// The display's RGB565 frame enlarged by a whole number into 32-bit
// XRGB8888 pixels, for a window shown without a graphics card's help, and
// the parts of a frame that changed since the last one, so that only those
// are enlarged and sent to the screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tinselby/gfx/kernels.h>  // KernelPath
#include <tinselby/gfx/surface.h>  // red8, green8, blue8

namespace tinselby {

namespace platform::sdl {

// A rectangle of the display, in display pixels: x, y its top-left, w x h
// its size.
struct DisplayRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// RGB565 to XRGB8888, each channel widened by repeating its top bits (31 and
// 63 become 255), the unused top byte 0xFF. Inline: the vector paths widen
// the last pixels of a short run one by one, and most runs are short.
inline std::uint32_t xrgbFrom565(std::uint16_t pixel)
{
    return 0xFF000000u | (std::uint32_t{red8(pixel)} << 16) | (std::uint32_t{green8(pixel)} << 8) | blue8(pixel);
}

// Writes `rect` of `source` (rows `sourcePitch` pixels apart) enlarged
// `scale` times (at least 1) into `out`, the enlarged display's top-left
// pixel, whose rows are `outPitchBytes` apart (a multiple of 4): display
// pixel (x, y) becomes the scale x scale block at (x * scale, y * scale).
// Nothing outside the rect's blocks is written. Through the vector code of
// `path` (SSE2 and NEON write 4 pixels a store, AVX2 8), or the best at or
// below it that this build and CPU run; the scalar path (and any other)
// widens each pixel once and stores it pixel by pixel. The rows below the first of each block are
// copied from it by memcpy, through the cache: stores that bypass it were
// slower, by twice for a frame's changes (mostly short rows, whose cache
// lines they leave partly written) and for whole frames too.
void enlargeTo8888(KernelPath path, const std::uint16_t* source, int sourcePitch, DisplayRect rect, int scale,
                   std::uint32_t* out, std::size_t outPitchBytes);

// Changes within a row are enlarged in runs: a changed pixel at most this
// many pixels after the run's last changed one joins the run, so a run goes
// on over at most CHANGE_RUN_GAP - 1 unchanged pixels.
inline constexpr int CHANGE_RUN_GAP = 2;

// How the vector paths write a frame's changes into the output:
//  - pieces: only the runs of changed pixels of each row;
//  - wholeLines: the runs widened to the whole 64-byte lines they touch
//    (within `rect`), so that no line is written in part, which makes an
//    ordinary store read the line first. The widening writes pixels that
//    did not change, with what the output shows already. Where the output's
//    rows are not whole lines apart, as pieces. It pays where the output is
//    in huge pages; in 4 KB pages the TLB misses of the extra lines cost
//    more than the reads it spares.
enum class ChangeWrites { pieces, wholeLines };

// Where `current` differs from `previous` inside `rect` (both with rows
// `sourcePitch` pixels apart), writes `current` enlarged as enlargeTo8888
// does; the other blocks of the output are left as they are. The output
// must show `previous` enlarged already (see ChangeWrites).
void enlargeChangesTo8888(KernelPath path, const std::uint16_t* previous, const std::uint16_t* current,
                          int sourcePitch, DisplayRect rect, int scale, std::uint32_t* out, std::size_t outPitchBytes,
                          ChangeWrites writes = ChangeWrites::pieces);

// Where enlargeChangesTo8888 notes the runs it enlarged, as boxes of the
// enlarged picture: the run of w pixels from (x, y) becomes the box
// (x * scale, y * scale, w * scale, boxHeight), in `out` (room for
// `maxBoxes`), rows top to bottom, each left to right (so that boxes of a
// height of at most the scale lie in rows of equal height). `count` is set
// to how many runs there were, more than `maxBoxes` when they did not fit
// (the boxes are then not all there; the enlarging is whole either way).
struct ChangedBoxes {
    DisplayRect* out = nullptr;
    int maxBoxes = 0;
    int boxHeight = 1;
    int count = 0;
};

// enlargeChangesTo8888, noting its runs in `boxes`.
void enlargeChangesTo8888(KernelPath path, const std::uint16_t* previous, const std::uint16_t* current,
                          int sourcePitch, DisplayRect rect, int scale, std::uint32_t* out, std::size_t outPitchBytes,
                          ChangedBoxes& boxes, ChangeWrites writes = ChangeWrites::pieces);

// The whole `width` x `height` display (rows `width` apart) through the path
// the blitters use (activeKernels()).
void scaleTo8888(const std::uint16_t* source, int width, int height, int scale, std::uint32_t* out,
                 std::size_t outPitchBytes);

// The same, pixel by pixel: the reference every path is tested against.
void scaleTo8888Reference(const std::uint16_t* source, int width, int height, int scale, std::uint32_t* out,
                          std::size_t outPitchBytes);

// Changes are found in tiles of this many display pixels across and rows
// down; the last column and row of tiles may be narrower or shorter.
inline constexpr int CHANGE_TILE_WIDTH = 8;
inline constexpr int CHANGE_TILE_HEIGHT = 4;

// Rectangles covering every pixel at which `current` differs from
// `previous` (both `width` x `height`, rows `width` apart), written to `out`
// (room for `maxRects`, at least 1); returns how many. They do not overlap,
// lie inside the display, and follow the tiles: in each row of tiles, runs
// of changed tiles, two runs with a single unchanged tile between them taken
// as one. Should more than `maxRects` be needed, the last one covers every
// row of tiles from where they ran out down to the last change, across the
// whole width. 0 when the two are the same.
int changedRects(const std::uint16_t* previous, const std::uint16_t* current, int width, int height,
                 DisplayRect* out, int maxRects);

} // namespace platform::sdl

} // namespace tinselby
