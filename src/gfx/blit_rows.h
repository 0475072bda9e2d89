// Row walking shared by the clipped blitters (internal to gfx).
//
// After clipBlit has accepted a request, every blitter walks the clipped
// rectangle the same way: one pointer per Surface at the first pixel, a kernel
// call per row with the row length, then each pointer steps on by its own
// Surface's width. Kernels are plain loops over [0, w); nothing here tests a
// bound, everything rests on the clipping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/surface.h"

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

// kernel(destinationRow, sourceRow, maskRow, w) for each of the r.h rows.
template <class Kernel>
inline void forEachRow(Surface& destination, const BlitRect& r, const Surface& source, const Surface& mask,
                       Kernel&& kernel)
{
    std::uint16_t* d = pixelAt(destination, r.x, r.y);
    const std::uint16_t* s = pixelAt(source, r.sx, r.sy);
    const std::uint16_t* m = pixelAt(mask, r.mx, r.my);
    const std::size_t dPitch = destination.width;
    const std::size_t sPitch = source.width;
    const std::size_t mPitch = mask.width;
    const int w = r.w;
    for (int row = 0; row < r.h; ++row) {
        kernel(d, s, m, w);
        d += dPitch;
        s += sPitch;
        m += mPitch;
    }
}

// A mask pixel's weight: its green field, bits 10-5, as 0..63.
constexpr int maskWeight(std::uint16_t m) { return (m >> 5) & 63; }

} // namespace gfx_rows
