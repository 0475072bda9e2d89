// Vector pixel loops, written once over a lane type and built once per
// instruction set: 128-bit SSE2 lanes (kernels_sse2.cpp), 256-bit AVX2 lanes
// (kernels_avx2.cpp, compiled for AVX2), 128-bit NEON lanes on 64-bit ARM
// (kernels_neon.cpp) and 128-bit WebAssembly SIMD lanes (kernels_wasm.cpp,
// in the web build). The lane operations themselves (add, mul, shifts,
// compares, select, loads and stores) come from one small header per
// instruction set, kernels_lanes_{x86,neon,wasm}.h; a kernel here uses
// nothing else. Everything here has internal linkage, so
// the builds never share a function body.
//
// A vector holds 8 (SSE2, NEON, wasm) or 16 (AVX2) pixels as 16-bit lanes. A pixel is
// split into its channels, each in its own vector of 16-bit lanes:
//   red = p >> 11 (0..31), green = (p >> 5) & 63, blue = p & 31,
// and put back as (red << 11) | (green << 5) | blue.
// On channels the weighted mix is c + ((t - c) * w >> 6) with an arithmetic
// shift: |t - c| <= 63 and w <= 63, so the product fits a signed 16-bit lane
// and the shift is the floor of mix565. Each channel is mixed on its own,
// which mix565's two-lane form equals exactly. The plain weighted mix of two
// packed pixels (mixPixels) does the same without splitting them: it adds
// each channel's step within its own field.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tinselby/gfx/kernels.h>
#include <tinselby/gfx/kernels_cells.h>

#if defined(__wasm_simd128__)
#include <tinselby/gfx/kernels_lanes_wasm.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <tinselby/gfx/kernels_lanes_neon.h>
#else
#include <tinselby/gfx/kernels_lanes_x86.h>
#endif

namespace tinselby {
namespace {

template <class V>
struct Channels {
    V r, g, b;
};

template <class V>
inline Channels<V> split(V p)
{
    return {shr<11>(p), band(shr<5>(p), splat(p, 63)), band(p, splat(p, 31))};
}

template <class V>
inline V join(const Channels<V>& c)
{
    return bor(bor(shl<11>(c.r), shl<5>(c.g)), c.b);
}

// c + floor((t - c) * w / 64) for channels 0..63 and weights 0..63.
template <class V>
inline V mixChannel(V c, V t, V w)
{
    return add(c, sar<6>(mul(sub(t, c), w)));
}

// The same at weight 63: c + floor((t - c) * 63 / 64) is t - 1 when t is
// above c (by 1 to 63) and t otherwise, so t plus the compare's all-ones (-1)
// where t > c.
template <class V>
inline V mixChannel63(V c, V t)
{
    return add(t, greater(t, c));
}

template <class V>
inline Channels<V> mixChannels63(const Channels<V>& d, const Channels<V>& t)
{
    return {mixChannel63(d.r, t.r), mixChannel63(d.g, t.g), mixChannel63(d.b, t.b)};
}

template <class V>
inline Channels<V> mixChannels(const Channels<V>& d, const Channels<V>& t, V w)
{
    return {mixChannel(d.r, t.r, w), mixChannel(d.g, t.g, w), mixChannel(d.b, t.b, w)};
}

// mix565(d, t, w) on packed pixels, for weights 0..63 (one per lane), each
// channel mixed in its own field without splitting the pixels apart. A
// channel's new value c + floor((t - c) * w / 64) stays inside its range, so
// adding its step floor((t - c) * w / 64), moved up to the field's place, to
// the whole pixel in wrapping 16-bit arithmetic changes that field alone: no
// carry or borrow crosses into the field above. Per field:
//   red (bits 11..15): (t - c) * (w << 5) has the step, modulo 32, in bits
//       11..15 of its low 16 bits; being the top field, that is all the add
//       needs;
//   green (bits 5..10): the difference of the fields is (t - c) * 32, and a
//       quarter of it times w, at most 31,752 in size, fits a signed lane;
//       the step times 32 is that shifted down by 4 with bits 0..4 cleared
//       (an arithmetic shift and a mask are both floors);
//   blue (bits 0..4): the plain c + ((t - c) * w >> 6).
// Forced inline: called out of line per vector it costs as much as its work.
template <class V>
[[gnu::always_inline]] inline V mixPixels(V d, V t, V w)
{
    const V red = band(mul(sub(shr<11>(t), shr<11>(d)), shl<5>(w)), splat(d, 0xF800));
    const V greenField = splat(d, 0x07E0);
    const V green8 = sar<2>(sub(band(t, greenField), band(d, greenField)));
    const V green = band(sar<4>(mul(green8, w)), splat(d, 0xFFE0));
    const V blueField = splat(d, 31);
    const V blue = sar<6>(mul(sub(band(t, blueField), band(d, blueField)), w));
    return add(add(d, red), add(green, blue));
}

// mix565(d, t, w) for one weight the same in every lane, with fewer steps
// than mixPixels. Two facts make the weight small:
// - per channel, c + floor((t - c) w / 64) = t + floor((c - t)(64 - w) / 64)
//   (the second floor is -ceil of (t - c) - (t - c) w / 64), so a weight
//   above 32 is the mix the other way round at 64 - w;
// - for a weight v of 31 or less, v << 10 fits a signed lane, and the high
//   half of the signed product x * (v << 10) is floor(x v / 64): one step
//   for blue (x = t - c) and, with x the difference of the green fields
//   (32 (t - c)), floor(32 (t - c) v / 64) whose bits 5 and up are the step
//   times 32.
// Red stays as in mixPixels. The steps go into the fields of the pixel the
// mix starts from, as there.
enum class MixForm {
    direct,   // weight 0..31: from d towards t at the weight
    swapped,  // weight 33..63: from t towards d at 64 - weight
};

// base moved towards target by v / 64 per channel, v 0..31.
template <class V>
[[gnu::always_inline]] inline V mixSmallWeight(V base, V target, V red5, V low10)
{
    const V red = band(mul(sub(shr<11>(target), shr<11>(base)), red5), splat(base, 0xF800));
    const V greenField = splat(base, 0x07E0), blueField = splat(base, 31);
    const V green32 = sub(band(target, greenField), band(base, greenField));
    const V blue1 = sub(band(target, blueField), band(base, blueField));
    const V green = band(mulhiSigned(green32, low10), splat(base, 0xFFE0));
    const V blue = mulhiSigned(blue1, low10);
    return add(add(base, red), add(green, blue));
}

// mix565(d, t, weight) in the form F; `small` is the weight for direct and
// 64 - weight for swapped.
template <MixForm F, class V>
[[gnu::always_inline]] inline V mixPixelsAt(V d, V t, int small)
{
    const V red5 = splat(d, small << 5), low10 = splat(d, small << 10);
    if constexpr (F == MixForm::swapped)
        return mixSmallWeight(t, d, red5, low10);
    else
        return mixSmallWeight(d, t, red5, low10);
}

// floor((a + b) / 2) for each channel: (a & b) + ((a ^ b) >> 1) per channel,
// on packed pixels with each channel's lowest bit of a ^ b cleared before
// the shift (0xF7DE) so that none moves into the field below; the sum stays
// inside each field.
template <class V>
[[gnu::always_inline]] inline V meanPixels(V a, V b)
{
    return add(band(a, b), shr<1>(band(bxor(a, b), splat(a, 0xF7DE))));
}

// mix565(d, t, 64 B / 2^N) for an odd B below 2^N (weights 32; 16, 48; 8,
// 24, 40, 56), as N means: x = d, then for i = 0 .. N-1, x = mean(x, y)
// with y = t where bit i of B is set, else d. Floors of halves compose,
// floor((floor(X / 2^i) + y) / 2) = floor((X + 2^i y) / 2^(i+1)), so the
// chain is floor(((2^N - B) d + B t) / 2^N) per channel, which is
// c + floor((t - c) w / 64) at w = 64 B / 2^N. 5 steps a mean where the
// other forms take 17.
template <unsigned B, int N, class V>
[[gnu::always_inline]] inline V meanChainPixels(V d, V t)
{
    static_assert(B % 2 == 1 && B < (1u << N) && N >= 1 && N <= 3);
    V x = meanPixels(d, (B & 1u) != 0 ? t : d);
    if constexpr (N >= 2)
        x = meanPixels(x, (B & 2u) != 0 ? t : d);
    if constexpr (N >= 3)
        x = meanPixels(x, (B & 4u) != 0 ? t : d);
    return x;
}

// average565(a, b) = ((a >> 1) & 0x7BEF) + ((b >> 1) & 0x7BEF): each channel
// halved on its own (0x7BEF drops the bit a channel's lowest bit shifts into
// its lower neighbour), the halves add without carry.
template <class V>
inline V averagePixels(V a, V b)
{
    const V halves = splat(a, 0x7BEF);
    return add(band(shr<1>(a), halves), band(shr<1>(b), halves));
}

// The mask weight of the mask kernels: m = (mask >> 5) & 63; at alpha 255 the
// weight is m, otherwise floor(m * alpha / 256) (m * alpha <= 63 * 254 fits).
template <class V>
inline V maskWeights(V mask, int alpha)
{
    const V m = band(shr<5>(mask), splat(mask, 63));
    if (alpha == 255)
        return m;
    return shr<8>(mul(m, splat(mask, alpha)));
}

// Blend-table entries from their formulas, for 8-bit channel values i
// (destination) and k (source) in 16-bit lanes, already reduced to the
// channel's own scale (e >> S, S = 3 for red and blue, 2 for green):
//   screen  e = 255 - (P >> 8) with P = (255 - i)(255 - k) <= 65,025, so the
//           low 16 bits of the multiply hold P and the shifts are logical;
//           e >> S = (P >> (8 + S)) ^ (255 >> S), since 255 - x, x = 2^S q + r,
//           is 2^S (255 >> S - q) + (2^S - 1 - r);
//   overlay i < 128: e = (k * i) >> 7 (at most 255 * 127), e >> S = (k * i) >> (7 + S);
//           otherwise e = 255 - (P >> 7), e >> S = (P >> (7 + S)) ^ (255 >> S);
//           chosen by a signed compare (i <= 255).
// 255 - v is 255 ^ v for v in 0..255.
enum class Blend { screen, overlay };

template <Blend B, int S, class V>
inline V blendEntryReduced(V k, V i)
{
    const V full = splat(k, 255);
    const V top = splat(k, 255 >> S);
    const V inverse = mul(bxor(i, full), bxor(k, full));
    if constexpr (B == Blend::screen) {
        return bxor(shr<8 + S>(inverse), top);
    } else {
        const V dark = shr<7 + S>(mul(k, i));
        const V light = bxor(shr<7 + S>(inverse), top);
        return select(greater(splat(k, 128), i), dark, light);
    }
}

// Blend colour of s over d, per channel: red and blue enter the table as
// c << 3 and leave as e >> 3, green as c << 2 and e >> 2.
template <Blend B, class V>
inline Channels<V> blendChannels(const Channels<V>& s, const Channels<V>& d)
{
    return {blendEntryReduced<B, 3>(shl<3>(s.r), shl<3>(d.r)), blendEntryReduced<B, 2>(shl<2>(s.g), shl<2>(d.g)),
            blendEntryReduced<B, 3>(shl<3>(s.b), shl<3>(d.b))};
}

// mix565(d, blend colour of s over d, w). Forced inline, like mixPixels:
// otherwise the compiler calls it once per vector.
template <Blend B, class V>
[[gnu::always_inline]] inline V blendPixels(V s, V d, V w)
{
    const Channels<V> dc = split(d);
    return join(mixChannels(dc, blendChannels<B>(split(s), dc), w));
}

// mix565(d, blend colour of s over d, 63), forced inline as blendPixels.
template <Blend B, class V>
[[gnu::always_inline]] inline V blendPixels63(V s, V d)
{
    const Channels<V> dc = split(d);
    return join(mixChannels63(dc, blendChannels<B>(split(s), dc)));
}

// ---------------------------------------------------------------------------
// Loading and storing rows of any length.
//
// A pixel op is called as op(d, s, t, m) on vectors of one type and returns
// the new d; the inputs it does not use are zero. Its `inputs` says which
// rows to read: bit 0 s, bit 1 t, bit 2 m.

constexpr int READS_S = 1, READS_T = 2, READS_M = 4;

// Pixels 0..3 in lanes 0..3 and pixels w-4..w-1 in lanes 4..7 (4 <= w <= 8;
// the two halves overlap when w < 8).
inline V8 loadEnds4(const std::uint16_t* p, int w) { return lowHalves(load4(p), load4(p + w - 4)); }
// The inverse: both halves stored; overlapping pixels get the same value
// from both, since every lane is computed from the pixel's own inputs.
inline void storeEnds4(std::uint16_t* p, int w, V8 v)
{
    store4(p + w - 4, highHalfDown(v));
    store4(p, v);
}

// One to three pixels into lanes 0..w-1 (lanes below 3 past the row repeat
// its last pixel, the rest are zero).
inline V8 loadFew(const std::uint16_t* p, int w)
{
    const int last = w - 1;
    return fromThree(p[0], p[1 < last ? 1 : last], p[2 < last ? 2 : last]);
}
inline void storeFew(std::uint16_t* p, int w, V8 v)
{
    p[0] = lane<0>(v);
    if (w > 1)
        p[1] = lane<1>(v);
    if (w > 2)
        p[2] = lane<2>(v);
}

// The op's inputs at pixel offset i of each row, read with `load`.
template <int Inputs, class V, class Load>
[[gnu::always_inline]] inline V applyAt(const V& d, const PixelRows& r, std::ptrdiff_t so, std::ptrdiff_t to, std::ptrdiff_t mo,
                 std::ptrdiff_t i, Load load, auto& op)
{
    const V zero = bxor(d, d);
    const V s = (Inputs & READS_S) ? load(r.s + so + i) : zero;
    const V t = (Inputs & READS_T) ? load(r.t + to + i) : zero;
    const V m = (Inputs & READS_M) ? load(r.m + mo + i) : zero;
    return op(d, s, t, m);
}

// Rows of at most 7 pixels, 8 lanes per row.
template <int Inputs, class Op>
[[gnu::always_inline]] inline void shortRow8(std::uint16_t* d, const PixelRows& r, std::ptrdiff_t so, std::ptrdiff_t to,
                      std::ptrdiff_t mo, Op& op)
{
    const int w = r.w;
    if (w >= 4) {
        auto load = [w](const std::uint16_t* p) { return loadEnds4(p, w); };
        storeEnds4(d, w, applyAt<Inputs>(loadEnds4(d, w), r, so, to, mo, 0, load, op));
    } else {
        auto load = [w](const std::uint16_t* p) { return loadFew(p, w); };
        storeFew(d, w, applyAt<Inputs>(loadFew(d, w), r, so, to, mo, 0, load, op));
    }
}

// Rows of 8 or more pixels in vectors of type V (L lanes): whole vectors from
// the left, and when w is not a multiple of L one more vector ending at the
// row's end, overlapping the last whole one. That vector's inputs are read
// and its result computed before any pixel of the row is stored, and it is
// stored last, so the overlapped pixels receive the value they get from their
// own original inputs either way.
template <int Inputs, class V, int L, class Load, class Store, class Op>
[[gnu::always_inline]] inline void longRow(std::uint16_t* d, const PixelRows& r, std::ptrdiff_t so, std::ptrdiff_t to, std::ptrdiff_t mo,
                    Load load, Store store, Op& op)
{
    const int w = r.w;
    const bool tail = w % L != 0;
    V last{};
    if (tail)
        last = applyAt<Inputs>(load(d + w - L), r, so, to, mo, w - L, load, op);
    int i = 0;
    for (; i + L <= w; i += L)
        store(d + i, applyAt<Inputs>(load(d + i), r, so, to, mo, i, load, op));
    if (tail)
        store(d + w - L, last);
}

// Every op and row step is forced inline so that each kernel is one loop
// with its constants in registers (at -O2 the compiler would otherwise call
// the larger ops per vector).

// Whether a walk reads its rows from a copy: vector stores may alias
// anything, so fields read through the reference are read again after
// every store; a copy keeps them in registers. With all three inputs the
// copy's registers spill instead, which costs more, so those walks read
// through the reference.
constexpr bool walksACopy(int inputs)
{
    return inputs != (READS_S | READS_T | READS_M);
}

// The whole rectangle with 8-lane vectors.
template <int Inputs, class Op>
[[gnu::always_inline]] inline void walkRows8(const PixelRows& r, Op& op)
{
    std::uint16_t* d = r.d;
    std::ptrdiff_t so = 0, to = 0, mo = 0;
    for (int row = 0; row < r.h; ++row) {
        if (r.w >= 8)
            longRow<Inputs, V8, 8>(d, r, so, to, mo, load8, store8, op);
        else
            shortRow8<Inputs>(d, r, so, to, mo, op);
        d += r.dPitch;
        so += r.sPitch;
        to += r.tPitch;
        mo += r.mPitch;
    }
}

template <int Inputs, class Op>
inline void rows8(const PixelRows& rows, Op op)
{
    if constexpr (walksACopy(Inputs)) {
        const PixelRows r = rows;
        walkRows8<Inputs>(r, op);
    } else {
        walkRows8<Inputs>(rows, op);
    }
}

#if defined(__AVX2__)
// Pixels 0..7 in the low half, w-8..w-1 in the high half (8 <= w <= 16).
inline V16 loadEnds8(const std::uint16_t* p, int w) { return pair(load8(p), load8(p + w - 8)); }
inline void storeEnds8(std::uint16_t* p, int w, V16 v)
{
    store8(p + w - 8, highHalf(v));
    store8(p, lowHalf(v));
}

// The whole rectangle with 16-lane vectors. Rows of 8 to 15 pixels take one
// vector (both ends of the row); rows of 4 to 7 pixels go two rows to a
// vector, each row in one half as in the 8-lane form.
template <int Inputs, class Op>
[[gnu::always_inline]] inline void walkRows16(const PixelRows& r, Op& op)
{
    std::uint16_t* d = r.d;
    std::ptrdiff_t so = 0, to = 0, mo = 0;
    const int w = r.w;
    int row = 0;
    if (w >= 4 && w < 8) {
        for (; row + 2 <= r.h; row += 2) {
            std::uint16_t* d2 = d + r.dPitch;
            // Each input is the pair of its two rows.
            const V16 dv = pair(loadEnds4(d, w), loadEnds4(d2, w));
            const V16 zero = bxor(dv, dv);
            const V16 sv = (Inputs & READS_S) ? pair(loadEnds4(r.s + so, w), loadEnds4(r.s + so + r.sPitch, w)) : zero;
            const V16 tv = (Inputs & READS_T) ? pair(loadEnds4(r.t + to, w), loadEnds4(r.t + to + r.tPitch, w)) : zero;
            const V16 mv = (Inputs & READS_M) ? pair(loadEnds4(r.m + mo, w), loadEnds4(r.m + mo + r.mPitch, w)) : zero;
            const V16 out = op(dv, sv, tv, mv);
            storeEnds4(d, w, lowHalf(out));
            storeEnds4(d2, w, highHalf(out));
            d += 2 * r.dPitch;
            so += 2 * r.sPitch;
            to += 2 * r.tPitch;
            mo += 2 * r.mPitch;
        }
    }
    for (; row < r.h; ++row) {
        if (w >= 16) {
            longRow<Inputs, V16, 16>(d, r, so, to, mo, load16, store16, op);
        } else if (w >= 8) {
            auto load = [w](const std::uint16_t* p) { return loadEnds8(p, w); };
            storeEnds8(d, w, applyAt<Inputs>(loadEnds8(d, w), r, so, to, mo, 0, load, op));
        } else {
            shortRow8<Inputs>(d, r, so, to, mo, op);
        }
        d += r.dPitch;
        so += r.sPitch;
        to += r.tPitch;
        mo += r.mPitch;
    }
}

template <int Inputs, class Op>
inline void rows16(const PixelRows& rows, Op op)
{
    if constexpr (walksACopy(Inputs)) {
        const PixelRows r = rows;
        walkRows16<Inputs>(r, op);
    } else {
        walkRows16<Inputs>(rows, op);
    }
}
#endif

// ---------------------------------------------------------------------------
// The pixel rules, as generic ops over either vector type. The constants of a
// call are splat once per vector into the op's type.

struct MixOp {
    int weight;
    static constexpr int inputs = READS_S;
    template <class V> [[gnu::always_inline]] V operator()(V d, V s, V, V) const { return mixPixels(d, s, splat(d, weight)); }
};
// MixOp's rule in one of the forms of mixPixelsAt.
template <MixForm F>
struct FormMixOp {
    int small;  // as mixPixelsAt takes it
    static constexpr int inputs = READS_S;
    template <class V> [[gnu::always_inline]] V operator()(V d, V s, V, V) const { return mixPixelsAt<F>(d, s, small); }
};
// MixOp's rule at 64 B / 2^N as meanChainPixels draws it.
template <unsigned B, int N>
struct MeanChainMixOp {
    static constexpr int inputs = READS_S;
    template <class V> [[gnu::always_inline]] V operator()(V d, V s, V, V) const { return meanChainPixels<B, N>(d, s); }
};
// run(op) with the quickest op of MixOp's rule for a weight 0..63: the
// means for multiples of 8, else FormMixOp.
template <class Run>
[[gnu::always_inline]] inline void withMixForm(int weight, Run run)
{
    switch (weight) {
    case 32: run(MeanChainMixOp<1, 1>{}); return;
    case 16: run(MeanChainMixOp<1, 2>{}); return;
    case 48: run(MeanChainMixOp<3, 2>{}); return;
    case 8: run(MeanChainMixOp<1, 3>{}); return;
    case 24: run(MeanChainMixOp<3, 3>{}); return;
    case 40: run(MeanChainMixOp<5, 3>{}); return;
    case 56: run(MeanChainMixOp<7, 3>{}); return;
    default: break;
    }
    if (weight < 32)
        run(FormMixOp<MixForm::direct>{weight});
    else
        run(FormMixOp<MixForm::swapped>{64 - weight});
}
struct AverageOp {
    static constexpr int inputs = READS_S;
    template <class V> [[gnu::always_inline]] V operator()(V d, V s, V, V) const { return averagePixels(d, s); }
};
struct MaskedMixOp {
    int alpha;
    static constexpr int inputs = READS_S | READS_M;
    template <class V> [[gnu::always_inline]] V operator()(V d, V s, V, V m) const
    {
        const V w = maskWeights(m, alpha);
        return allZero(w) ? d : mixPixels(d, s, w);  // weight 0 everywhere leaves d
    }
};
// Keyed rules: lanes whose source equals the key keep d.
template <class Rule>
struct KeyedOp {
    std::uint16_t key;
    Rule rule;
    static constexpr int inputs = Rule::inputs;
    template <class V> [[gnu::always_inline]] V operator()(V d, V s, V t, V m) const
    {
        return select(equal(s, splat(d, key)), d, rule(d, s, t, m));
    }
};
struct StoreOp {
    static constexpr int inputs = READS_S;
    template <class V> [[gnu::always_inline]] V operator()(V, V s, V, V) const { return s; }
};
struct ColourOp {
    std::uint16_t colour;
    static constexpr int inputs = READS_S;
    template <class V> [[gnu::always_inline]] V operator()(V d, V, V, V) const { return splat(d, colour); }
};
// average565(s, colour)
struct TintHalfOp {
    std::uint16_t colour;
    static constexpr int inputs = READS_S;
    template <class V> [[gnu::always_inline]] V operator()(V, V s, V, V) const { return averagePixels(s, splat(s, colour)); }
};
// mix565(s, colour, weight)
struct TintMixOp {
    std::uint16_t colour;
    int weight;
    static constexpr int inputs = READS_S;
    template <class V> [[gnu::always_inline]] V operator()(V, V s, V, V) const { return mixPixels(s, splat(s, colour), splat(s, weight)); }
};
// mix565(d, colour, weight) through Mix, the op withMixForm picks for the
// weight (MixOp's rule with the colour as its source), so that each weight
// takes its quickest form.
template <class Mix>
struct ColourFormOp {
    std::uint16_t colour;
    Mix mix;
    static constexpr int inputs = 0;
    template <class V> [[gnu::always_inline]] V operator()(V d, V, V, V) const
    {
        return mix(d, splat(d, colour), d, d);
    }
};
// mix565(d, 0, w) for a weight 1..63, a scaling of each channel: c +
// floor((0 - c) w / 64) = c - ceil(c w / 64) = floor(c k / 64) with k = 64 - w
// (1..63). Each field is scaled where it lies: the high half of the unsigned
// product of the field (red R << 11, green G << 5, blue B) with k << 10 (at
// most 64,512) is R k 32, floor(G k / 2) and floor(B k / 64) (none past
// 62,496), and clearing red's low 11 bits and green's low 5 leaves
// floor(R k / 64) << 11 and floor(G k / 64) << 5. Ten steps where the mix
// toward a colour in general takes 17.
struct DarkenOp {
    int keep;  // k = 64 - weight, 1..63
    static constexpr int inputs = 0;
    template <class V> [[gnu::always_inline]] V operator()(V d, V, V, V) const
    {
        const V k = splat(d, keep << 10);
        const V redField = splat(d, 0xF800);
        const V red = band(mulhi(band(d, redField), k), redField);
        const V green = band(mulhi(band(d, splat(d, 0x07E0)), k), splat(d, 0xFFE0));
        const V blue = mulhi(band(d, splat(d, 31)), k);
        return bor(bor(red, green), blue);
    }
};
// run(op) with the quickest op of mix565(d, colour, weight): toward black at
// any weight but 0 and 32 (one mean, cheaper still) the scaling of DarkenOp,
// otherwise the mix's own forms with the colour as the source.
template <class Run>
[[gnu::always_inline]] inline void withMixToColourForm(std::uint16_t colour, int weight, Run run)
{
    if (colour == 0 && weight != 0 && weight != 32) {
        run(DarkenOp{64 - weight});
        return;
    }
    withMixForm(weight, [colour, &run](auto op) { run(ColourFormOp<decltype(op)>{colour, op}); });
}
// d = colour: the destination's load is unused, so the compiler drops it.
struct FillOp {
    std::uint16_t colour;
    static constexpr int inputs = 0;
    template <class V> [[gnu::always_inline]] V operator()(V d, V, V, V) const { return splat(d, colour); }
};
template <Blend B>
struct BlendOp {
    static constexpr int inputs = READS_S;
    template <class V> [[gnu::always_inline]] V operator()(V d, V s, V, V) const { return blendPixels63<B>(s, d); }
};
template <Blend B>
struct MaskedBlendOp {
    static constexpr int inputs = READS_S | READS_M;
    template <class V> [[gnu::always_inline]] V operator()(V d, V s, V, V m) const { return blendPixels<B>(s, d, maskWeights(m, 255)); }
};
// The colour takes the source's place; the mask is read as the source row.
template <Blend B>
struct WashOp {
    std::uint16_t colour;
    static constexpr int inputs = READS_S;
    template <class V> [[gnu::always_inline]] V operator()(V d, V m, V, V) const
    {
        return blendPixels<B>(splat(d, colour), d, maskWeights(m, 255));
    }
};
// Glow then core: d = mix565(d, screen of s over d, 63); d = mix565(d, t, mask weight).
//
// Worked on the inverted channels n = top - c (top = 31 for red and blue, 63
// for green), where both steps are short:
// - glow: with i = c << S and k the glow's channel << S (S = 3 for red and
//   blue, 2 for green), q = floor((255 - i)(255 - k) / 2^(8 + S)) is top
//   minus the screen colour's channel (see blendEntryReduced), and
//   255 - i = (n << S) | (2^S - 1). The high half of the product with
//   (255 - k) << (8 - S) is q itself (both factors positive, the product
//   below 2^22). Screen never darkens, so the mix at 63 takes c to the screen
//   channel less one where that lies above c (mixChannel63): inverted, q + 1
//   where n > q, else q.
// - core: c + floor((t - c) w / 64) = floor((c (64 - w) + t w) / 64); so the
//   inverted channel becomes ceil((n (64 - w) + (top - t) w) / 64), that is
//   x >> 6 with x = n (64 - w) + (top - t) w + 63 (at weight 0, n itself: a
//   vector of zero weights may skip the step). The result is at most top, so
//   x < 64 (top + 1): below 2,048 for red, whose field is then x << 5 kept to
//   its top five bits (both terms of x made 32 times larger beforehand, no
//   product passing 65,535), and below 4,096 for green, whose field is
//   x >> 1 kept to bits 5..10. No step leaves 16 bits.
// Everything taken from the sprite (glow, core, mask) is gathered first in
// GlowCoreInputs, so that a batch can make it once per cell.
template <class V>
struct GlowCoreInputs {
    V glowR, glowG, glowB;  // (255 - k) << (8 - S) of the glow
    V keepR, keep;          // (64 - w) << 5 for red, 64 - w for green and blue
    V coreR, coreG, coreB;  // (top - t) w + 63 of the core, red's << 5
};

template <class V>
[[gnu::always_inline]] inline GlowCoreInputs<V> glowCoreInputs(V s, V t, V w)
{
    const V full = splat(s, 255), round = splat(s, 63);
    const Channels<V> k = split(s);
    const Channels<V> nt = split(bxor(t, splat(t, 0xFFFF)));
    const V keep = sub(splat(s, 64), w);
    return {shl<5>(bxor(shl<3>(k.r), full)),
            shl<6>(bxor(shl<2>(k.g), full)),
            shl<5>(bxor(shl<3>(k.b), full)),
            shl<5>(keep),
            keep,
            shl<5>(add(mul(nt.r, w), round)),
            add(mul(nt.g, w), round),
            add(mul(nt.b, w), round)};
}

// One inverted channel through the glow: n the destination's, a = 255 - i.
template <class V>
[[gnu::always_inline]] inline V glowChannel(V n, V a, V glow)
{
    const V q = mulhi(a, glow);
    return sub(q, greater(n, q));
}

// The constants glowThenCore works with, made once by a caller that draws
// many vectors (a batch's sprites), so that they are not made again per sprite.
template <class V>
struct GlowCoreConstants {
    V ones, seven, three, low6, low5, redField, greenField;
};

template <class V>
[[gnu::always_inline]] inline GlowCoreConstants<V> glowCoreConstants(V like)
{
    return {splat(like, 0xFFFF), splat(like, 7),      splat(like, 3),     splat(like, 63),
            splat(like, 31),     splat(like, 0xF800), splat(like, 0x07E0)};
}

// d through the glow and, unless `core` is false (every weight 0), the core.
template <class V>
[[gnu::always_inline]] inline V glowThenCore(V d, const GlowCoreInputs<V>& in, bool core, const GlowCoreConstants<V>& k)
{
    const V ones = k.ones, seven = k.seven;
    const V nd = bxor(d, ones);
    // 255 - i for red is 8 n + 7: nd's top byte, its three low bits (green's)
    // set.
    const V nr = shr<11>(nd), ng = band(shr<5>(nd), k.low6), nb = band(nd, k.low5);
    const V gr = glowChannel(nr, bor(shr<8>(nd), seven), in.glowR);
    const V gg = glowChannel(ng, bor(shl<2>(ng), k.three), in.glowG);
    const V gb = glowChannel(nb, bor(shl<3>(nb), seven), in.glowB);
    if (!core)
        return bxor(join(Channels<V>{gr, gg, gb}), ones);
    const V red = band(add(mul(gr, in.keepR), in.coreR), k.redField);
    const V green = band(shr<1>(add(mul(gg, in.keep), in.coreG)), k.greenField);
    const V blue = shr<6>(add(mul(gb, in.keep), in.coreB));
    return bxor(bor(bor(red, green), blue), ones);
}

template <class V>
[[gnu::always_inline]] inline V glowThenCore(V d, const GlowCoreInputs<V>& in, bool core)
{
    return glowThenCore(d, in, core, glowCoreConstants(d));
}

struct ScreenThenMaskedOp {
    int alpha;
    static constexpr int inputs = READS_S | READS_T | READS_M;
    template <class V> [[gnu::always_inline]] V operator()(V d, V s, V t, V m) const
    {
        const V w = maskWeights(m, alpha);
        // A sprite's mask is mostly 0.
        return glowThenCore(d, glowCoreInputs(s, t, w), !allZero(w));
    }
};

// ---------------------------------------------------------------------------
// The kernels of one lane width.

template <class Op>
inline void runOp(const PixelRows& r, const Op& op)
{
#if defined(__AVX2__)
    rows16<Op::inputs>(r, op);
#else
    rows8<Op::inputs>(r, op);
#endif
}

// A batch: the op and its constants made once, then every rectangle. A
// rectangle of one row of 8 pixels or more (the runs of a sprite's row) is
// drawn here as the walk of its rows would draw it, without the walk's call
// and set-up per rectangle.
template <class Op>
inline void runBatch(const PixelRows* rows, int count, const Op& op)
{
    Op rule = op;
    for (int i = 0; i < count; ++i) {
        if (rows[i].h != 1 || rows[i].w < 8) {
            runOp(rows[i], op);
            continue;
        }
        // A copy, which the pixel stores cannot change (see walksACopy).
        const PixelRows r = rows[i];
#if defined(__AVX2__)
        if (r.w >= 16) {
            longRow<Op::inputs, V16, 16>(r.d, r, 0, 0, 0, load16, store16, rule);
        } else {
            const int w = r.w;
            auto load = [w](const std::uint16_t* p) { return loadEnds8(p, w); };
            storeEnds8(r.d, w, applyAt<Op::inputs>(loadEnds8(r.d, w), r, 0, 0, 0, 0, load, rule));
        }
#else
        longRow<Op::inputs, V8, 8>(r.d, r, 0, 0, 0, load8, store8, rule);
#endif
    }
}

// ---------------------------------------------------------------------------
// The glow-and-core batch over cells. A batch's sprites mostly repeat a few
// cells of their sheets (the snow draws three), and the rule's sprite side
// (GlowCoreInputs) depends on the cell alone; so for a narrow cell it is made
// once per batch call, and each sprite then only loads its destination,
// works it and stores it.

#if defined(__AVX2__)
using CellVector = V16;
constexpr int CELL_LANES = 16;
#else
using CellVector = V8;
constexpr int CELL_LANES = 8;
#endif
// Vectors a cell holds at most (16 rows of 8 to 16 pixels in 16 lanes), and
// how many distinct cells a batch call keeps.
constexpr int CELL_VECTORS = 256 / CELL_LANES * 2;
constexpr int GLOW_CORE_CELLS = 4;

// How a cell's rows lie in vectors, by the cell's width:
// - halves (16 lanes, 4 to 7 pixels): two rows to a vector, each in one half
//   as loadEnds4 lays it; an odd last row fills both halves, and only the low
//   one is stored;
// - whole (16 lanes and 8 to 16 pixels, or 8 lanes and 4 to 8): one vector
//   per row, both ends of the row;
// - twoPerRow (8 lanes, 9 to 16 pixels): pixels 0..7 and w-8..w-1 of a row,
//   both computed from the row as it was before either is stored;
// - quads (16 lanes, 9 to 12 pixels): each four rows in three vectors, pixels
//   0..7 of two rows in each of the first two and pixels w-4..w-1 of all four
//   in the third (one row's in each quarter), all three computed before any
//   is stored; the rows left below the last four take a vector each, as in
//   whole. Three vectors for four rows where whole takes four.
// - pieces (either width, cells 4 pixels wide or more): runs of 4 pixels of
//   the rows anywhere in the cell, each covering what changes of its row: a
//   row whose changing pixels lie within 4 takes one run, packed two rows to
//   a half vector (8 lanes); one whose changing pixels lie within 8 takes
//   both ends of that stretch in a half of its own; a row that changes
//   nothing takes none. Chosen where it takes fewer vectors than the shapes
//   above, as for a flake whose corners change nothing (5 x 5 in 2 vectors
//   of 16 lanes instead of 3).
enum class CellShape { none, halves, whole, twoPerRow, quads, pieces };

inline CellShape cellShapeOf(int w, int h, int& vectors)
{
#if defined(__AVX2__)
    const CellShape shape = w >= 4 && w < 8     ? CellShape::halves
                            : w >= 9 && w <= 12 ? CellShape::quads
                            : w >= 8 && w <= 16 ? CellShape::whole
                                                : CellShape::none;
    vectors = shape == CellShape::halves ? (h + 1) / 2 : shape == CellShape::quads ? h / 4 * 3 + h % 4 : h;
#else
    const CellShape shape = w >= 4 && w <= 8 ? CellShape::whole : w > 8 && w <= 16 ? CellShape::twoPerRow : CellShape::none;
    vectors = shape == CellShape::twoPerRow ? 2 * h : h;
#endif
    return vectors <= CELL_VECTORS ? shape : CellShape::none;
}

#if defined(__AVX2__)
// Vector `part` of four rows from p in the quads shape: pixels 0..7 of rows 0
// and 1 (part 0) or 2 and 3 (part 1), or pixels w-4..w-1 of rows 0..3 (part 2).
inline V16 loadQuadVector(const std::uint16_t* p, std::ptrdiff_t pitch, int w, int part)
{
    if (part < 2)
        return pair(load8(p + 2 * part * pitch), load8(p + (2 * part + 1) * pitch));
    const std::uint16_t* e = p + w - 4;
    return pair(lowHalves(load4(e), load4(e + pitch)), lowHalves(load4(e + 2 * pitch), load4(e + 3 * pitch)));
}
#endif

// Vector k of a cell of the given shape whose first pixel is p.
inline CellVector loadCellVector(CellShape shape, const std::uint16_t* p, std::ptrdiff_t pitch, int w, int h, int k)
{
#if defined(__AVX2__)
    if (shape == CellShape::halves) {
        const int row = 2 * k, second = row + 1 < h ? row + 1 : row;
        return pair(loadEnds4(p + row * pitch, w), loadEnds4(p + second * pitch, w));
    }
    if (shape == CellShape::quads) {
        const int group = k / 3, part = k % 3;
        if (group < h / 4)
            return loadQuadVector(p + 4 * group * pitch, pitch, w, part);
        return loadEnds8(p + (4 * group + part) * pitch, w);
    }
    return loadEnds8(p + k * pitch, w);
#else
    (void)h;
    if (shape == CellShape::twoPerRow)
        return load8(p + (k >> 1) * pitch + ((k & 1) != 0 ? w - 8 : 0));
    return loadEnds4(p + k * pitch, w);
#endif
}

// The scratch cell's size (CellScratch below).
constexpr int SCRATCH_PITCH = 16, SCRATCH_ROWS = 64;

// Runs of 4 pixels in a vector (the pieces shape).
constexpr int PIECE_PIXELS = 4;
constexpr int CELL_PIECES = CELL_LANES / PIECE_PIXELS;

// What a batch keeps of one cell: the part of it a sprite can change (top,
// left: where that part starts in the cell; dOffset: the same in the
// destination, whose pitch is dPitch), its size and layout, and its inputs
// vector by vector, with whether any weight of the vector is above 0.
struct GlowCoreCell {
    int top, left;
    std::ptrdiff_t dOffset, dPitch;
    int w, h;
    CellShape shape;
    int vectors;
    // GlowCoreInputs of CellVector (named through the function, since a
    // vector type's attributes do not carry into a written template argument).
    decltype(glowCoreInputs(CellVector{}, CellVector{}, CellVector{})) inputs[CELL_VECTORS];
    bool core[CELL_VECTORS];
    // glowThenCore's constants, read from here by every sprite of the cell
    // (made in registers instead, they would be made again per sprite).
    decltype(glowCoreConstants(CellVector{})) constants;
    // The pieces shape: run j of vector k starts at pixel pieceAt[k][j] of
    // the cell, counted in the destination's rows (pieceAt) and in the
    // scratch cell's (scratchAt); pieceRow and pieceColumn give it in the cell.
    std::int32_t pieceAt[CELL_VECTORS][CELL_PIECES];
    std::int32_t scratchAt[CELL_VECTORS][CELL_PIECES];
    std::int16_t pieceRow[CELL_VECTORS][CELL_PIECES];
    std::int16_t pieceColumn[CELL_VECTORS][CELL_PIECES];
};

// The part of a cell a sprite can change: the cell less the rows and
// columns at its edges where every pixel leaves the destination as it is.
// Such a pixel has a glow of 0, whose screen step at weight 63 keeps every
// channel (e = 255 - floor((255 - i) 255 / 256) lies within the channel's
// step above i, so the mix takes c back to c), and a mask weight of 0 at
// `alpha`, so the core step keeps it too. A flake's glow fades to 0 at its
// edges, so a 9 x 9 flake draws as 7 x 7. A cell that changes nothing comes
// back whole.
inline bool stillPixel(const PixelRows& cell, int alpha, int row, int col)
{
    const int m = (cell.m[row * cell.mPitch + col] >> 5) & 63;
    const int weight = alpha == 255 ? m : m * alpha >> 8;
    return cell.s[row * cell.sPitch + col] == 0 && weight == 0;
}

inline PixelRows changingPartOf(const PixelRows& cell, int alpha, int& top, int& left)
{
    auto still = [&](int row, int col) { return stillPixel(cell, alpha, row, col); };
    int r0 = 0, r1 = cell.h, c0 = 0, c1 = cell.w;
    auto stillRow = [&](int row) {
        for (int col = c0; col < c1; ++col)
            if (!still(row, col))
                return false;
        return true;
    };
    auto stillColumn = [&](int col) {
        for (int row = r0; row < r1; ++row)
            if (!still(row, col))
                return false;
        return true;
    };
    top = 0;
    left = 0;
    while (r0 < r1 && stillRow(r0))
        ++r0;
    if (r0 == r1)
        return cell;
    // Row r0 has a pixel that changes, so each loop below stops inside the cell.
    while (stillRow(r1 - 1))
        --r1;
    while (stillColumn(c0))
        ++c0;
    while (stillColumn(c1 - 1))
        --c1;
    top = r0;
    left = c0;
    PixelRows part = cell;
    part.s += r0 * cell.sPitch + c0;
    part.t += r0 * cell.tPitch + c0;
    part.m += r0 * cell.mPitch + c0;
    part.w = c1 - c0;
    part.h = r1 - r0;
    return part;
}

// The pieces shape of a whole cell (which stillPixel tells apart) into c's
// piece tables: its vectors, or 0 where the cell is narrower than a run, a
// row's changing pixels spread over more than 8, nothing changes or the
// runs take more than CELL_VECTORS vectors. Runs of different rows never
// share a pixel, and the runs that do (the ends of a row, a run repeated to
// fill a vector) lie in one vector: every vector reads its pixels before it
// writes them, and writes each the value the other run holds for it.
inline int planPieces(GlowCoreCell& c, const PixelRows& cell, int alpha, std::ptrdiff_t dPitch)
{
    if (cell.w < PIECE_PIXELS)
        return 0;
    // Half vectors of two runs each, in their order; a row of a single run
    // waits for the next such row to share its half.
    int halves = 0, waiting = -1, waitingColumn = 0;
    auto put = [&](int row, int col) {
        const int half = halves / (CELL_PIECES / 2), j = 2 * (halves % (CELL_PIECES / 2));
        if (half >= CELL_VECTORS)
            return false;
        c.pieceRow[half][j] = static_cast<std::int16_t>(row);
        c.pieceColumn[half][j] = static_cast<std::int16_t>(col);
        return true;
    };
    auto second = [&](int row, int col) {
        const int half = halves / (CELL_PIECES / 2), j = 2 * (halves % (CELL_PIECES / 2)) + 1;
        c.pieceRow[half][j] = static_cast<std::int16_t>(row);
        c.pieceColumn[half][j] = static_cast<std::int16_t>(col);
        ++halves;
    };
    for (int row = 0; row < cell.h; ++row) {
        int c0 = 0, c1 = cell.w;
        while (c0 < c1 && stillPixel(cell, alpha, row, c0))
            ++c0;
        if (c0 == c1)
            continue;
        while (stillPixel(cell, alpha, row, c1 - 1))
            --c1;
        if (c1 - c0 > 2 * PIECE_PIXELS)
            return 0;
        if (c1 - c0 > PIECE_PIXELS) {
            if (!put(row, c0))
                return 0;
            second(row, c1 - PIECE_PIXELS);
            continue;
        }
        const int col = c0 < cell.w - PIECE_PIXELS ? c0 : cell.w - PIECE_PIXELS;
        if (waiting < 0) {
            waiting = row;
            waitingColumn = col;
            continue;
        }
        if (!put(waiting, waitingColumn))
            return 0;
        second(row, col);
        waiting = -1;
    }
    if (waiting >= 0) {
        if (!put(waiting, waitingColumn))
            return 0;
        second(waiting, waitingColumn);
    }
    // A vector's last half, where the halves run out, repeats its first.
    const int vectors = (halves + CELL_PIECES / 2 - 1) / (CELL_PIECES / 2);
    if (vectors == 0 || vectors > CELL_VECTORS)
        return 0;
    for (int j = 2 * (halves % (CELL_PIECES / 2)); j != 0 && j < CELL_PIECES; ++j) {
        c.pieceRow[vectors - 1][j] = c.pieceRow[vectors - 1][j - 2];
        c.pieceColumn[vectors - 1][j] = c.pieceColumn[vectors - 1][j - 2];
    }
    for (int k = 0; k < vectors; ++k)
        for (int j = 0; j < CELL_PIECES; ++j) {
            c.pieceAt[k][j] = static_cast<std::int32_t>(c.pieceRow[k][j] * dPitch + c.pieceColumn[k][j]);
            c.scratchAt[k][j] = c.pieceRow[k][j] * SCRATCH_PITCH + c.pieceColumn[k][j];
        }
    return vectors;
}

// Vector k of the pieces shape from a Surface's rows at p, runs at[k].
[[gnu::always_inline]] inline CellVector loadPieces(const std::uint16_t* p, const std::int32_t* at)
{
#if defined(__AVX2__)
    return pair(lowHalves(load4(p + at[0]), load4(p + at[1])), lowHalves(load4(p + at[2]), load4(p + at[3])));
#else
    return lowHalves(load4(p + at[0]), load4(p + at[1]));
#endif
}

[[gnu::always_inline]] inline void storePieces(std::uint16_t* p, const std::int32_t* at, CellVector v)
{
#if defined(__AVX2__)
    const V8 low = lowHalf(v), high = highHalf(v);
    store4(p + at[0], low);
    store4(p + at[1], highHalfDown(low));
    store4(p + at[2], high);
    store4(p + at[3], highHalfDown(high));
#else
    store4(p + at[0], v);
    store4(p + at[1], highHalfDown(v));
#endif
}

inline void makeGlowCoreCell(GlowCoreCell& c, const PixelRows& r, CellShape shape, int vectors, int alpha)
{
    c.constants = glowCoreConstants(CellVector{});
    c.w = r.w;
    c.h = r.h;
    c.shape = shape;
    c.vectors = vectors;
    for (int k = 0; k < vectors; ++k) {
        CellVector s, t, m;
        if (shape == CellShape::pieces) {
            // The runs' places in each sheet, by its own pitch.
            std::int32_t sAt[CELL_PIECES], tAt[CELL_PIECES], mAt[CELL_PIECES];
            for (int j = 0; j < CELL_PIECES; ++j) {
                const std::int32_t row = c.pieceRow[k][j], col = c.pieceColumn[k][j];
                sAt[j] = static_cast<std::int32_t>(row * r.sPitch + col);
                tAt[j] = static_cast<std::int32_t>(row * r.tPitch + col);
                mAt[j] = static_cast<std::int32_t>(row * r.mPitch + col);
            }
            s = loadPieces(r.s, sAt);
            t = loadPieces(r.t, tAt);
            m = loadPieces(r.m, mAt);
        } else {
            s = loadCellVector(shape, r.s, r.sPitch, r.w, r.h, k);
            t = loadCellVector(shape, r.t, r.tPitch, r.w, r.h, k);
            m = loadCellVector(shape, r.m, r.mPitch, r.w, r.h, k);
        }
        const CellVector w = maskWeights(m, alpha);
        c.inputs[k] = glowCoreInputs(s, t, w);
        c.core[k] = !allZero(w);
    }
}

// One sprite of a kept cell at d (pitch in pixels; `at` the cell's runs
// counted in rows of that pitch, for the pieces shape).
[[gnu::always_inline]] inline void drawGlowCoreCell(const GlowCoreCell& c, std::uint16_t* d, std::ptrdiff_t pitch,
                                                    const std::int32_t (*at)[CELL_PIECES])
{
    const auto& g = c.constants;
    const int w = c.w;
    int h = c.h;
    if (c.shape == CellShape::pieces) {
        for (int k = 0; k < c.vectors; ++k)
            storePieces(d, at[k], glowThenCore(loadPieces(d, at[k]), c.inputs[k], c.core[k], g));
        return;
    }
#if defined(__AVX2__)
    if (c.shape == CellShape::halves) {
        int k = 0;
        for (int row = 0; row + 2 <= h; row += 2, ++k) {
            std::uint16_t* d2 = d + pitch;
            const V16 out = glowThenCore(pair(loadEnds4(d, w), loadEnds4(d2, w)), c.inputs[k], c.core[k], g);
            storeEnds4(d, w, lowHalf(out));
            storeEnds4(d2, w, highHalf(out));
            d += 2 * pitch;
        }
        if (h % 2 != 0) {
            const V8 row = loadEnds4(d, w);
            storeEnds4(d, w, lowHalf(glowThenCore(pair(row, row), c.inputs[k], c.core[k], g)));
        }
        return;
    }
    int k = 0;
    if (c.shape == CellShape::quads) {
        for (int row = 0; row + 4 <= h; row += 4, k += 3) {
            const V16 top = glowThenCore(loadQuadVector(d, pitch, w, 0), c.inputs[k], c.core[k], g);
            const V16 bottom = glowThenCore(loadQuadVector(d, pitch, w, 1), c.inputs[k + 1], c.core[k + 1], g);
            const V16 ends = glowThenCore(loadQuadVector(d, pitch, w, 2), c.inputs[k + 2], c.core[k + 2], g);
            store8(d, lowHalf(top));
            store8(d + pitch, highHalf(top));
            store8(d + 2 * pitch, lowHalf(bottom));
            store8(d + 3 * pitch, highHalf(bottom));
            std::uint16_t* e = d + w - 4;
            const V8 endsTop = lowHalf(ends), endsBottom = highHalf(ends);
            store4(e, endsTop);
            store4(e + pitch, highHalfDown(endsTop));
            store4(e + 2 * pitch, endsBottom);
            store4(e + 3 * pitch, highHalfDown(endsBottom));
            d += 4 * pitch;
        }
        h = h % 4;
    }
    for (int row = 0; row < h; ++row, ++k, d += pitch)
        storeEnds8(d, w, glowThenCore(loadEnds8(d, w), c.inputs[k], c.core[k], g));
#else
    if (c.shape == CellShape::twoPerRow) {
        for (int k = 0; k < 2 * h; k += 2, d += pitch) {
            const V8 head = glowThenCore(load8(d), c.inputs[k], c.core[k], g);
            const V8 tail = glowThenCore(load8(d + w - 8), c.inputs[k + 1], c.core[k + 1], g);
            store8(d, head);
            store8(d + w - 8, tail);
        }
        return;
    }
    for (int k = 0; k < h; ++k, d += pitch)
        storeEnds4(d, w, glowThenCore(loadEnds4(d, w), c.inputs[k], c.core[k], g));
#endif
}

// A scratch cell for the sprites the destination's edges cut: every kept
// cell fits it whole (the batch keeps no cell wider than SCRATCH_PITCH or
// taller than SCRATCH_ROWS). Its pixels are cleared once, on first use in a batch call,
// so that the lanes outside a window always hold values that were written.
struct CellScratch {
    bool cleared = false;
    std::uint16_t pixels[SCRATCH_PITCH * SCRATCH_ROWS];
};

// w pixels (1 to 16) from one row to another that does not overlap it, in
// one or two vectors, or pixel by pixel below 4: the reads and writes stay
// inside the w pixels of each row.
[[gnu::always_inline]] inline void copyRowPart(std::uint16_t* to, const std::uint16_t* from, int w)
{
    if (w >= 8) {
        const V8 head = load8(from), tail = load8(from + w - 8);
        store8(to, head);
        store8(to + w - 8, tail);
    } else if (w >= 4) {
        const V8 head = load4(from), tail = load4(from + w - 4);
        store4(to, head);
        store4(to + w - 4, tail);
    } else {
        to[0] = from[0];
        if (w > 1)
            to[1] = from[1];
        if (w > 2)
            to[2] = from[2];
    }
}

// One sprite of a kept cell cut to its window (columns left .. left + w - 1
// of rows top .. top + h - 1), with d at the window's first pixel. The
// window's destination pixels go into the scratch cell at their places in
// the cell, the whole cell is drawn there, and the window comes back: each
// lane works on its own pixel alone, so the window's pixels come out as the
// whole sprite's would, and nothing outside the window is read or written.
inline void drawGlowCoreCellWindow(const GlowCoreCell& c, const CellSprite& q, std::ptrdiff_t pitch,
                                   CellScratch& scratch)
{
    if (!scratch.cleared) {
        for (std::uint16_t& p : scratch.pixels)
            p = 0;
        scratch.cleared = true;
    }
    std::uint16_t* const window = scratch.pixels + q.top * SCRATCH_PITCH + q.left;
    const int w = q.w, h = q.h;
    const std::uint16_t* from = q.d;
    std::uint16_t* to = window;
    for (int row = 0; row < h; ++row, from += pitch, to += SCRATCH_PITCH)
        copyRowPart(to, from, w);
    drawGlowCoreCell(c, scratch.pixels + c.top * SCRATCH_PITCH + c.left, SCRATCH_PITCH, c.scratchAt);
    std::uint16_t* back = q.d;
    from = window;
    for (int row = 0; row < h; ++row, back += pitch, from += SCRATCH_PITCH)
        copyRowPart(back, from, w);
}

// The batch of sprites given by cell: each cell used by two sprites or more
// (a cell drawn once gains nothing from keeping its inputs) and narrow enough
// keeps its inputs, while there is room; the others' sprites take the
// one-call rule, on their window of the cell where they have one. The
// sprites are drawn in their order either way.
inline void glowCoreCellBatch(const PixelRows* cells, int cellCount, const CellSprite* sprites, int count, int alpha)
{
    // Counted only until every cell is known to be used twice (for the snow,
    // within its first few sprites): past that the counts change nothing.
    int uses[CELL_BATCH_CELLS] = {};
    for (int i = 0, unsure = cellCount; i < count && unsure > 0; ++i)
        unsure -= ++uses[sprites[i].cell] == 2;
    GlowCoreCell kept[GLOW_CORE_CELLS];
    // Each cell's kept inputs, or null.
    const GlowCoreCell* keptOf[CELL_BATCH_CELLS];
    int keptCount = 0;
    for (int c = 0; c < cellCount; ++c) {
        keptOf[c] = nullptr;
        // The whole cell must fit the scratch cell, for its cut sprites.
        if (uses[c] < 2 || keptCount == GLOW_CORE_CELLS || cells[c].w > SCRATCH_PITCH || cells[c].h > SCRATCH_ROWS)
            continue;
        // The changing part where it takes fewer vectors than the whole cell
        // (a part narrower than a vector's quarter has no shape at all).
        int top = 0, left = 0, vectors = 0, wholeVectors = 0;
        PixelRows part = changingPartOf(cells[c], alpha, top, left);
        CellShape shape = cellShapeOf(part.w, part.h, vectors);
        const CellShape wholeShape = cellShapeOf(cells[c].w, cells[c].h, wholeVectors);
        if (wholeShape != CellShape::none && (shape == CellShape::none || vectors >= wholeVectors)) {
            part = cells[c];
            top = 0;
            left = 0;
            shape = wholeShape;
            vectors = wholeVectors;
        }
        // The pieces shape where it takes fewer vectors still.
        GlowCoreCell& k = kept[keptCount];
        if (const int pieces = planPieces(k, cells[c], alpha, cells[c].dPitch);
            pieces != 0 && (shape == CellShape::none || pieces < vectors)) {
            part = cells[c];
            top = 0;
            left = 0;
            shape = CellShape::pieces;
            vectors = pieces;
        }
        if (shape == CellShape::none)
            continue;
        makeGlowCoreCell(k, part, shape, vectors, alpha);
        k.top = top;
        k.left = left;
        k.dOffset = top * cells[c].dPitch + left;
        k.dPitch = cells[c].dPitch;
        keptOf[c] = &kept[keptCount++];
    }
    CellScratch scratch;
    const ScreenThenMaskedOp op{alpha};
    for (int i = 0; i < count; ++i) {
        const CellSprite& q = sprites[i];
        const GlowCoreCell* const k = keptOf[q.cell];
        if (k != nullptr && q.w == 0) {
            drawGlowCoreCell(*k, q.d + k->dOffset, k->dPitch, k->pieceAt);
            continue;
        }
        if (k != nullptr) {
            drawGlowCoreCellWindow(*k, q, k->dPitch, scratch);
            continue;
        }
        runOp(cellSpriteRows(cells[q.cell], q), op);
    }
}

void copyKernel(const PixelRows& r, const PixelParams&) { runOp(r, StoreOp{}); }
// The full-screen mixes walk a copy of the rows: the compiler then knows the
// pixel stores never change them and keeps the pointers in registers.
void mixKernel(const PixelRows& r, const PixelParams& p)
{
    const PixelRows rows = r;
    withMixForm(p.weight, [&rows](auto op) { runOp(rows, op); });
}
void averageKernel(const PixelRows& r, const PixelParams&)
{
    const PixelRows rows = r;
    runOp(rows, AverageOp{});
}
void maskedMixKernel(const PixelRows& r, const PixelParams& p) { runOp(r, MaskedMixOp{p.alpha}); }
void keyedStoreKernel(const PixelRows& r, const PixelParams& p) { runOp(r, KeyedOp<StoreOp>{p.key, {}}); }
void keyedMixKernel(const PixelRows& r, const PixelParams& p) { runOp(r, KeyedOp<MixOp>{p.key, {p.weight}}); }
void keyedAverageKernel(const PixelRows& r, const PixelParams& p) { runOp(r, KeyedOp<AverageOp>{p.key, {}}); }
void tintSolidKernel(const PixelRows& r, const PixelParams& p) { runOp(r, KeyedOp<ColourOp>{p.key, {p.colour}}); }
void tintHalfKernel(const PixelRows& r, const PixelParams& p) { runOp(r, KeyedOp<TintHalfOp>{p.key, {p.colour}}); }
void tintMixKernel(const PixelRows& r, const PixelParams& p)
{
    runOp(r, KeyedOp<TintMixOp>{p.key, {p.colour, p.weight}});
}
void mixToColourKernel(const PixelRows& r, const PixelParams& p)
{
    // A copy of the rows, as the full-screen mixes walk (see mixKernel).
    const PixelRows rows = r;
    withMixToColourForm(p.colour, p.weight, [&rows](auto op) { runOp(rows, op); });
}
// The solid fill of rows of L pixels or more: a row is only stores of one
// vector of the colour. One vector at the row's start, then whole vectors
// from the first pixel whose address is a multiple of the vector's size (no
// store splits a cache line), four to a step, and one vector ending at the
// row's end; where stores overlap they write the same colour.
template <int L, class V, class Store>
[[gnu::always_inline]] inline void fillLongRows(const PixelRows& r, V colour, Store store)
{
    const int w = r.w, h = r.h;
    const std::ptrdiff_t pitch = r.dPitch;
    std::uint16_t* d = r.d;
    for (int row = 0; row < h; ++row, d += pitch) {
        store(d, colour);
        // Pixels from d to the next multiple of L * 2 bytes (0 .. L-1).
        int i = static_cast<int>((0 - reinterpret_cast<std::uintptr_t>(d) / 2) & (L - 1));
        for (; i + 4 * L <= w; i += 4 * L) {
            store(d + i, colour);
            store(d + i + L, colour);
            store(d + i + 2 * L, colour);
            store(d + i + 3 * L, colour);
        }
        for (; i + L <= w; i += L)
            store(d + i, colour);
        store(d + w - L, colour);
    }
}

#if defined(__x86_64__) && !defined(__AVX2__)
// Rows of at least this many pixels (8 KiB) are filled with the CPU's string
// store, which writes whole cache lines without first reading them: past
// the first-level cache it outruns 16-byte vector stores (by about a quarter
// for a whole screen); below this length its start-up costs more than it gains.
inline constexpr int FILL_BY_STRING = 4096;

// n >= 8 pixels of the colour from d: one vector over the pixels before the
// first 8-byte boundary, `rep stosq` from there (four pixels a word; the
// direction flag is clear at every call by the ABI), one vector over the
// 0-3 pixels left at the end.
[[gnu::always_inline]] inline void stringFillRow(std::uint16_t* d, int n, std::uint16_t c, V8 colour)
{
    store8(d, colour);
    const int lead = static_cast<int>((0 - reinterpret_cast<std::uintptr_t>(d) / 2) & 3);
    void* at = d + lead;
    std::size_t words = static_cast<std::size_t>(n - lead) / 4;
    const std::uint64_t four = c * std::uint64_t{0x0001000100010001};
    asm volatile("rep stosq" : "+D"(at), "+c"(words) : "a"(four) : "memory");
    store8(d + n - 8, colour);
}
#endif

void fillKernel(const PixelRows& r, const PixelParams& p)
{
    const std::uint16_t c = p.colour;
#if defined(__AVX2__)
    if (r.w >= 16) {
        const V16 like{};
        fillLongRows<16>(r, splat(like, c), [](std::uint16_t* q, V16 v) { store16(q, v); });
        return;
    }
#else
    if (r.w >= 8) {
        const V8 like{};
        const V8 colour = splat(like, c);
#if defined(__x86_64__)
        if (r.w >= FILL_BY_STRING) {
            std::uint16_t* d = r.d;
            for (int row = 0; row < r.h; ++row, d += r.dPitch)
                stringFillRow(d, r.w, c, colour);
            return;
        }
#endif
        fillLongRows<8>(r, colour, [](std::uint16_t* q, V8 v) { store8(q, v); });
        return;
    }
#endif
    runOp(r, FillOp{c});
}
void screenKernel(const PixelRows& r, const PixelParams&) { runOp(r, BlendOp<Blend::screen>{}); }
void overlayKernel(const PixelRows& r, const PixelParams&) { runOp(r, BlendOp<Blend::overlay>{}); }
void screenMaskedKernel(const PixelRows& r, const PixelParams&) { runOp(r, MaskedBlendOp<Blend::screen>{}); }
void overlayMaskedKernel(const PixelRows& r, const PixelParams&) { runOp(r, MaskedBlendOp<Blend::overlay>{}); }
void screenWashKernel(const PixelRows& r, const PixelParams& p) { runOp(r, WashOp<Blend::screen>{p.colour}); }
void overlayWashKernel(const PixelRows& r, const PixelParams& p) { runOp(r, WashOp<Blend::overlay>{p.colour}); }
void screenKeyedKernel(const PixelRows& r, const PixelParams& p)
{
    runOp(r, KeyedOp<BlendOp<Blend::screen>>{p.key, {}});
}
void overlayKeyedKernel(const PixelRows& r, const PixelParams& p)
{
    runOp(r, KeyedOp<BlendOp<Blend::overlay>>{p.key, {}});
}
void screenThenMaskedKernel(const PixelRows& r, const PixelParams& p) { runOp(r, ScreenThenMaskedOp{p.alpha}); }

void keyedStoreBatchKernel(const PixelRows* rows, int count, const PixelParams& p)
{
    runBatch(rows, count, KeyedOp<StoreOp>{p.key, {}});
}
void tintSolidBatchKernel(const PixelRows* rows, int count, const PixelParams& p)
{
    runBatch(rows, count, KeyedOp<ColourOp>{p.key, {p.colour}});
}
void tintHalfBatchKernel(const PixelRows* rows, int count, const PixelParams& p)
{
    runBatch(rows, count, KeyedOp<TintHalfOp>{p.key, {p.colour}});
}
void tintMixBatchKernel(const PixelRows* rows, int count, const PixelParams& p)
{
    runBatch(rows, count, KeyedOp<TintMixOp>{p.key, {p.colour, p.weight}});
}
void mixBatchKernel(const PixelRows* rows, int count, const PixelParams& p)
{
    withMixForm(p.weight, [rows, count](auto op) { runBatch(rows, count, op); });
}
void mixToColourBatchKernel(const PixelRows* rows, int count, const PixelParams& p)
{
    withMixToColourForm(p.colour, p.weight, [rows, count](auto op) { runBatch(rows, count, op); });
}
void screenThenMaskedCellsKernel(const PixelRows* cells, int cellCount, const CellSprite* sprites, int count,
                                 const PixelParams& p)
{
    glowCoreCellBatch(cells, cellCount, sprites, count, p.alpha);
}

KernelSet vectorKernelSet(KernelPath path)
{
    return {path,
            copyKernel,
            mixKernel,
            averageKernel,
            maskedMixKernel,
            keyedStoreKernel,
            keyedMixKernel,
            keyedAverageKernel,
            tintSolidKernel,
            tintHalfKernel,
            tintMixKernel,
            mixToColourKernel,
            fillKernel,
            screenKernel,
            overlayKernel,
            screenMaskedKernel,
            overlayMaskedKernel,
            screenWashKernel,
            overlayWashKernel,
            screenKeyedKernel,
            overlayKeyedKernel,
            screenThenMaskedKernel,
            keyedStoreBatchKernel,
            tintSolidBatchKernel,
            tintHalfBatchKernel,
            tintMixBatchKernel,
            mixBatchKernel,
            mixToColourBatchKernel,
            screenThenMaskedCellsKernel};
}

} // namespace
} // namespace tinselby
