#include "gfx/alpha.h"

#include "gfx/blit.h"
#include "gfx/blit_rows.h"

using gfx_rows::forEachRow;
using gfx_rows::maskWeight;

namespace {

// Per-pixel rules, one functor per rule; the loops below are instantiated once
// for each, so the choice of rule is made once per call.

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

// Every pixel: d = rule(d, s).
template <class Rule>
void mixRows(Surface& destination, const BlitRect& r, const Surface& source, Rule rule)
{
    forEachRow(destination, r, source, [rule](std::uint16_t* d, const std::uint16_t* s, int w) {
        for (int i = 0; i < w; ++i)
            d[i] = rule(d[i], s[i]);
    });
}

// Source pixels equal to the key keep d; the others: d = rule(d, s). The store
// is unconditional (of d itself under a key) so the loop has no branch.
template <class Rule>
void keyedRows(Surface& destination, const BlitRect& r, const Surface& source, std::uint16_t key, Rule rule)
{
    forEachRow(destination, r, source, [rule, key](std::uint16_t* d, const std::uint16_t* s, int w) {
        for (int i = 0; i < w; ++i) {
            const std::uint16_t p = s[i];
            const std::uint16_t old = d[i];
            d[i] = p != key ? rule(old, p) : old;
        }
    });
}

// Mask weight m = green field of the mask pixel; the pixel weight is
// weightOf(m), and d = mix565(d, s, weight).
template <class Weight>
void maskedRows(Surface& destination, const BlitRect& r, const Surface& source, const Surface& mask,
                Weight weightOf)
{
    forEachRow(destination, r, source, mask,
               [weightOf](std::uint16_t* d, const std::uint16_t* s, const std::uint16_t* m, int w) {
                   for (int i = 0; i < w; ++i)
                       d[i] = mix565(d[i], s[i], weightOf(maskWeight(m[i])));
               });
}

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
        mixRows(destination, r, source, HalfMix{});
    else if (a >= 4)
        mixRows(destination, r, source, WeightedMix{a >> 2});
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
        maskedRows(destination, r, source, mask, [](int m) { return m; });
    } else {
        // weight = floor(m * alpha / 256); the same as (((m << 2) * alpha) >> 8) >> 2,
        // since the two right shifts compose into one floor by 1024 of 4 * m * alpha.
        maskedRows(destination, r, source, mask, [a](int m) { return (m * a) >> 8; });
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
        keyedRows(destination, r, source, key, KeyedStore{});
    else if (a == 127)
        keyedRows(destination, r, source, key, KeyedHalfMix{});
    else
        keyedRows(destination, r, source, key, WeightedMix{a >> 2});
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
        keyedRows(destination, r, source, key, TintSolid{colour});
    else if (a < 4)
        keyedRows(destination, r, source, key, KeyedStore{});
    else if (a == 127)
        keyedRows(destination, r, source, key, TintHalf{colour});
    else
        keyedRows(destination, r, source, key, TintMix{colour, a >> 2});
    return 1;
}
