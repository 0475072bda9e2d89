// Rotated blits by inverse mapping.
#include <tinselby/gfx/rotate.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <tinselby/fixmath/fixmath.h>

namespace tinselby {

namespace {

// What the clipping of a rotated blit leaves: the arguments narrowed, and
// the square cut to the destination's clip (left, top, width, height), with
// the offset of its centre (dxc, dyc) from the cut square's corner.
struct RotatedPlan {
    std::int64_t x = 0, y = 0, sx = 0, sy = 0, w = 0, h = 0;
    std::int64_t left = 0, top = 0, width = 0, height = 0, dxc = 0, dyc = 0;
};

// Clips a rotated blit: null when it goes on (nothing to draw when width or
// height is not above 0), otherwise why it is rejected. `tagPlane` only for
// the covering form.
const char* planRotated(const Surface& destination, int xArg, int yArg, const Surface& source, int sxArg, int syArg,
                        int wArg, int hArg, const Surface* tagPlane, RotatedPlan& p)
{
    p.x = asSigned16(xArg, "x");
    p.y = asSigned16(yArg, "y");
    p.sx = asUnsigned16(sxArg, "sx");
    p.sy = asUnsigned16(syArg, "sy");
    p.w = asUnsigned16(wArg, "w");
    p.h = asUnsigned16(hArg, "h");

    // The source rectangle must lie inside the source's clip rectangle
    // (which itself never counts past the storage).
    const std::int64_t srcRight = std::min<std::int64_t>(source.clip.right, source.width);
    const std::int64_t srcBottom = std::min<std::int64_t>(source.clip.bottom, source.height);
    if (p.sx < source.clip.left || p.sy < source.clip.top || p.sx + p.w > srcRight || p.sy + p.h > srcBottom)
        return "the source rectangle is not inside the source's clip";
    if (tagPlane != nullptr) {
        const std::size_t need = std::size_t{destination.width} * destination.height;
        if (tagPlane->pixels == nullptr ? need != 0 : std::size_t{tagPlane->width} * tagPlane->height < need)
            return "the tag plane is smaller than the destination";
    }

    // Half side of the square: about half the rectangle's diagonal.
    const std::int64_t r = static_cast<std::uint32_t>(hypotApprox(static_cast<std::int32_t>(2 * p.w),
                                                                  static_cast<std::int32_t>(2 * p.h))) >> 10;

    // The square, clipped to the destination's clip rectangle.
    const std::int64_t L = destination.pixels != nullptr ? destination.clip.left : 0;
    const std::int64_t T = destination.pixels != nullptr ? destination.clip.top : 0;
    const std::int64_t R = std::min<std::int64_t>(destination.clip.right, destination.pixels ? destination.width : 0);
    const std::int64_t B = std::min<std::int64_t>(destination.clip.bottom, destination.pixels ? destination.height : 0);
    p.left = p.x - r;
    p.top = p.y - r;
    p.width = 2 * r;
    p.height = 2 * r;
    p.dxc = r;
    p.dyc = r;
    if (p.left + 2 * r < L || p.left > R || p.top + 2 * r < T || p.top > B)
        return "the turned square lies wholly outside the destination's clip";
    if (p.left < L) {
        p.width -= L - p.left;
        p.dxc -= L - p.left;
        p.left = L;
    }
    if (p.left + p.width > R)
        p.width = R - p.left;
    if (p.top < T) {
        p.height -= T - p.top;
        p.dyc -= T - p.top;
        p.top = T;
    }
    if (p.top + p.height > B)
        p.height = B - p.top;
    if (p.w == 0 || p.h == 0)
        return "an empty source rectangle";
    return nullptr;
}

template <bool Cover>
int rotated(Surface& destination, int xArg, int yArg, const Surface& source, int sxArg, int syArg, int wArg,
            int hArg, std::int32_t angle, Surface* tagPlane)
{
    RotatedPlan plan;
    if (planRotated(destination, xArg, yArg, source, sxArg, syArg, wArg, hArg, Cover ? tagPlane : nullptr, plan) !=
        nullptr)
        return 0;
    if (plan.width <= 0 || plan.height <= 0)
        return 1;
    const std::int64_t sx = plan.sx, sy = plan.sy, w = plan.w, h = plan.h;
    const std::int64_t left = plan.left, top = plan.top, width = plan.width, height = plan.height;
    const std::int64_t dxc = plan.dxc, dyc = plan.dyc;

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

Error explainRotatedBlit(const Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w,
                         int h, const Surface* tagPlane)
{
    RotatedPlan plan;
    if (const char* why = planRotated(destination, x, y, source, sx, sy, w, h, tagPlane, plan))
        return makeError(ErrorCode::invalidArgument, why);
    return Error{};
}

} // namespace tinselby
