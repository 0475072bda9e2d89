// Row walking shared by the clipped blitters (internal to gfx).
//
// After clipBlit has accepted a request, every blitter walks the clipped
// rectangle the same way: one pointer per Surface at the first pixel, then
// each pointer steps on by its own Surface's width per row; the pixel kernels
// (kernels.h) take the whole rectangle at once. Nothing here tests a bound,
// everything rests on the clipping.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <tinselby/gfx/kernels.h>
#include <tinselby/gfx/surface.h>

namespace tinselby {

namespace gfx_rows {

inline std::uint16_t* pixelAt(Surface& s, std::int32_t x, std::int32_t y)
{
    return s.pixels + static_cast<std::size_t>(y) * s.width + static_cast<std::size_t>(x);
}

inline const std::uint16_t* pixelAt(const Surface& s, std::int32_t x, std::int32_t y)
{
    return s.pixels + static_cast<std::size_t>(y) * s.width + static_cast<std::size_t>(x);
}

// kernel(destinationRow, sourceRow, w) for each of the r.h rows.
template <class Kernel>
inline void forEachRow(Surface& destination, const BlitRect& r, const Surface& source, Kernel&& kernel)
{
    std::uint16_t* d = pixelAt(destination, r.x, r.y);
    const std::uint16_t* s = pixelAt(source, r.sx, r.sy);
    const std::size_t dPitch = destination.width;
    const std::size_t sPitch = source.width;
    const int w = r.w;
    for (int row = 0; row < r.h; ++row) {
        kernel(d, s, w);
        d += dPitch;
        s += sPitch;
    }
}

// Whether the w x h rectangle at (px, py) lies inside s's clip rectangle, as
// far as its storage reaches: the source containment test of clipBlit.
inline bool holdsRect(const Surface& s, std::int32_t px, std::int32_t py, std::int32_t w, std::int32_t h)
{
    const std::int32_t sl = s.clip.left, st = s.clip.top;
    const std::int32_t sr = std::min<std::int32_t>(s.clip.right, s.width);
    const std::int32_t sb = std::min<std::int32_t>(s.clip.bottom, s.height);
    return px >= sl && py >= st && px + w <= sr && py + h <= sb;
}

// clipBlit itself, inline for the blitters whose whole work is a few pixels.
[[gnu::always_inline]] inline bool clipRequest(const Surface& destination, BlitRect& r, const Surface& source,
                                               const Surface* companion)
{
    // A clip rectangle is never allowed to reach past its Surface's storage.
    const std::int32_t L = std::min<std::int32_t>(destination.clip.left, destination.width);
    const std::int32_t T = std::min<std::int32_t>(destination.clip.top, destination.height);
    const std::int32_t R = std::min<std::int32_t>(destination.clip.right, destination.width);
    const std::int32_t B = std::min<std::int32_t>(destination.clip.bottom, destination.height);

    if (r.x + r.w < L || r.x > R || r.y + r.h < T || r.y > B)
        return false;
    if (r.x < L) {
        const std::int32_t k = L - r.x;
        r.sx = asUnsigned16(r.sx + k);
        r.mx = asUnsigned16(r.mx + k);
        r.w = asUnsigned16(r.w - k);
        r.x = L;
    }
    if (r.x + r.w > R) {
        if (R < r.x)  // only for a clip rectangle whose left lies past its right
            return false;
        r.w = R - r.x;
    }
    if (r.y < T) {
        const std::int32_t k = T - r.y;
        r.sy = asUnsigned16(r.sy + k);
        r.my = asUnsigned16(r.my + k);
        r.h = asUnsigned16(r.h - k);
        r.y = T;
    }
    if (r.y + r.h > B) {
        if (B < r.y)
            return false;
        r.h = B - r.y;
    }

    if (!holdsRect(source, r.sx, r.sy, r.w, r.h))
        return false;
    if (companion != nullptr && !holdsRect(*companion, r.mx, r.my, r.w, r.h))
        return false;
    if (r.w == 0 || r.h == 0)
        return false;
    // A Surface without storage has nothing to read or write.
    if (destination.pixels == nullptr || source.pixels == nullptr ||
        (companion != nullptr && companion->pixels == nullptr))
        return false;
    return true;
}

// The clipped rectangle of a request as a kernel takes it: destination and
// source (and mask) at their first pixels, each with its own pitch.
inline PixelRows rowsOf(Surface& destination, const BlitRect& r, const Surface& source,
                        const Surface* mask = nullptr)
{
    PixelRows rows;
    rows.d = pixelAt(destination, r.x, r.y);
    rows.s = pixelAt(source, r.sx, r.sy);
    rows.dPitch = destination.width;
    rows.sPitch = source.width;
    if (mask != nullptr) {
        rows.m = pixelAt(*mask, r.mx, r.my);
        rows.mPitch = mask->width;
    }
    rows.w = r.w;
    rows.h = r.h;
    rows.overlapping = destination.pixels == source.pixels || (mask != nullptr && destination.pixels == mask->pixels);
    return rows;
}

// The kernels for one call: the vector sets read a block of pixels before
// they write it, so a Surface drawn onto itself (where a pixel's source may
// be a pixel written earlier in the same call) takes the scalar set.
inline const KernelSet& kernelsFor(const Surface& destination, const Surface& source,
                                   const Surface* mask = nullptr)
{
    if (destination.pixels == source.pixels || (mask != nullptr && destination.pixels == mask->pixels))
        return scalarKernels();
    return activeKernels();
}

} // namespace gfx_rows

} // namespace tinselby
