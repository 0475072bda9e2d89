// The scalar kernel set (plain C++ per pixel, in blocks the compiler may keep
// in vector registers), its plain twin with the blend tables looked up pixel
// by pixel, and the choice of the set the blitters use.
#include <tinselby/gfx/kernels.h>
#include <tinselby/gfx/kernels_cells.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>

#include <tinselby/gfx/blend.h>
#include <tinselby/gfx/surface.h>

namespace tinselby {

namespace {

using P = std::uint16_t;

// Which rows a rule reads besides d.
constexpr int READS_S = 1, READS_T = 2, READS_M = 4;

// One row: d[i] = rule(d[i], s[i], t[i], m[i]) for i in [0, w), a row the
// rule does not read giving 0. The block form runs eight pixels at a time
// with rows declared not to alias, so that the compiler can keep each block
// in vector registers; the plain form keeps the pixel order for a Surface
// drawn onto itself.
template <int Inputs, class Rule>
inline P inputsAt(const std::uint16_t* s, const std::uint16_t* t, const std::uint16_t* m, int i, P d, Rule& rule)
{
    return rule(d, (Inputs & READS_S) ? s[i] : P{0}, (Inputs & READS_T) ? t[i] : P{0}, (Inputs & READS_M) ? m[i] : P{0});
}

template <int Inputs, class Rule>
inline void blockRow(std::uint16_t* __restrict d, const std::uint16_t* __restrict s,
                     const std::uint16_t* __restrict t, const std::uint16_t* __restrict m, int w, Rule& rule)
{
    int i = 0;
    for (; i + 8 <= w; i += 8)
        for (int k = 0; k < 8; ++k)
            d[i + k] = inputsAt<Inputs>(s, t, m, i + k, d[i + k], rule);
    for (; i < w; ++i)
        d[i] = inputsAt<Inputs>(s, t, m, i, d[i], rule);
}

// blockRow in a function of its own: inlined into the rectangle's loop, the
// rows' promise not to alias is lost for a rule of three rows (d, s and m),
// and the compiler would need a run-time check it does not make at -O2.
template <int Inputs, class Rule>
[[gnu::noinline]] void blockRowApart(std::uint16_t* __restrict d, const std::uint16_t* __restrict s,
                                     const std::uint16_t* __restrict t, const std::uint16_t* __restrict m, int w,
                                     Rule rule)
{
    blockRow<Inputs>(d, s, t, m, w, rule);
}

template <int Inputs, class Rule>
inline void plainRow(std::uint16_t* d, const std::uint16_t* s, const std::uint16_t* t, const std::uint16_t* m, int w,
                     Rule& rule)
{
    for (int i = 0; i < w; ++i)
        d[i] = inputsAt<Inputs>(s, t, m, i, d[i], rule);
}

// How a row is walked when its rows do not overlap: in blocks, for rules
// the compiler turns into vector code, or pixel by pixel, for rules it
// cannot (table look-ups), where blocks would only make it compute every
// branch of a keyed rule for every pixel.
// blocksApart is blocks through blockRowApart.
enum class Walk { blocks, blocksApart, pixels };

// row(d, s, t, m) for each row of the rectangle, top to bottom, with the
// start of that row in each Surface the rule reads (the others stay as given).
template <int Inputs, class Row>
[[gnu::always_inline]] inline void eachRow(const PixelRows& r, Row row)
{
    std::uint16_t* d = r.d;
    const std::uint16_t* s = r.s;
    const std::uint16_t* t = r.t;
    const std::uint16_t* m = r.m;
    for (int k = 0; k < r.h; ++k) {
        row(d, s, t, m);
        d += r.dPitch;
        if constexpr ((Inputs & READS_S) != 0)
            s += r.sPitch;
        if constexpr ((Inputs & READS_T) != 0)
            t += r.tPitch;
        if constexpr ((Inputs & READS_M) != 0)
            m += r.mPitch;
    }
}

// A rectangle narrower than a block, pixel by pixel, left to right, in a
// function of its own: a small sprite or a single pixel then pays for none
// of the block loop's set-up.
template <int Inputs, class Rule>
[[gnu::noinline]] void narrowRows(const PixelRows& r, Rule rule)
{
    eachRow<Inputs>(r, [&](std::uint16_t* d, const std::uint16_t* s, const std::uint16_t* t, const std::uint16_t* m) {
        plainRow<Inputs>(d, s, t, m, r.w, rule);
    });
}

// The rows of a rectangle at least a block wide; overlapping rows pixel by
// pixel through `pixelRule`.
template <int Inputs, Walk How, class Rule, class PixelRule>
[[gnu::noinline]] void wideRows(const PixelRows& r, Rule rule, PixelRule pixelRule)
{
    eachRow<Inputs>(r, [&](std::uint16_t* d, const std::uint16_t* s, const std::uint16_t* t, const std::uint16_t* m) {
        if (How == Walk::pixels || r.overlapping)
            plainRow<Inputs>(d, s, t, m, r.w, pixelRule);
        else if (How == Walk::blocksApart)
            blockRowApart<Inputs>(d, s, t, m, r.w, rule);
        else
            blockRow<Inputs>(d, s, t, m, r.w, rule);
    });
}

// Every pixel of the rectangle through `rule`, except that the pixel-by-pixel
// walks (a narrow rectangle, overlapping rows) use `pixelRule`, which must
// give the same pixels: a rule written for blocks of 16-bit lanes may cost
// more one pixel at a time than a plain one (mixByChannel's three multiplies
// against mix565's two). Both walks are functions of their own, so that the
// choice costs a narrow rectangle nothing of the wide walk's set-up. The
// rows the rule does not read are never touched (their pointers may be null).
template <int Inputs, Walk How = Walk::blocks, class Rule, class PixelRule>
inline void eachPixelOr(const PixelRows& r, Rule rule, PixelRule pixelRule)
{
    if (r.w < 8)
        narrowRows<Inputs>(r, pixelRule);
    else
        wideRows<Inputs, How>(r, rule, pixelRule);
}

template <int Inputs, Walk How = Walk::blocks, class Rule>
void eachPixel(const PixelRows& r, Rule rule)
{
    eachPixelOr<Inputs, How>(r, rule, rule);
}

// mix565(d, t, w) channel by channel, which it equals for weights 0..63:
// c + floor((t - c) * w / 64) per channel. With the weight held to 6 bits
// every product fits 16 bits, so the compiler can keep a block of pixels in
// 16-bit vector lanes (mix565's 32-bit form would need 32-bit multiplies).
// The plain and masked mixes use it, and the keyed and tint mixes with the
// key chosen by bit masks (unlessKey).
constexpr P mixByChannel(P d, P t, int weight)
{
    const int w = weight & 63;
    const int dr = d >> 11, dg = (d >> 5) & 63, db = d & 31;
    const int r = dr + (((t >> 11) - dr) * w >> 6);
    const int g = dg + ((((t >> 5) & 63) - dg) * w >> 6);
    const int b = db + (((t & 31) - db) * w >> 6);
    return static_cast<P>((r << 11) | (g << 5) | b);
}

// s != key ? v : d through bit masks rather than a branch: the compiler
// keeps a branch around a mix, which holds the pixels of a block apart.
constexpr P unlessKey(P s, P key, P v, P d)
{
    const P keep = static_cast<P>(0u - static_cast<unsigned>(s == key));
    return static_cast<P>((d & keep) | (v & ~keep));
}

constexpr int maskWeightAt(std::uint16_t mask, int alpha)
{
    const int m = (mask >> 5) & 63;
    return alpha == 255 ? m : (m * alpha) >> 8;
}

// Blend colour of s over d through table T, per channel on the 8-bit scale:
//   red   T[(s.r << 3) * 256 + (d.r << 3)] >> 3
//   green T[(s.g << 2) * 256 + (d.g << 2)] >> 2
//   blue  T[(s.b << 3) * 256 + (d.b << 3)] >> 3
// Bit moves: red sits in bits 15-11, so (p >> 11) << 3 = (p >> 8) & 0xF8;
// green in 10-5, (p >> 5 & 63) << 2 = (p >> 3) & 0xFC; blue in 4-0, (p & 31) << 3.
// The results go back into place: red (e >> 3) << 11 = (e & 0xF8) << 8,
// green (e >> 2) << 5 = (e & 0xFC) << 3, blue e >> 3.
template <const BlendTable& T>
std::uint16_t blendColour(std::uint16_t s, std::uint16_t d)
{
    const unsigned er = T[(((s >> 8) & 0xF8u) << 8) | ((d >> 8) & 0xF8u)];
    const unsigned eg = T[(((s >> 3) & 0xFCu) << 8) | ((d >> 3) & 0xFCu)];
    const unsigned eb = T[(((s << 3) & 0xF8u) << 8) | ((d << 3) & 0xF8u)];
    return static_cast<std::uint16_t>(((er & 0xF8u) << 8) | ((eg & 0xFCu) << 3) | (eb >> 3));
}

void copyScalar(const PixelRows& r, const PixelParams&)
{
    std::uint16_t* d = r.d;
    const std::uint16_t* s = r.s;
    for (int row = 0; row < r.h; ++row, d += r.dPitch, s += r.sPitch)
        std::memcpy(d, s, static_cast<std::size_t>(r.w) * 2);
}
void mixScalar(const PixelRows& r, const PixelParams& p)
{
    const int w = p.weight;
    eachPixelOr<READS_S>(
        r, [w](P d, P s, P, P) { return mixByChannel(d, s, w); }, [w](P d, P s, P, P) { return mix565(d, s, w); });
}
void averageScalar(const PixelRows& r, const PixelParams&)
{
    eachPixel<READS_S>(r, [](P d, P s, P, P) { return average565(d, s); });
}
void maskedMixScalar(const PixelRows& r, const PixelParams& p)
{
    // The alpha's case chosen once per call, and the alpha held to its byte
    // where the pixels see it: then every step of the mix fits 16 bits and a
    // block of pixels stays in vector registers.
    const int a = p.alpha;
    if (a == 255)
        eachPixel<READS_S | READS_M, Walk::blocksApart>(r, [](P d, P s, P, P m) { return mixByChannel(d, s, (m >> 5) & 63); });
    else
        eachPixel<READS_S | READS_M, Walk::blocksApart>(r, [a](P d, P s, P, P m) {
            return mixByChannel(d, s, (((m >> 5) & 63) * (a & 0xFF)) >> 8);
        });
}
void keyedStoreScalar(const PixelRows& r, const PixelParams& p)
{
    const P key = p.key;
    eachPixel<READS_S>(r, [key](P d, P s, P, P) { return s != key ? s : d; });
}
void keyedMixScalar(const PixelRows& r, const PixelParams& p)
{
    const P key = p.key;
    const int w = p.weight;
    eachPixelOr<READS_S>(
        r, [key, w](P d, P s, P, P) { return unlessKey(s, key, mixByChannel(d, s, w), d); },
        [key, w](P d, P s, P, P) { return s != key ? mix565(d, s, w) : d; });
}
void keyedAverageScalar(const PixelRows& r, const PixelParams& p)
{
    const P key = p.key;
    eachPixel<READS_S>(r, [key](P d, P s, P, P) { return s != key ? average565(s, d) : d; });
}
void tintSolidScalar(const PixelRows& r, const PixelParams& p)
{
    const P key = p.key, c = p.colour;
    eachPixel<READS_S>(r, [key, c](P d, P s, P, P) { return s != key ? c : d; });
}
void tintHalfScalar(const PixelRows& r, const PixelParams& p)
{
    const P key = p.key, c = p.colour;
    eachPixel<READS_S>(r, [key, c](P d, P s, P, P) { return s != key ? average565(s, c) : d; });
}
void tintMixScalar(const PixelRows& r, const PixelParams& p)
{
    const P key = p.key, c = p.colour;
    const int w = p.weight;
    eachPixelOr<READS_S>(
        r, [key, c, w](P d, P s, P, P) { return unlessKey(s, key, mixByChannel(s, c, w), d); },
        [key, c, w](P d, P s, P, P) { return s != key ? mix565(s, c, w) : d; });
}
void mixToColourScalar(const PixelRows& r, const PixelParams& p)
{
    const P c = p.colour;
    const int w = p.weight;
    eachPixelOr<0>(
        r, [c, w](P d, P, P, P) { return mixByChannel(d, c, w); }, [c, w](P d, P, P, P) { return mix565(d, c, w); });
}
// n pixels of c, thirty-two a step, each stored as a constant the compiler
// can keep in a vector register (a block copied from memory would be loaded
// again at every step).
inline void storeRun(std::uint16_t* __restrict d, int n, P c)
{
    int i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 32; ++k)
            d[i + k] = c;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            d[i + k] = c;
    for (; i < n; ++i)
        d[i] = c;
}

// Rows at least this long are filled by copies, of at most FILL_COPY_MOST
// pixels each (16 KiB: the copy's source stays in the first-level cache).
constexpr int FILL_BY_COPIES = 64;
constexpr int FILL_COPY_MOST = 8192;

void fillScalar(const PixelRows& r, const PixelParams& p)
{
    const P c = p.colour;
    // The sizes read once: the stores could otherwise alias the record.
    const int w = r.w, h = r.h;
    const std::ptrdiff_t pitch = r.dPitch;
    std::uint16_t* d = r.d;
    if (w < FILL_BY_COPIES) {
        for (int row = 0; row < h; ++row, d += pitch)
            storeRun(d, w, c);
        return;
    }
    // A long row: its first pixels stored, then the part done copied onto
    // the rest, twice as much at each copy up to a limit, and the row copied
    // onto every other row. The C library's copy stores the widest registers
    // the CPU has, which a plain loop over 16-bit pixels cannot ask for;
    // what it reads was written just before and is still in the cache.
    storeRun(d, FILL_BY_COPIES, c);
    for (int done = FILL_BY_COPIES; done < w;) {
        const int n = std::min({done, w - done, FILL_COPY_MOST});
        std::memcpy(d + done, d, static_cast<std::size_t>(n) * 2);
        done += n;
    }
    for (int row = 1; row < h; ++row)
        std::memcpy(d + row * pitch, d, static_cast<std::size_t>(w) * 2);
}
// The blend rules computed from the tables' formulas rather than looked up:
// without the three dependent loads a pixel, the compiler keeps a block of
// pixels in vector registers, where the look-ups held it to one pixel at a
// time. The formulas give every entry of the tables (the kernel tests
// check all 65,536), so the pixels are the same.
enum class Mode { screen, overlay };

// A table entry for 8-bit channels i (destination) and k (source), taken
// straight to its channel's own scale, e >> S (S = 3 for red and blue, 2 for
// green). With P = (255 - i)(255 - k) <= 65,025, which fits 16 bits:
//   screen  e = 255 - (P >> 8), so e >> S = (P >> (8 + S)) ^ (255 >> S)
//   overlay i < 128: e = (k * i) >> 7, so e >> S = (k * i) >> (7 + S);
//           otherwise e = 255 - (P >> 7), e >> S = (P >> (7 + S)) ^ (255 >> S)
// (255 - v is 255 ^ v for v in 0..255, and (255 - x) >> S = (255 >> S) - (x >> S)).
template <Mode M, int S>
constexpr unsigned entryReduced(unsigned k, unsigned i)
{
    const auto inverse = static_cast<std::uint16_t>((255u ^ i) * (255u ^ k));
    if constexpr (M == Mode::screen) {
        return (inverse >> (8 + S)) ^ (255u >> S);
    } else {
        const unsigned dark = static_cast<std::uint16_t>(k * i) >> (7 + S);
        const unsigned light = (inverse >> (7 + S)) ^ (255u >> S);
        // i >= 128 as all ones in 16 bits, chosen by bit masks: a compare
        // would be made on 32-bit lanes.
        const auto upper = static_cast<std::uint16_t>(0u - (i >> 7));
        return static_cast<std::uint16_t>((dark & ~upper) | (light & upper));
    }
}

// A pixel's channels, each on its own scale (red and blue 0..31, green 0..63).
struct Rgb {
    unsigned r, g, b;
};

constexpr Rgb channelsOf(P p) { return {static_cast<unsigned>(p >> 11), (p >> 5) & 63u, p & 31u}; }

constexpr P packed(const Rgb& c) { return static_cast<P>((c.r << 11) | (c.g << 5) | c.b); }

// The blend colour of source channels k over destination channels d.
template <Mode M>
constexpr Rgb blendOf(const Rgb& k, const Rgb& d)
{
    return {entryReduced<M, 3>(k.r << 3, d.r << 3), entryReduced<M, 2>(k.g << 2, d.g << 2),
            entryReduced<M, 3>(k.b << 3, d.b << 3)};
}

// mix565 at weight 63 on one channel: c + floor((t - c) * 63 / 64) is t - 1
// when t is above c (by 1 to 63) and t otherwise.
constexpr unsigned mix63(unsigned c, unsigned t)
{
    return static_cast<std::uint16_t>(t - (static_cast<std::uint16_t>(c - t) >> 15));
}

// mix565(d, blend colour of k over d, 63).
template <Mode M>
constexpr P blended63(const Rgb& k, P d)
{
    const Rgb dc = channelsOf(d);
    const Rgb e = blendOf<M>(k, dc);
    return packed({mix63(dc.r, e.r), mix63(dc.g, e.g), mix63(dc.b, e.b)});
}

// mix565(d, blend colour of k over d, w) for w in 0..63.
template <Mode M>
constexpr P blendedAt(const Rgb& k, P d, int w)
{
    const Rgb e = blendOf<M>(k, channelsOf(d));
    return mixByChannel(d, packed(e), w);
}

template <Mode M>
void blendScalar(const PixelRows& r, const PixelParams&)
{
    eachPixel<READS_S, Walk::blocksApart>(r, [](P d, P s, P, P) { return blended63<M>(channelsOf(s), d); });
}
template <Mode M>
void maskedBlendScalar(const PixelRows& r, const PixelParams&)
{
    eachPixel<READS_S | READS_M, Walk::blocksApart>(
        r, [](P d, P s, P, P m) { return blendedAt<M>(channelsOf(s), d, (m >> 5) & 63); });
}
template <Mode M>
void washScalar(const PixelRows& r, const PixelParams& p)
{
    const Rgb k = channelsOf(p.colour);
    eachPixel<READS_S, Walk::blocksApart>(r, [k](P d, P m, P, P) { return blendedAt<M>(k, d, (m >> 5) & 63); });
}
template <Mode M>
void keyedBlendScalar(const PixelRows& r, const PixelParams& p)
{
    const P key = p.key;
    eachPixel<READS_S, Walk::blocksApart>(r, [key](P d, P s, P, P) { return unlessKey(s, key, blended63<M>(channelsOf(s), d), d); });
}
void screenThenMaskedScalar(const PixelRows& r, const PixelParams& p)
{
    // The alpha's case chosen once per call, as in maskedMixScalar.
    const int a = p.alpha;
    if (a == 255)
        eachPixel<READS_S | READS_T | READS_M, Walk::blocksApart>(r, [](P d, P s, P t, P m) {
            return mixByChannel(blended63<Mode::screen>(channelsOf(s), d), t, (m >> 5) & 63);
        });
    else
        eachPixel<READS_S | READS_T | READS_M, Walk::blocksApart>(r, [a](P d, P s, P t, P m) {
            return mixByChannel(blended63<Mode::screen>(channelsOf(s), d), t, (((m >> 5) & 63) * (a & 0xFF)) >> 8);
        });
}

// The plain twins of the rules the scalar set computes another way: the
// blend tables looked up pixel by pixel as the rules are stated, the keyed
// mix through mix565 behind a branch on the key, the fill by plain stores.
// The scalar set must give their pixels exactly.
template <const BlendTable& T>
void blendPlain(const PixelRows& r, const PixelParams&)
{
    eachPixel<READS_S, Walk::pixels>(r, [](P d, P s, P, P) { return mix565(d, blendColour<T>(s, d), 63); });
}
template <const BlendTable& T>
void maskedBlendPlain(const PixelRows& r, const PixelParams&)
{
    eachPixel<READS_S | READS_M, Walk::pixels>(
        r, [](P d, P s, P, P m) { return mix565(d, blendColour<T>(s, d), maskWeightAt(m, 255)); });
}
template <const BlendTable& T>
void washPlain(const PixelRows& r, const PixelParams& p)
{
    const P c = p.colour;
    eachPixel<READS_S, Walk::pixels>(
        r, [c](P d, P m, P, P) { return mix565(d, blendColour<T>(c, d), maskWeightAt(m, 255)); });
}
template <const BlendTable& T>
void keyedBlendPlain(const PixelRows& r, const PixelParams& p)
{
    const P key = p.key;
    eachPixel<READS_S, Walk::pixels>(
        r, [key](P d, P s, P, P) { return s != key ? mix565(d, blendColour<T>(s, d), 63) : d; });
}
void screenThenMaskedPlain(const PixelRows& r, const PixelParams& p)
{
    if (r.overlapping) {
        const int a = p.alpha;
        eachPixel<READS_S | READS_T | READS_M>(r, [a](P d, P s, P t, P m) {
            const P glowed = mix565(d, blendColour<screenTable>(s, d), 63);
            return mix565(glowed, t, maskWeightAt(m, a));
        });
        return;
    }
    // Apart from its sources each pixel depends on itself alone, so the two
    // steps may run as two passes, the second one the masked mix.
    blendPlain<screenTable>(r, p);
    PixelRows core = r;
    core.s = r.t;
    core.sPitch = r.tPitch;
    maskedMixScalar(core, p);
}
void keyedMixPlain(const PixelRows& r, const PixelParams& p)
{
    const P key = p.key;
    const int w = p.weight;
    eachPixel<READS_S>(r, [key, w](P d, P s, P, P) { return s != key ? mix565(d, s, w) : d; });
}
void fillPlain(const PixelRows& r, const PixelParams& p)
{
    const P c = p.colour;
    const int w = r.w, h = r.h;
    const std::ptrdiff_t pitch = r.dPitch;
    std::uint16_t* d = r.d;
    for (int row = 0; row < h; ++row, d += pitch)
        storeRun(d, w, c);
}

// A batch as one call of the kernel per rectangle.
template <PixelKernel Kernel>
void eachRectangle(const PixelRows* rows, int count, const PixelParams& p)
{
    for (int i = 0; i < count; ++i)
        Kernel(rows[i], p);
}

// A cell batch as one call of the kernel per sprite, on its cell's rows or
// the sprite's window of them.
template <PixelKernel Kernel>
void eachCellSprite(const PixelRows* cells, int, const CellSprite* sprites, int count, const PixelParams& p)
{
    for (int i = 0; i < count; ++i)
        Kernel(cellSpriteRows(cells[sprites[i].cell], sprites[i]), p);
}

const KernelSet SCALAR_KERNELS = {
    KernelPath::scalar,
    copyScalar,
    mixScalar,
    averageScalar,
    maskedMixScalar,
    keyedStoreScalar,
    keyedMixScalar,
    keyedAverageScalar,
    tintSolidScalar,
    tintHalfScalar,
    tintMixScalar,
    mixToColourScalar,
    fillScalar,
    blendScalar<Mode::screen>,
    blendScalar<Mode::overlay>,
    maskedBlendScalar<Mode::screen>,
    maskedBlendScalar<Mode::overlay>,
    washScalar<Mode::screen>,
    washScalar<Mode::overlay>,
    keyedBlendScalar<Mode::screen>,
    keyedBlendScalar<Mode::overlay>,
    screenThenMaskedScalar,
    eachRectangle<keyedStoreScalar>,
    eachRectangle<tintSolidScalar>,
    eachRectangle<tintHalfScalar>,
    eachRectangle<tintMixScalar>,
    eachRectangle<mixScalar>,
    eachRectangle<mixToColourScalar>,
    eachCellSprite<screenThenMaskedScalar>,
};

// The scalar set with the plain twins in place of the rules it computes
// another way.
constexpr KernelSet plainSet()
{
    KernelSet k = SCALAR_KERNELS;
    k.keyedMix = keyedMixPlain;
    k.fill = fillPlain;
    k.screen = blendPlain<screenTable>;
    k.overlay = blendPlain<overlayTable>;
    k.screenMasked = maskedBlendPlain<screenTable>;
    k.overlayMasked = maskedBlendPlain<overlayTable>;
    k.screenWash = washPlain<screenTable>;
    k.overlayWash = washPlain<overlayTable>;
    k.screenKeyed = keyedBlendPlain<screenTable>;
    k.overlayKeyed = keyedBlendPlain<overlayTable>;
    k.screenThenMasked = screenThenMaskedPlain;
    k.screenThenMaskedCells = eachCellSprite<screenThenMaskedPlain>;
    return k;
}

const KernelSet PLAIN_KERNELS = plainSet();

#if defined(TINSELBY_HAVE_AVX2_KERNELS)
bool cpuHasAvx2()
{
    // The compiler runtime's check also requires the operating system to save
    // the 256-bit registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
#endif

// The next path down in `path`'s own family: AVX2 falls back to SSE2, and
// every other vector path to the scalar one.
KernelPath lowerPath(KernelPath path)
{
    return path == KernelPath::avx2 ? KernelPath::sse2 : KernelPath::scalar;
}

// The best path at or below `path` that this build and CPU can run.
KernelPath available(KernelPath path)
{
    while (path != KernelPath::scalar && !kernelPathAvailable(path))
        path = lowerPath(path);
    return path;
}

KernelPath initialPath()
{
#if defined(TINSELBY_KERNELS_DEFAULT)
    const char* buildDefault = TINSELBY_KERNELS_DEFAULT;
#else
    const char* buildDefault = nullptr;
#endif
    char warning[256];
    const KernelPath path = chooseKernelPath(std::getenv("TINSELBY_KERNELS"), buildDefault, warning, sizeof warning);
    if (warning[0] != '\0')
        std::fprintf(stderr, "%s\n", warning);
    return path;
}

// Appends `text` to the line being built in `line`, as far as it fits.
void appendText(char* line, std::size_t size, std::size_t& used, const char* text)
{
    for (; *text != '\0' && used + 1 < size; ++text)
        line[used++] = *text;
    line[used] = '\0';
}

const KernelSet* activeSet = nullptr;

} // namespace

const KernelSet& scalarKernels() { return SCALAR_KERNELS; }
const KernelSet& plainKernels() { return PLAIN_KERNELS; }

bool kernelPathAvailable(KernelPath path)
{
    switch (path) {
    case KernelPath::scalar: return true;
#if defined(__wasm_simd128__)
    case KernelPath::wasm: return true;
#elif defined(__ARM_NEON) && defined(__aarch64__)
    case KernelPath::neon: return true;
#elif defined(__SSE2__)
    case KernelPath::sse2: return true;
#if defined(TINSELBY_HAVE_AVX2_KERNELS)
    case KernelPath::avx2: return cpuHasAvx2();
#endif
#endif
    default: return false;
    }
}

const KernelSet& kernelSetFor(KernelPath path)
{
    switch (available(path)) {
    case KernelPath::avx2: return avx2Kernels();
    case KernelPath::sse2: return sse2Kernels();
    case KernelPath::neon: return neonKernels();
    case KernelPath::wasm: return wasmKernels();
    default: return scalarKernels();
    }
}

const KernelSet& activeKernels()
{
    if (activeSet == nullptr)
        activeSet = &kernelSetFor(initialPath());
    return *activeSet;
}

KernelPath useKernelPath(KernelPath path)
{
    activeSet = &kernelSetFor(path);
    return activeSet->path;
}

const char* kernelPathName(KernelPath path)
{
    switch (path) {
    case KernelPath::sse2: return "sse2";
    case KernelPath::avx2: return "avx2";
    case KernelPath::neon: return "neon";
    case KernelPath::wasm: return "wasm";
    default: return "scalar";
    }
}

KernelPath chooseKernelPath(const char* forced, const char* buildDefault, char* warning, std::size_t warningSize)
{
    KernelPath path = KernelPath::scalar;  // always available; raised to the best below
    for (KernelPath p : KERNEL_PATHS)
        if (kernelPathAvailable(p))
            path = p;  // the best this build and CPU have
    if (buildDefault != nullptr)
        parseKernelPath(buildDefault, path);
    bool unknown = false;
    if (forced != nullptr)
        unknown = !parseKernelPath(forced, path);
    const KernelPath used = available(path);
    std::size_t n = 0;
    if (warningSize == 0)
        return used;
    warning[0] = '\0';
    if (!unknown && (forced == nullptr || used == path))
        return used;
    // The value as typed, with anything unprintable as \xNN, and a long one cut.
    char value[64];
    std::size_t v = 0;
    const char* c = forced;
    for (; *c != '\0' && v + 5 < sizeof value; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            value[v++] = static_cast<char>(byte);
        } else {
            std::snprintf(value + v, sizeof value - v, "\\x%02X", byte);
            v += 4;
        }
    }
    value[v] = '\0';
    appendText(warning, warningSize, n, "warning: TINSELBY_KERNELS=\"");
    appendText(warning, warningSize, n, value);
    appendText(warning, warningSize, n, *c != '\0' ? "...\"" : "\"");
    appendText(warning, warningSize, n, unknown ? " names no pixel kernel set; the sets are "
                                                : " cannot run on this CPU or build; the sets are ");
    for (std::size_t i = 0; i < std::size(KERNEL_PATHS); ++i) {
        if (i > 0)
            appendText(warning, warningSize, n, i + 1 == std::size(KERNEL_PATHS) ? " and " : ", ");
        appendText(warning, warningSize, n, kernelPathName(KERNEL_PATHS[i]));
    }
    appendText(warning, warningSize, n, "; using ");
    appendText(warning, warningSize, n, kernelPathName(used));
    return used;
}

bool parseKernelPath(const char* name, KernelPath& path)
{
    for (KernelPath p : KERNEL_PATHS) {
        if (std::strcmp(name, kernelPathName(p)) == 0) {
            path = p;
            return true;
        }
    }
    return false;
}

} // namespace tinselby
