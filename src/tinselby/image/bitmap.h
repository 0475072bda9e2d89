// Bitmap resources to Surfaces.
//
// A "BITMAP" resource holds a device-independent bitmap the way a module's
// bitmap resource does: a BITMAPINFOHEADER (little-endian), a palette of
// 4-byte blue, green, red, 0 entries, then the pixel rows bottom-up, each
// padded to a multiple of 4 bytes. There is no 14-byte file header.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tinselby/gfx/error.h>
#include <tinselby/gfx/surface.h>
#include <tinselby/image/resource.h>

namespace tinselby {

// A checked view of one device-independent bitmap, pointing into data that
// the caller keeps alive (a resource's static bytes). Produced by parseDib.
struct DibView {
    std::int32_t width = 0;                 // pixels, 1 .. 32767
    std::int32_t height = 0;                // rows, 1 .. 32767 (stored bottom-up)
    std::int32_t bitsPerPixel = 0;          // 1, 4, 8, 16 (5-5-5), 24 or 32
    const unsigned char* palette = nullptr; // paletteEntries * 4 bytes, blue green red 0
    std::int32_t paletteEntries = 0;        // 0 for 16, 24 and 32 bits
    const unsigned char* rows = nullptr;    // the first row in memory: the picture's bottom row
    std::size_t stride = 0;                 // bytes from one row to the next
};

// Largest width or height a bitmap may have (Surfaces stay below 32,768).
inline constexpr std::int32_t DIB_MAX_DIMENSION = 32767;

// Checks `size` bytes at `data` as a device-independent bitmap and fills `view`.
// Accepts a 40-, 108- or 124-byte info header, one plane, uncompressed data of
// 1, 4, 8, 16, 24 or 32 bits per pixel, width and height 1 .. 32767 (at most
// 32764 wide below 24 bits, so the rounded width stays below 32,768), a palette
// and rows that lie inside the data. Returns false (view untouched) otherwise.
bool parseDib(const unsigned char* data, std::size_t size, DibView& view);

// The width the Surface takes for a bitmap of `width` pixels and `bitsPerPixel`:
// the width itself at 24 bits, otherwise rounded up to a multiple of 4.
std::int32_t bitmapSurfaceWidth(std::int32_t width, std::int32_t bitsPerPixel);

// Converts bottom-up 24-bit blue-green-red rows into `surface`, which the caller
// has sized width x height: memory row r goes to Surface row height-1-r; each
// pixel becomes ((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3).
void convertBgr24Rows(const unsigned char* rows, std::size_t strideBytes, std::int32_t width,
                      std::int32_t height, Surface& surface);

// Turns a bitmap that parseDib accepted into `surface`. A 24-bit bitmap is
// converted as it stands (width x height). Every other depth is first expanded
// into a zero-filled 24-bit bitmap W4 = ((width + 3) / 4) * 4 pixels wide and
// converted from there, so the Surface is W4 x height and the added columns are
// black. If storage cannot be had, the Surface is left as it was.
void bitmapToSurface(const DibView& bitmap, Surface& surface);

// Finds "BITMAP" resource `number` in `module` (null: the program's own),
// checks it with parseDib and converts it with bitmapToSurface. A number that
// names no bitmap, or data that fails the checks, leaves the Surface as it was.
void loadBitmapResource(std::uint16_t number, Surface& surface, ModuleHandle module = nullptr);
// loadBitmapResource with the reason it left the Surface alone: notFound (no
// such bitmap), malformed (data that parseDib refuses).
Error tryLoadBitmapResource(std::uint16_t number, Surface& surface, ModuleHandle module = nullptr);

} // namespace tinselby
