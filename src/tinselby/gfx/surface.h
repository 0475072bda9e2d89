// The engine's raster type: a 16-bit RGB565 pixel block with a clip
// rectangle, plus the pixel mixing and clipping that every blitter shares.
//
// Pixel format (one uint16_t): bits 15-11 red (0-31), 10-5 green (0-63),
// 4-0 blue (0-31). Surfaces own their storage, are moved but never copied,
// and rows follow each other with no gap (the width is the pitch).
//
//     Surface canvas;
//     canvas.resize(176, 220);          // storage cleared to 0, clip the whole Surface
//     canvas.fill(0x001F);              // blue
//     canvas.clip = {8, 8, 168, 212};   // clipped drawing stays 8 pixels inside
//     canvas.setPixel(10, 10, mix565(canvas.getPixel(10, 10), 0xFFFF, 32));  // halfway to white
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tinselby {

// Transparent colour of the keyed blitters and the font strips: red 31, blue 31.
inline constexpr std::uint16_t COLOUR_KEY = 0xF81F;

// 8-bit channels of an RGB565 pixel, the top bits repeated into the low ones
// so that 31 and 63 become 255.
inline std::uint8_t red8(std::uint16_t p) { return static_cast<std::uint8_t>(((p >> 11) << 3) | (p >> 13)); }
inline std::uint8_t green8(std::uint16_t p)
{
    return static_cast<std::uint8_t>((((p >> 5) & 63) << 2) | ((p >> 9) & 3));
}
inline std::uint8_t blue8(std::uint16_t p) { return static_cast<std::uint8_t>(((p & 31) << 3) | ((p >> 2) & 7)); }

// Clip rectangle: left and top inclusive, right and bottom exclusive.
struct ClipRect {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t right = 0;
    std::uint16_t bottom = 0;
};

struct Surface {
    std::uint16_t* pixels = nullptr;  // owned; width * height pixels, null without storage
    std::uint16_t width = 0;          // pixels per row, also the row pitch
    std::uint16_t height = 0;
    ClipRect clip;                    // narrowed by setting the fields directly

    Surface() = default;
    ~Surface();
    // Not copyable: two Surfaces never share storage.
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    // Movable: the storage, size and clip pass to the new owner and the
    // source is left 0 x 0 without storage, clip all 0. Assignment releases
    // the storage held before; assigning a Surface to itself changes nothing.
    // So a Surface can be returned from a function and kept in a container.
    Surface(Surface&& other) noexcept;
    Surface& operator=(Surface&& other) noexcept;

    // Sizes are 16-bit: a wider int passed here is cut by the conversion (the
    // data model keeps sizes below 32,768). Same size as now: nothing happens. Otherwise new storage of the new size,
    // cleared to 0, with the clip rectangle reset to the whole Surface (see
    // allocate for sizes with a zero side).
    void resize(std::uint16_t newWidth, std::uint16_t newHeight);
    // New storage for the width and height already in the record, cleared to 0,
    // clip reset. A size with a zero side (5 x 0) keeps its size and clip and
    // has no storage; only when storage for a non-empty size cannot be had
    // does the Surface end up 0 x 0.
    void allocate();
    // Releases the storage; the Surface becomes 0 x 0 with an empty clip.
    void release();
    // Every pixel of the storage becomes `colour` (the clip is ignored);
    // two pixels per 32-bit store.
    void fill(std::uint16_t colour);
    // Stores `colour` at (x, y) when inside the clip rectangle.
    void setPixel(int x, int y, std::uint16_t colour);
    // The pixel at (x, y) when inside the clip rectangle, otherwise 0.
    std::uint16_t getPixel(int x, int y) const;
    // Copies this Surface's width * height pixels from `source` as one block.
    // Unchecked: the source must hold at least as many pixels. Returns 1.
    int copyPixels(const Surface& source);
    // Row r (0 .. height-1) takes `width` pixels of `source` from (sx, sy + r).
    // Unchecked: the region must lie inside the source. Returns 1.
    int copyRegion(const Surface& source, std::uint16_t sx, std::uint16_t sy);
};

// Each channel becomes d + floor((t - d) * w / 64), w in 0..63, on two lanes
// at once: red+blue (0xF81F) and green (0x07E0), one multiply per lane.
constexpr std::uint16_t mix565(std::uint16_t d, std::uint16_t t, int w)
{
    const std::int32_t rb = d & 0xF81F;
    const std::int32_t g = d & 0x07E0;
    // The red difference is a multiple of 2048, so the shifted blue remainder
    // never reaches the red field; bits left in 10-5 are masked away.
    const std::int32_t rb2 = rb + ((((t & 0xF81F) - rb) * w) >> 6);
    const std::int32_t g2 = g + ((((t & 0x07E0) - g) * w) >> 6);
    return static_cast<std::uint16_t>((rb2 & 0xF81F) | (g2 & 0x07E0));
}

// Each channel becomes floor(a / 2) + floor(b / 2): 0x7BEF clears the bit each
// channel's lowest bit shifts into its neighbour, so the halves add without carry.
constexpr std::uint16_t average565(std::uint16_t a, std::uint16_t b)
{
    return static_cast<std::uint16_t>(((a >> 1) & 0x7BEF) + ((b >> 1) & 0x7BEF));
}

// A blit request as the blitters receive it, and as clipBlit leaves it.
struct BlitRect {
    std::int32_t x = 0, y = 0;    // destination position
    std::int32_t sx = 0, sy = 0;  // source position
    std::int32_t mx = 0, my = 0;  // companion (mask) position
    std::int32_t w = 0, h = 0;    // size
};

// One sprite of a batch call: where it is drawn and the source rectangle it
// takes, as the one-sprite call's x, y, sx, sy, w, h (narrowed the same way).
struct SpriteBlit {
    std::int32_t x = 0, y = 0;
    std::int32_t sx = 0, sy = 0;
    std::int32_t w = 0, h = 0;
};

// The shared clipping and rejection procedure: clips `r` to the destination's
// clip rectangle, moving the source (and companion) position with it, then
// requires the surviving source (and companion) rectangle inside their own
// clip rectangles. Returns false to reject; true leaves a non-empty rectangle.
// Arguments are taken as the blitters' types hold them: x, y signed 16-bit,
// the rest unsigned 16-bit.
bool clipBlit(const Surface& destination, BlitRect& r, const Surface& source,
              const Surface* companion = nullptr);

// The checked build (CMake option TINSELBY_CHECKED_NARROWING) stops the
// program when a blitter's position is outside -32768 .. 32767 or a source
// position or size outside 0 .. 65535, instead of keeping the low 16 bits.
#ifdef TINSELBY_CHECKED_NARROWING
inline constexpr bool CHECKED_NARROWING = true;
#else
inline constexpr bool CHECKED_NARROWING = false;
#endif

// Prints "tinselby: <what> <value> is outside the <range> range" to stderr
// and aborts. Called only by the checked build.
[[noreturn]] void narrowingFault(const char* what, std::int32_t value, const char* range);

// Narrowing helpers for blitter arguments: only the low 16 (or 8) bits count
// (in the checked build, a position or size that does not fit stops the
// program; `what` names it). The alpha byte is never checked.
constexpr std::int32_t asSigned16(std::int32_t v, const char* what = "position")
{
    if constexpr (CHECKED_NARROWING)
        if (!std::is_constant_evaluated() && (v < -32768 || v > 32767))
            narrowingFault(what, v, "signed 16-bit");
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}
constexpr std::int32_t asUnsigned16(std::int32_t v, const char* what = "size")
{
    if constexpr (CHECKED_NARROWING)
        if (!std::is_constant_evaluated() && (v < 0 || v > 65535))
            narrowingFault(what, v, "unsigned 16-bit");
    return static_cast<std::uint16_t>(v);
}
constexpr std::int32_t asByte(std::int32_t v) { return static_cast<std::uint8_t>(v); }
// The low 16 bits, never checked: for the wraps that clipping itself makes
// (a source position moved past 65535 with the clipped edge).
constexpr std::int32_t wrapUnsigned16(std::int32_t v) { return static_cast<std::uint16_t>(v); }

// Makes a BlitRect from blitter arguments, narrowed to the data model's types.
constexpr BlitRect makeBlitRect(int x, int y, int sx, int sy, int w, int h, int mx = 0, int my = 0)
{
    BlitRect r;
    r.x = asSigned16(x, "x");
    r.y = asSigned16(y, "y");
    r.sx = asUnsigned16(sx, "sx");
    r.sy = asUnsigned16(sy, "sy");
    r.w = asUnsigned16(w, "w");
    r.h = asUnsigned16(h, "h");
    r.mx = asUnsigned16(mx, "mx");
    r.my = asUnsigned16(my, "my");
    return r;
}

} // namespace tinselby
