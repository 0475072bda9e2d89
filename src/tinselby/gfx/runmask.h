// Run-mask sprites: per-row runs of transparent and opaque pixels of a sprite
// sheet, blitters that touch only the opaque runs, and the reader of the
// .msk format from memory.
//
// Run record (3 bytes): type (0 transparent, 1 opaque, 2 end of row, 3 or
// more end of row whose successor row starts with the next record), then a
// 16-bit big-endian length in pixels. Row r's records begin at offset 0 for
// r = 0 and at rowTable entry r - 1 (24-bit big-endian) otherwise.
// .msk file: rowTable (rows x 3 bytes), the run data size (24-bit big-endian),
// the run data.
//
//     OwnedRunMask mask;                       // frees its buffers when it goes
//     if (const Error e = tryLoadRunMaskBytes(mask.mask, mskBytes, sheet); e.ok())
//         blitRunMask(screen, x, y, sheet, 0, 0, sheet.width, sheet.height, mask);
//
// The plain RunMask record, freed by hand with freeRunMask, is the same
// mask without the owner.
#pragma once

#include <cstdint>
#include <span>

#include <tinselby/gfx/error.h>
#include <tinselby/gfx/surface.h>

namespace tinselby {

// A plain record that owns its buffers (malloc'd; released by freeRunMask,
// not by a destructor). A new one is empty.
//
// opaqueSpans is a decoded copy of the runs that loadRunMaskBytes adds for
// the upright copy (blitRunMask, and blitRunMaskMirror unmirrored), which then
// reads no run records: rowCount + 1 row starts, then per row its opaque
// stretches as (first column | column after the last << 16), left to right,
// in sheet columns, then the largest of those columns after the last (so
// that a window as wide skips cutting the stretches), then 1 when no row has
// two stretches or more (else 0), and in that case every row's stretch in
// turn (0 for a row without one). It is null for a mask whose rows do not always start at
// their row-table offset (a type-3 end followed by records the table does not
// point at), and for a mask built by hand; the blitters then walk the run
// records. A mask whose rowTable or runData is changed after loading must
// have opaqueSpans released and set to null, or the copy draws the old runs.
struct RunMask {
    std::uint8_t* rowTable = nullptr;      // rowCount 3-byte entries
    std::uint8_t* runData = nullptr;       // runDataBytes bytes of run records
    std::uint32_t rowCount = 0;            // rows loaded (the sheet's height at load time)
    std::uint32_t runDataBytes = 0;
    std::uint32_t* opaqueSpans = nullptr;  // owned; see above
};

// Blitter conventions: x, y signed 16-bit; sx, sy, w, h unsigned 16-bit (only
// those bits count; the checked build stops the program instead),
// addressing the sheet and its mask alike; clipped to the destination's full
// size (its clip rectangle is ignored). 0 when rejected: placed wholly off the
// destination (x + w < 0, x > width - 1, likewise y), or the part left after
// clipping not inside the sheet (or the mask's rows, or the tag plane).
// Otherwise 1, also when nothing was drawn. A non-zero mirror flag (low 8
// bits) draws sheet column sx + i at x + w - 1 - i. Weights are alpha >> 2.

// Copies the opaque runs, one block copy per run; sheet row sy + k on row y + k.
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

// Why a run-mask blitter given these arguments rejects the call (returns 0),
// by its own steps: ok when it returns 1. invalidArgument naming the step:
// placed wholly off the destination; the clipped rows past the mask's rows
// or without run data; the clipped rectangle outside the sheet or a sheet
// without storage (pass `sheet` null for shadeRunMask, which reads none); the
// tag plane too small (pass `tagPlane` for shadeRunMask only). `upsideDown`
// is true for shadeRunMask and blitRunMaskAlpha, which draw rows flipped.
Error explainRunMaskBlit(const Surface& destination, int x, int y, const Surface* sheet, int sx, int sy, int w,
                         int h, const RunMask& mask, int mirror, bool upsideDown,
                         const Surface* tagPlane = nullptr);

// Reads a mask for a sheet of sheet.height rows from the bytes of a .msk
// file. The bytes are checked whole first: too short for the row table or the
// run data, a row-table offset past the run data, or a row whose records run
// past the end gives 0 and leaves `mask` unchanged. Bytes after the run data
// are ignored. On success (1) any buffers the mask held are released and
// replaced by copies, and opaqueSpans is decoded from them; `bytes` stays
// the caller's. Reading a .msk file from a
// path is in <tinselby/image/files.h> (loadRunMaskPath, loadRunMask).
int loadRunMaskBytes(RunMask& mask, std::span<const std::uint8_t> bytes, const Surface& sheet);
// loadRunMaskBytes with the reason it refused: truncated (too short for the
// row table or the run data), malformed (a row starts past the run data or
// its records run past the end), noMemory.
Error tryLoadRunMaskBytes(RunMask& mask, std::span<const std::uint8_t> bytes, const Surface& sheet);
// Releases the buffers; the mask becomes empty.
void freeRunMask(RunMask& mask);

// A RunMask that owns its buffers (run records, row table and opaque spans)
// and frees them when it goes. Movable, not copyable: the buffers pass to
// the new owner and the source is left empty. It stands wherever a
// const RunMask& is taken; load into `mask`.
struct OwnedRunMask {
    RunMask mask;

    OwnedRunMask() = default;
    // Takes over the buffers of `plain`, which is left empty.
    explicit OwnedRunMask(RunMask&& plain) noexcept : mask(plain) { plain = RunMask{}; }
    ~OwnedRunMask() { freeRunMask(mask); }
    OwnedRunMask(const OwnedRunMask&) = delete;
    OwnedRunMask& operator=(const OwnedRunMask&) = delete;
    OwnedRunMask(OwnedRunMask&& other) noexcept : mask(other.mask) { other.mask = RunMask{}; }
    // Frees the buffers held before; moving a mask onto itself changes nothing.
    OwnedRunMask& operator=(OwnedRunMask&& other) noexcept
    {
        if (this != &other) {
            freeRunMask(mask);
            mask = other.mask;
            other.mask = RunMask{};
        }
        return *this;
    }
    // Hands the buffers back as a plain record (to be freed with
    // freeRunMask) and becomes empty.
    RunMask release() noexcept
    {
        const RunMask plain = mask;
        mask = RunMask{};
        return plain;
    }
    operator const RunMask&() const noexcept { return mask; }
};

} // namespace tinselby
