// Rectangle fills, lines and the filled triangle.
#include <tinselby/gfx/shapes.h>

#include <algorithm>
#include <limits>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <tinselby/gfx/blit_rows.h>
#include <tinselby/gfx/kernels.h>

namespace tinselby {

namespace {

// How a pixel takes the colour; chosen once per call.
enum class Paint {
    Store,  // pixel = colour
    Half,   // pixel = average565(colour, pixel)
    Mix,    // pixel = mix565(pixel, colour, weight)
};

template <Paint P>
constexpr std::uint16_t paintPixel(std::uint16_t pixel, std::uint16_t colour, int weight)
{
    if constexpr (P == Paint::Store)
        return colour;
    else if constexpr (P == Paint::Half)
        return average565(colour, pixel);
    else
        return mix565(pixel, colour, weight);
}

// n pixels from p, `step` elements apart (a column).
template <Paint P>
inline void paintRun(std::uint16_t* p, std::ptrdiff_t n, std::ptrdiff_t step, std::uint16_t colour, int weight)
{
    for (std::ptrdiff_t i = 0; i < n; ++i, p += step)
        *p = paintPixel<P>(*p, colour, weight);
}

// n neighbouring pixels from p (a row), eight at a time so that the
// compiler can keep each block in vector registers.
template <Paint P>
inline void paintRow(std::uint16_t* __restrict p, std::ptrdiff_t n, std::uint16_t colour, int weight)
{
    std::ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            p[i + k] = paintPixel<P>(p[i + k], colour, weight);
    for (; i < n; ++i)
        p[i] = paintPixel<P>(p[i], colour, weight);
}

// The clip rectangle, never reaching past the storage.
struct Bounds {
    std::int64_t left, top, right, bottom;
};

Bounds clipBounds(const Surface& s)
{
    if (s.pixels == nullptr)
        return {0, 0, 0, 0};
    return {s.clip.left, s.clip.top, std::min<std::int64_t>(s.clip.right, s.width),
            std::min<std::int64_t>(s.clip.bottom, s.height)};
}

// One line of n pixels from the smaller end to before the larger one, along
// `along` (columns for a horizontal line) at the fixed `across` position.
// Sums are taken in 64 bits so that no argument can overflow them.
template <Paint P, bool Horizontal>
void drawLine(Surface& s, const Bounds& b, std::int64_t end1, std::int64_t across, std::int64_t end2,
              std::uint16_t colour, int weight)
{
    std::int64_t n = end2 - end1;
    if (n == 0)
        return;
    std::int64_t start = end1;
    if (n < 0) {
        start = end2;
        n = -n;
    }
    const std::int64_t lo = Horizontal ? b.left : b.top;
    const std::int64_t hi = Horizontal ? b.right : b.bottom;
    const std::int64_t acrossLo = Horizontal ? b.top : b.left;
    const std::int64_t acrossHi = Horizontal ? b.bottom : b.right;
    if (start + n < lo || start > hi || across < acrossLo || across >= acrossHi)
        return;
    if (start < lo) {
        n -= lo - start;
        start = lo;
    }
    if (start + n > hi)
        n = hi - start;
    if (n <= 0)
        return;
    const std::ptrdiff_t width = s.width;
    if constexpr (Horizontal && P == Paint::Mix) {
        PixelRows row;
        row.d = s.pixels + across * width + start;
        row.w = static_cast<int>(n);
        row.h = 1;
        activeKernels().mixToColour(row, {.colour = colour, .weight = weight});
    } else if constexpr (Horizontal)
        paintRow<P>(s.pixels + across * width + start, n, colour, weight);
    else
        paintRun<P>(s.pixels + start * width + across, n, width, colour, weight);
}

// Alpha of the lines and the triangle: below 4 nothing, 255 a store, the rest a mix.
template <bool Horizontal>
void line(Surface& s, std::int64_t end1, std::int64_t across, std::int64_t end2, std::uint16_t colour, int alpha)
{
    const int a = alpha & 0xFF;
    if (a < 4)
        return;
    const Bounds b = clipBounds(s);
    if (a == 255)
        drawLine<Paint::Store, Horizontal>(s, b, end1, across, end2, colour, 0);
    else
        drawLine<Paint::Mix, Horizontal>(s, b, end1, across, end2, colour, a >> 2);
}

// Rectangle clipped to the Surface's full size; false when rejected.
// w or h may come out 0. Inlined: for a small rectangle the call would cost
// more than the clipping.
[[gnu::always_inline]] inline bool clipToSurface(const Surface& s, std::int64_t& x, std::int64_t& y, std::int64_t& w, std::int64_t& h)
{
    const std::int64_t W = s.pixels != nullptr ? s.width : 0;
    const std::int64_t H = s.pixels != nullptr ? s.height : 0;
    if (x + w < 0 || x > W || y + h < 0 || y > H)
        return false;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (x + w > W)
        w = W - x;
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (y + h > H)
        h = H - y;
    return true;
}

// The solid fill of rows of 16 pixels or more through the fill kernel,
// whole rows of the Surface (back to back in storage) as one long row. A
// function of its own: a small rectangle's fill then sets up no kernel call.
[[gnu::noinline]] void fillByKernel(std::uint16_t* row, std::ptrdiff_t width, std::int64_t w, std::int64_t h,
                                    std::uint16_t colour)
{
    PixelRows rows;
    rows.d = row;
    rows.dPitch = width;
    const bool oneRun = w == width && w * h <= std::numeric_limits<int>::max();
    rows.w = static_cast<int>(oneRun ? w * h : w);
    rows.h = static_cast<int>(oneRun ? 1 : h);
    activeKernels().fill(rows, {.colour = colour});
}

template <Paint P>
[[gnu::always_inline]] inline void fillRows(Surface& s, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint16_t colour,
              int weight)
{
    const std::ptrdiff_t width = s.width;
    std::uint16_t* row = s.pixels + y * width + x;
    if constexpr (P == Paint::Mix) {
        // The mix runs through the pixel kernels, the whole rectangle at once
        // (whole rows of the Surface as one long row).
        PixelRows rows;
        rows.d = row;
        rows.dPitch = width;
        rows.w = static_cast<int>(w);
        rows.h = static_cast<int>(h);
        activeKernels().mixToColour(gfx_rows::asOneRow(rows), {.colour = colour, .weight = weight});
        return;
    }
    if constexpr (P == Paint::Store) {
        // Rows of a vector's width or more go to the fill kernel; a few
        // pixels are stored here at once.
        if (w >= 16) {
            fillByKernel(row, width, w, h, colour);
            return;
        }
        // Narrower than a block of eight: plain stores, no vector to set up.
        if (w < 8) {
            for (std::int64_t j = 0; j < h; ++j, row += width)
                for (std::int64_t i = 0; i < w; ++i)
                    row[i] = colour;
            return;
        }
    }
    for (std::int64_t j = 0; j < h; ++j, row += width)
        paintRow<P>(row, w, colour, weight);
}

// The triangle's spans for rows yFirst .. yLast, edges starting at `left` and
// `right` (16.16) and stepping once per row.
struct Spans {
    Surface& surface;
    Bounds bounds;
    std::uint16_t colour;
    int weight;

    template <Paint P>
    void rows(std::int64_t yFirst, std::int64_t yLast, std::int64_t left, std::int64_t right, std::int64_t stepL,
              std::int64_t stepR) const
    {
        // Rows outside the clip rectangle draw nothing: start at the first
        // visible row with the edges moved on by the skipped steps (exact,
        // the sums have no rounding), stop after the last visible one.
        if (yFirst < bounds.top) {
            if (yLast < bounds.top)
                return;
            const std::int64_t k = bounds.top - yFirst;
            left += k * stepL;
            right += k * stepR;
            yFirst = bounds.top;
        }
        yLast = std::min(yLast, bounds.bottom - 1);
        for (std::int64_t y = yFirst; y <= yLast; ++y) {
            drawLine<P, true>(surface, bounds, left >> 16, y, right >> 16, colour, weight);
            left += stepL;
            right += stepR;
        }
    }
};

// ((a) << 16) / d, truncated toward zero, in 64 bits.
constexpr std::int64_t edgeStep(std::int64_t dx, std::int64_t dy) { return dx * 65536 / dy; }

template <Paint P>
void scanTriangle(Surface& s, const Spans& spans, std::int64_t xa, std::int64_t ya, std::int64_t xb,
                  std::int64_t yb, std::int64_t xc, std::int64_t yc)
{
    const std::int64_t lastRow = static_cast<std::int64_t>(s.height) - 1;
    if (ya == yb) {  // flat top: edges A-C and B-C
        spans.rows<P>(ya, std::min(yc, lastRow), xa * 65536, xb * 65536, edgeStep(xc - xa, yc - ya),
                      edgeStep(xc - xb, yc - yb));
        return;
    }
    if (yb == yc) {  // flat bottom: edges A-B and A-C from the apex
        spans.rows<P>(ya, std::min(yb, lastRow), xa * 65536, xa * 65536, edgeStep(xb - xa, yb - ya),
                      edgeStep(xc - xa, yc - ya));
        return;
    }
    // General case: the long edge A-C crosses row yb at column xm.
    const std::int64_t q = edgeStep(yb - ya, yc - ya);
    const std::int64_t xm = (xa * 65536 + q * (xc - xa)) >> 16;
    const bool longLeft = xm < xb;
    const std::int64_t leftMid = longLeft ? xm : xb;
    const std::int64_t rightMid = longLeft ? xb : xm;
    const std::int64_t l1 = edgeStep(leftMid - xa, yb - ya);
    const std::int64_t r1 = edgeStep(rightMid - xa, yb - ya);
    const std::int64_t l2 = edgeStep(xc - leftMid, yc - yb);
    const std::int64_t r2 = edgeStep(xc - rightMid, yc - yb);
    const std::int64_t ybClipped = std::min(yb, lastRow);
    spans.rows<P>(ya, ybClipped, xa * 65536, xa * 65536, l1, r1);
    if (ybClipped >= lastRow)
        return;
    // The second part starts one step below row yb.
    spans.rows<P>(yb + 1, std::min(yc, lastRow), leftMid * 65536 + l2, rightMid * 65536 + r2, l2, r2);
}

}  // namespace

int fillRect(Surface& surface, int x, int y, int w, int h, std::uint16_t colour)
{
    // The rectangle cut to the storage by its edges, as clipToSurface cuts it
    // (each edge in 64 bits, so no sum overflows); nothing left is a
    // rejection. Without clipToSurface's branches a small fill is a few
    // selects and its stores.
    const std::int64_t W = surface.pixels != nullptr ? surface.width : 0;
    const std::int64_t H = surface.pixels != nullptr ? surface.height : 0;
    const std::int64_t left = std::max<std::int64_t>(x, 0), right = std::min(std::int64_t{x} + w, W);
    const std::int64_t top = std::max<std::int64_t>(y, 0), bottom = std::min(std::int64_t{y} + h, H);
    if (left >= right || top >= bottom)
        return 0;
    fillRows<Paint::Store>(surface, left, top, right - left, bottom - top, colour, 0);
    return 1;
}

int fillRectAlpha(Surface& surface, int x, int y, int w, int h, std::uint16_t colour, int alpha)
{
    std::int64_t cx = x, cy = y, cw = w, ch = h;
    if (!clipToSurface(surface, cx, cy, cw, ch))
        return 0;
    if (cw <= 0 || ch <= 0)
        return 1;
    const int a = alpha & 0xFF;
    if (a == 255)
        fillRows<Paint::Store>(surface, cx, cy, cw, ch, colour, 0);
    else if (a == 127)
        fillRows<Paint::Half>(surface, cx, cy, cw, ch, colour, 0);
    else
        fillRows<Paint::Mix>(surface, cx, cy, cw, ch, colour, a >> 2);
    return 1;
}

void lineVertical(Surface& surface, int x, int y1, int y2, std::uint16_t colour, int alpha)
{
    line<false>(surface, y1, x, y2, colour, alpha);
}

void lineHorizontal(Surface& surface, int x1, int y, int x2, std::uint16_t colour, int alpha)
{
    line<true>(surface, x1, y, x2, colour, alpha);
}

void fillTriangle(Surface& surface, int x0, int y0, int x1, int y1, int x2, int y2, std::uint16_t colour,
                  int alpha)
{
    // Sort into A (top), B, C (bottom); a tie in y puts the smaller x first.
    struct Vertex {
        std::int64_t x, y;
    };
    Vertex v[3] = {{x0, y0}, {x1, y1}, {x2, y2}};
    auto order = [&v](int i, int j) {
        if (v[j].y < v[i].y || (v[j].y == v[i].y && v[j].x < v[i].x))
            std::swap(v[i], v[j]);
    };
    order(0, 1);
    order(0, 2);
    order(1, 2);
    const auto [xa, ya] = v[0];
    const auto [xb, yb] = v[1];
    const auto [xc, yc] = v[2];

    if (ya == yb && yb == yc) {
        line<true>(surface, xa, ya, xc, colour, alpha);
        return;
    }
    if ((ya == yb || yb == yc) && xa == xb && xb == xc) {
        line<false>(surface, ya, xa, yc, colour, alpha);
        return;
    }
    const int a = alpha & 0xFF;
    if (a < 4)
        return;
    const Spans spans{surface, clipBounds(surface), colour, a >> 2};
    if (a == 255)
        scanTriangle<Paint::Store>(surface, spans, xa, ya, xb, yb, xc, yc);
    else
        scanTriangle<Paint::Mix>(surface, spans, xa, ya, xb, yb, xc, yc);
}

} // namespace tinselby
