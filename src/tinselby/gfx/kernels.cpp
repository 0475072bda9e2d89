// The scalar kernel set (one pixel at a time, through mix565, average565 and
// the blend tables) and the choice of the set the blitters use.
#include <tinselby/gfx/kernels.h>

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
enum class Walk { blocks, pixels };

// Every pixel of the rectangle; the rows the rule does not read are never
// touched (their pointers may be null).
template <int Inputs, Walk How = Walk::blocks, class Rule>
void eachPixel(const PixelRows& r, Rule rule)
{
    std::uint16_t* d = r.d;
    const std::uint16_t* s = r.s;
    const std::uint16_t* t = r.t;
    const std::uint16_t* m = r.m;
    for (int row = 0; row < r.h; ++row) {
        if (How == Walk::pixels || r.overlapping)
            plainRow<Inputs>(d, s, t, m, r.w, rule);
        else
            blockRow<Inputs>(d, s, t, m, r.w, rule);
        d += r.dPitch;
        if constexpr ((Inputs & READS_S) != 0)
            s += r.sPitch;
        if constexpr ((Inputs & READS_T) != 0)
            t += r.tPitch;
        if constexpr ((Inputs & READS_M) != 0)
            m += r.mPitch;
    }
}

// mix565(d, t, w) channel by channel, which it equals for weights 0..63:
// c + floor((t - c) * w / 64) per channel. With the weight held to 6 bits
// every product fits 16 bits, so the compiler can keep a block of pixels in
// 16-bit vector lanes (mix565's 32-bit form would need 32-bit multiplies).
// Only the plain mixes use it: with a key or a mask in the rule the
// compiler keeps the pixels apart, and there mix565's two multiplies win.
constexpr P mixByChannel(P d, P t, int weight)
{
    const int w = weight & 63;
    const int dr = d >> 11, dg = (d >> 5) & 63, db = d & 31;
    const int r = dr + (((t >> 11) - dr) * w >> 6);
    const int g = dg + ((((t >> 5) & 63) - dg) * w >> 6);
    const int b = db + (((t & 31) - db) * w >> 6);
    return static_cast<P>((r << 11) | (g << 5) | b);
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
    eachPixel<READS_S>(r, [w](P d, P s, P, P) { return mixByChannel(d, s, w); });
}
void averageScalar(const PixelRows& r, const PixelParams&)
{
    eachPixel<READS_S>(r, [](P d, P s, P, P) { return average565(d, s); });
}
void maskedMixScalar(const PixelRows& r, const PixelParams& p)
{
    const int a = p.alpha;
    eachPixel<READS_S | READS_M>(r, [a](P d, P s, P, P m) { return mix565(d, s, maskWeightAt(m, a)); });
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
    eachPixel<READS_S>(r, [key, w](P d, P s, P, P) { return s != key ? mix565(d, s, w) : d; });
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
    eachPixel<READS_S>(r, [key, c, w](P d, P s, P, P) { return s != key ? mix565(s, c, w) : d; });
}
void mixToColourScalar(const PixelRows& r, const PixelParams& p)
{
    const P c = p.colour;
    const int w = p.weight;
    eachPixel<0>(r, [c, w](P d, P, P, P) { return mixByChannel(d, c, w); });
}
void fillScalar(const PixelRows& r, const PixelParams& p)
{
    const P c = p.colour;
    // Sixteen pixels a step: a block of the colour copied along the row.
    std::uint16_t block[16];
    for (std::uint16_t& b : block)
        b = c;
    // The sizes read once: the stores could otherwise alias the record.
    const int w = r.w, h = r.h;
    const std::ptrdiff_t pitch = r.dPitch;
    std::uint16_t* d = r.d;
    for (int row = 0; row < h; ++row, d += pitch) {
        int i = 0;
        for (; i + 16 <= w; i += 16)
            std::memcpy(d + i, block, sizeof block);
        for (; i < w; ++i)
            d[i] = c;
    }
}
template <const BlendTable& T>
void blendScalar(const PixelRows& r, const PixelParams&)
{
    eachPixel<READS_S, Walk::pixels>(r, [](P d, P s, P, P) { return mix565(d, blendColour<T>(s, d), 63); });
}
template <const BlendTable& T>
void maskedBlendScalar(const PixelRows& r, const PixelParams&)
{
    eachPixel<READS_S | READS_M, Walk::pixels>(r, [](P d, P s, P, P m) { return mix565(d, blendColour<T>(s, d), maskWeightAt(m, 255)); });
}
template <const BlendTable& T>
void washScalar(const PixelRows& r, const PixelParams& p)
{
    const P c = p.colour;
    eachPixel<READS_S, Walk::pixels>(r, [c](P d, P m, P, P) { return mix565(d, blendColour<T>(c, d), maskWeightAt(m, 255)); });
}
template <const BlendTable& T>
void keyedBlendScalar(const PixelRows& r, const PixelParams& p)
{
    const P key = p.key;
    eachPixel<READS_S, Walk::pixels>(r, [key](P d, P s, P, P) { return s != key ? mix565(d, blendColour<T>(s, d), 63) : d; });
}
void screenThenMaskedScalar(const PixelRows& r, const PixelParams& p)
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
    // steps may run as two passes, the second one in blocks the compiler can
    // keep in vector registers (the table look-ups of the first cannot be).
    blendScalar<screenTable>(r, p);
    PixelRows core = r;
    core.s = r.t;
    core.sPitch = r.tPitch;
    maskedMixScalar(core, p);
}

// A batch as one call of the kernel per rectangle.
template <PixelKernel Kernel>
void eachRectangle(const PixelRows* rows, int count, const PixelParams& p)
{
    for (int i = 0; i < count; ++i)
        Kernel(rows[i], p);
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
    blendScalar<screenTable>,
    blendScalar<overlayTable>,
    maskedBlendScalar<screenTable>,
    maskedBlendScalar<overlayTable>,
    washScalar<screenTable>,
    washScalar<overlayTable>,
    keyedBlendScalar<screenTable>,
    keyedBlendScalar<overlayTable>,
    screenThenMaskedScalar,
    eachRectangle<keyedStoreScalar>,
    eachRectangle<tintSolidScalar>,
    eachRectangle<tintHalfScalar>,
    eachRectangle<tintMixScalar>,
    eachRectangle<screenThenMaskedScalar>,
};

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
