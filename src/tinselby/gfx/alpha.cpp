#include <tinselby/gfx/alpha.h>

#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/blit_rows.h>

namespace tinselby {

using gfx_rows::Keyed;
using gfx_rows::pixelRows;
using gfx_rows::maskWeight;

namespace {

// Per-pixel rules, one functor per rule. pixelRows is instantiated for each,
// so every rule has its own loop and the choice is made once per call.

// d = average565(d, s)
struct HalfMix {
    std::uint16_t operator()(std::uint16_t d, std::uint16_t s) const { return average565(d, s); }
};
// d = mix565(d, s, weight)
struct WeightedMix {
    int weight;
    std::uint16_t operator()(std::uint16_t d, std::uint16_t s) const { return mix565(d, s, weight); }
};
// d = s
struct KeyedStore {
    std::uint16_t operator()(std::uint16_t, std::uint16_t s) const { return s; }
};
// d = average565(s, d)  (operand order as in the keyed alpha rule; the sum is the same)
struct KeyedHalfMix {
    std::uint16_t operator()(std::uint16_t d, std::uint16_t s) const { return average565(s, d); }
};
// d = c
struct TintSolid {
    std::uint16_t colour;
    std::uint16_t operator()(std::uint16_t, std::uint16_t) const { return colour; }
};
// d = average565(s, c)
struct TintHalf {
    std::uint16_t colour;
    std::uint16_t operator()(std::uint16_t, std::uint16_t s) const { return average565(s, colour); }
};
// d = mix565(s, c, weight): the source moved toward the colour.
struct TintMix {
    std::uint16_t colour;
    int weight;
    std::uint16_t operator()(std::uint16_t, std::uint16_t s) const { return mix565(s, colour, weight); }
};

// Mask weight m = green field of the mask pixel; the pixel weight is
// weightOf(m), and d = mix565(d, s, weight).
template <class Weight>
struct MaskedMix {
    Weight weightOf;
    std::uint16_t operator()(std::uint16_t d, std::uint16_t s, std::uint16_t m) const
    {
        return mix565(d, s, weightOf(maskWeight(m)));
    }
};
template <class Weight>
MaskedMix(Weight) -> MaskedMix<Weight>;

} // namespace

int blitAlpha(Surface& destination, int x, int y, const Surface& source, int alpha)
{
    return blitAlpha(destination, x, y, source, 0, 0, source.width, source.height, alpha);
}

int blitAlpha(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h, int alpha)
{
    const int a = asByte(alpha);
    if (a == 255)
        return blit(destination, x, y, source, sx, sy, w, h);
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!clipBlit(destination, r, source))
        return 0;
    if (a == 127)
        pixelRows(destination, r, source, HalfMix{});
    else if (a >= 4)
        pixelRows(destination, r, source, WeightedMix{a >> 2});
    // Alpha 0-3 mixes at weight 0, mix565(d, s, 0) = d: nothing to write.
    return 1;
}

int blitMasked(Surface& destination, int x, int y, const Surface& source, const Surface& mask, int alpha)
{
    return blitMasked(destination, x, y, source, 0, 0, source.width, source.height, mask, 0, 0, alpha);
}

int blitMasked(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
               const Surface& mask, int mx, int my, int alpha)
{
    const int a = asByte(alpha);
    if (a < 4)
        return 0;
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h, mx, my);
    if (!clipBlit(destination, r, source, &mask))
        return 0;
    if (a == 255) {
        // weight = m
        pixelRows(destination, r, source, mask, MaskedMix{[](int m) { return m; }});
    } else {
        // weight = floor(m * alpha / 256); the same as (((m << 2) * alpha) >> 8) >> 2,
        // since the two right shifts compose into one floor by 1024 of 4 * m * alpha.
        pixelRows(destination, r, source, mask, MaskedMix{[a](int m) { return (m * a) >> 8; }});
    }
    return 1;
}

int blitKeyedAlpha(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                   std::uint16_t key, int alpha)
{
    const int a = asByte(alpha);
    if (a < 4)
        return 0;
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!clipBlit(destination, r, source))
        return 0;
    if (a == 255)
        pixelRows(destination, r, source, Keyed{key, KeyedStore{}});
    else if (a == 127)
        pixelRows(destination, r, source, Keyed{key, KeyedHalfMix{}});
    else
        pixelRows(destination, r, source, Keyed{key, WeightedMix{a >> 2}});
    return 1;
}

int blitTinted(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
               std::uint16_t colour, std::uint16_t key, int alpha)
{
    const int a = asByte(alpha);
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!clipBlit(destination, r, source))
        return 0;
    if (a == 255)
        pixelRows(destination, r, source, Keyed{key, TintSolid{colour}});
    else if (a < 4)
        pixelRows(destination, r, source, Keyed{key, KeyedStore{}});
    else if (a == 127)
        pixelRows(destination, r, source, Keyed{key, TintHalf{colour}});
    else
        pixelRows(destination, r, source, Keyed{key, TintMix{colour, a >> 2}});
    return 1;
}

} // namespace tinselby
