// Rotated blits by inverse mapping.
#include <tinselby/gfx/rotate.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <tinselby/fixmath/fixmath.h>

namespace tinselby {

namespace {

template <bool Cover>
int rotated(Surface& destination, int xArg, int yArg, const Surface& source, int sxArg, int syArg, int wArg,
            int hArg, std::int32_t angle, Surface* tagPlane)
{
    const std::int64_t x = asSigned16(xArg), y = asSigned16(yArg);
    const std::int64_t sx = asUnsigned16(sxArg), sy = asUnsigned16(syArg);
    const std::int64_t w = asUnsigned16(wArg), h = asUnsigned16(hArg);

    // The source rectangle must lie inside the source's clip rectangle
    // (which itself never counts past the storage).
    const std::int64_t srcRight = std::min<std::int64_t>(source.clip.right, source.width);
    const std::int64_t srcBottom = std::min<std::int64_t>(source.clip.bottom, source.height);
    if (sx < source.clip.left || sy < source.clip.top || sx + w > srcRight || sy + h > srcBottom)
        return 0;
    if constexpr (Cover) {
        const std::size_t need = std::size_t{destination.width} * destination.height;
        if (tagPlane->pixels == nullptr ? need != 0 : std::size_t{tagPlane->width} * tagPlane->height < need)
            return 0;
    }

    // Half side of the square: about half the rectangle's diagonal.
    const std::int64_t r = static_cast<std::uint32_t>(hypotApprox(static_cast<std::int32_t>(2 * w),
                                                                  static_cast<std::int32_t>(2 * h))) >> 10;

    // Hundredths of a degree to tenths, after one fold into 0 .. 36000;
    // angles further out are reduced modulo a turn first.
    std::int32_t a = angle;
    if (a < 0)
        a += 36000;
    if (a > 36000)
        a -= 36000;
    if (a < 0 || a > 36000) {
        a %= 36000;
        if (a < 0)
            a += 36000;
    }
    a /= 10;
    const std::int64_t s = sinDeci(a);
    const std::int64_t c = negCosDeci(a);  // minus the cosine

    // The square, clipped to the destination's clip rectangle.
    const std::int64_t L = destination.pixels != nullptr ? destination.clip.left : 0;
    const std::int64_t T = destination.pixels != nullptr ? destination.clip.top : 0;
    const std::int64_t R = std::min<std::int64_t>(destination.clip.right, destination.pixels ? destination.width : 0);
    const std::int64_t B = std::min<std::int64_t>(destination.clip.bottom, destination.pixels ? destination.height : 0);
    std::int64_t left = x - r, top = y - r;
    std::int64_t width = 2 * r, height = 2 * r;
    std::int64_t dxc = r, dyc = r;
    if (left + 2 * r < L || left > R || top + 2 * r < T || top > B)
        return 0;
    if (left < L) {
        width -= L - left;
        dxc -= L - left;
        left = L;
    }
    if (left + width > R)
        width = R - left;
    if (top < T) {
        height -= T - top;
        dyc -= T - top;
        top = T;
    }
    if (top + height > B)
        height = B - top;
    if (w == 0 || h == 0)
        return 0;
    if (width <= 0 || height <= 0)
        return 1;

    // Source centre and the first sample, 16.16. The sample of pixel
    // (X, Y) is U = cu + c*px - s*py, V = cv + s*px + c*py with px = X - x,
    // py = Y - y; 64-bit sums keep it exact for every rectangle size.
    const std::int64_t cu = (2 * sx + w) * 32768;
    const std::int64_t cv = (2 * sy + h) * 32768;
    std::int64_t rowU = cu - c * dxc + s * dyc;
    std::int64_t rowV = cv - s * dxc - c * dyc;

    const std::ptrdiff_t dstWidth = destination.width;
    const std::ptrdiff_t srcWidth = source.width;
    const std::uint16_t* const src = source.pixels;
    std::uint16_t* dstRow = destination.pixels + top * dstWidth + left;
    std::uint16_t* tagRow = Cover ? tagPlane->pixels + top * dstWidth + left : nullptr;
    const std::uint64_t uw = static_cast<std::uint64_t>(w), vh = static_cast<std::uint64_t>(h);
    for (std::int64_t j = 0; j < height; ++j) {
        std::int64_t U = rowU, V = rowV;
        for (std::int64_t i = 0; i < width; ++i) {
            // u - sx and v - sy taken unsigned: one comparison covers both ends.
            const std::uint64_t du = static_cast<std::uint64_t>((U >> 16) - sx);
            const std::uint64_t dv = static_cast<std::uint64_t>((V >> 16) - sy);
            if (du < uw && dv < vh) {
                const std::uint16_t p = src[static_cast<std::ptrdiff_t>(V >> 16) * srcWidth + (U >> 16)];
                if (p != COLOUR_KEY) {
                    dstRow[i] = p;
                    if constexpr (Cover)
                        tagRow[i] = 0xFFFF;
                }
            }
            U += c;
            V += s;
        }
        rowU -= s;
        rowV += c;
        dstRow += dstWidth;
        if constexpr (Cover)
            tagRow += dstWidth;
    }
    return 1;
}

}  // namespace

int blitRotated(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                std::int32_t angle)
{
    return rotated<false>(destination, x, y, source, sx, sy, w, h, angle, nullptr);
}

int blitRotatedCover(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                     std::int32_t angle, Surface& tagPlane)
{
    return rotated<true>(destination, x, y, source, sx, sy, w, h, angle, &tagPlane);
}

} // namespace tinselby
