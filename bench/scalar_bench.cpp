// The scalar kernel set (what a machine without SSE2 or AVX2 runs) beside a
// plain per-pixel loop for the same operation: "ours/scalar_<op>" is the
// blitter with TINSELBY_KERNELS=scalar's set forced, "plain/scalar_<op>" a
// naive loop over the same 176 x 220 pixels, written the obvious way
// (mix565, average565 and the blend tables, one pixel after another). The
// goal is at most the plain loop's time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <utility>

#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/kernels.h>
#include <tinselby/gfx/shapes.h>

namespace tinselby {

namespace {

constexpr int W = 176;
constexpr int H = 220;
constexpr std::uint16_t TINT = 0x3A6C;

// A destination, a source with the key on about a quarter of its pixels,
// a white core and a mask of weights, all full-screen.
struct Pictures {
    Surface back, picture, white, mask;

    Pictures()
    {
        std::mt19937 rng(4711);
        for (Surface* s : {&back, &picture, &white, &mask})
            s->resize(W, H);
        for (int i = 0; i < W * H; ++i) {
            back.pixels[i] = static_cast<std::uint16_t>(rng());
            picture.pixels[i] = rng() % 4 == 0 ? COLOUR_KEY : static_cast<std::uint16_t>(rng());
            mask.pixels[i] = static_cast<std::uint16_t>((rng() % 64) << 5);
        }
        white.fill(0xFFFF);
    }
};

Pictures& pictures()
{
    static Pictures p;
    return p;
}

// The blend colour of s over d through a table, as a plain loop would write it.
std::uint16_t tableColour(const BlendTable& table, std::uint16_t s, std::uint16_t d)
{
    const int r = table[((s >> 11) << 3) * 256 + ((d >> 11) << 3)] >> 3;
    const int g = table[(((s >> 5) & 63) << 2) * 256 + (((d >> 5) & 63) << 2)] >> 2;
    const int b = table[((s & 31) << 3) * 256 + ((d & 31) << 3)] >> 3;
    return static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
}

int weightOf(std::uint16_t m, int alpha) { return alpha == 255 ? (m >> 5) & 63 : (((m >> 5) & 63) * alpha) >> 8; }

// The call's constants as a blitter receives them: arguments whose values
// the loop learns at run time (read through a volatile once per frame), so
// that the plain loop is not folded for one colour and alpha the way no
// blitter's loop could be.
struct Consts {
    std::uint16_t key, tint;
    int alpha, weight;
};
volatile std::uint16_t keyArgument = COLOUR_KEY;
volatile std::uint16_t tintArgument = TINT;
volatile int alphaArgument = 200;

Consts constsOfCall()
{
    const int alpha = alphaArgument;
    return {keyArgument, tintArgument, alpha, alpha >> 2};
}

// The naive loop: every pixel of the screen in turn, d = rule(d, s, m).
template <class Rule>
void plainLoop(benchmark::State& state, Rule rule)
{
    Pictures& p = pictures();
    for (auto _ : state) {
        const Consts k = constsOfCall();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int i = y * W + x;
                p.back.pixels[i] = rule(p.back.pixels[i], p.picture.pixels[i], p.mask.pixels[i], k);
            }
        benchmark::DoNotOptimize(p.back.pixels);
        benchmark::ClobberMemory();
    }
    state.SetLabel("naive per-pixel loop");
}

// Ours: the blitter over the same pixels with the scalar set forced.
template <class Draw>
void scalarSet(benchmark::State& state, Draw draw)
{
    Pictures& p = pictures();
    const KernelPath before = activeKernels().path;
    useKernelPath(KernelPath::scalar);
    for (auto _ : state) {
        draw(p);
        benchmark::DoNotOptimize(p.back.pixels);
        benchmark::ClobberMemory();
    }
    useKernelPath(before);
}

using U = std::uint16_t;


struct ScalarCase {
    const char* name;
    void (*ours)(Pictures&);
    U (*plain)(U d, U s, U m, const Consts& k);
};

// Every scalar kernel the blitters reach, by the operation's name. The copy
// takes 175 columns, since a whole-width copy is one memcpy in any set.
constexpr ScalarCase SCALAR_CASES[] = {
    {"copy", [](Pictures& p) { blit(p.back, 0, 0, p.picture, 1, 0, W - 1, H); }, [](U, U s, U, const Consts&) { return s; }},
    {"mix", [](Pictures& p) { blitAlpha(p.back, 0, 0, p.picture, 200); },
     [](U d, U s, U, const Consts& k) { return mix565(d, s, k.weight); }},
    {"average", [](Pictures& p) { blitAlpha(p.back, 0, 0, p.picture, 127); },
     [](U d, U s, U, const Consts&) { return average565(d, s); }},
    {"masked_mix", [](Pictures& p) { blitMasked(p.back, 0, 0, p.picture, p.mask, 200); },
     [](U d, U s, U m, const Consts& k) { return mix565(d, s, weightOf(m, k.alpha)); }},
    {"keyed_store", [](Pictures& p) { blitKeyed(p.back, 0, 0, p.picture, COLOUR_KEY); },
     [](U d, U s, U, const Consts& k) { return s != k.key ? s : d; }},
    {"keyed_mix", [](Pictures& p) { blitKeyedAlpha(p.back, 0, 0, p.picture, 0, 0, W, H, COLOUR_KEY, 200); },
     [](U d, U s, U, const Consts& k) { return s != k.key ? mix565(d, s, k.weight) : d; }},
    {"keyed_average", [](Pictures& p) { blitKeyedAlpha(p.back, 0, 0, p.picture, 0, 0, W, H, COLOUR_KEY, 127); },
     [](U d, U s, U, const Consts& k) { return s != k.key ? average565(s, d) : d; }},
    {"tint_solid", [](Pictures& p) { blitTinted(p.back, 0, 0, p.picture, 0, 0, W, H, TINT, COLOUR_KEY, 255); },
     [](U d, U s, U, const Consts& k) { return s != k.key ? k.tint : d; }},
    {"tint_half", [](Pictures& p) { blitTinted(p.back, 0, 0, p.picture, 0, 0, W, H, TINT, COLOUR_KEY, 127); },
     [](U d, U s, U, const Consts& k) { return s != k.key ? average565(s, k.tint) : d; }},
    {"tint_mix", [](Pictures& p) { blitTinted(p.back, 0, 0, p.picture, 0, 0, W, H, TINT, COLOUR_KEY, 200); },
     [](U d, U s, U, const Consts& k) { return s != k.key ? mix565(s, k.tint, k.weight) : d; }},
    {"mix_to_colour", [](Pictures& p) { fillRectAlpha(p.back, 0, 0, W, H, TINT, 200); },
     [](U d, U, U, const Consts& k) { return mix565(d, k.tint, k.weight); }},
    {"fill", [](Pictures& p) { fillRect(p.back, 0, 0, W, H, TINT); }, [](U, U, U, const Consts& k) { return k.tint; }},
    {"screen", [](Pictures& p) { blitBlend(p.back, 0, 0, p.picture, BLEND_SCREEN); },
     [](U d, U s, U, const Consts&) { return mix565(d, tableColour(screenTable, s, d), 63); }},
    {"overlay", [](Pictures& p) { blitBlend(p.back, 0, 0, p.picture, BLEND_OVERLAY); },
     [](U d, U s, U, const Consts&) { return mix565(d, tableColour(overlayTable, s, d), 63); }},
    {"screen_masked", [](Pictures& p) { blitBlendMasked(p.back, 0, 0, p.picture, p.mask, BLEND_SCREEN); },
     [](U d, U s, U m, const Consts&) { return mix565(d, tableColour(screenTable, s, d), weightOf(m, 255)); }},
    {"overlay_masked", [](Pictures& p) { blitBlendMasked(p.back, 0, 0, p.picture, p.mask, BLEND_OVERLAY); },
     [](U d, U s, U m, const Consts&) { return mix565(d, tableColour(overlayTable, s, d), weightOf(m, 255)); }},
    {"screen_wash", [](Pictures& p) { washBlendMasked(p.back, 0, 0, p.mask, TINT, BLEND_SCREEN); },
     [](U d, U, U m, const Consts& k) { return mix565(d, tableColour(screenTable, k.tint, d), weightOf(m, 255)); }},
    {"overlay_wash", [](Pictures& p) { washBlendMasked(p.back, 0, 0, p.mask, TINT, BLEND_OVERLAY); },
     [](U d, U, U m, const Consts& k) { return mix565(d, tableColour(overlayTable, k.tint, d), weightOf(m, 255)); }},
    {"screen_keyed", [](Pictures& p) { blitKeyedBlend(p.back, 0, 0, p.picture, 0, 0, W, H, BLEND_SCREEN, COLOUR_KEY); },
     [](U d, U s, U, const Consts& k) { return s != k.key ? mix565(d, tableColour(screenTable, s, d), 63) : d; }},
    {"overlay_keyed", [](Pictures& p) { blitKeyedBlend(p.back, 0, 0, p.picture, 0, 0, W, H, BLEND_OVERLAY, COLOUR_KEY); },
     [](U d, U s, U, const Consts& k) { return s != k.key ? mix565(d, tableColour(overlayTable, s, d), 63) : d; }},
    // The snowflake's rule with the picture as the glow, white as the core.
    {"screen_then_masked",
     [](Pictures& p) {
         blitBlendThenMasked(p.back, 0, 0, p.picture, p.white, 0, 0, W, H, p.mask, 0, 0, BLEND_SCREEN, 255);
     },
     [](U d, U s, U m, const Consts&) { return mix565(mix565(d, tableColour(screenTable, s, d), 63), 0xFFFF, weightOf(m, 255)); }},
};

// Each case's loop is its own function with the rule known at compile
// time, so the plain loop's rule is inlined as a plain loop's would be.
template <std::size_t I>
void plainCase(benchmark::State& state)
{
    plainLoop(state, [](U d, U s, U m, const Consts& k) { return SCALAR_CASES[I].plain(d, s, m, k); });
}

template <std::size_t I>
void oursCase(benchmark::State& state)
{
    scalarSet(state, SCALAR_CASES[I].ours);
}

template <std::size_t... I>
void registerScalar(std::index_sequence<I...>)
{
    for (auto [name, ours, plain] : {std::tuple{SCALAR_CASES[I].name, &oursCase<I>, &plainCase<I>}...}) {
        const std::string row = std::string("scalar_") + name;
        benchmark::RegisterBenchmark(("ours/" + row).c_str(), ours)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("plain/" + row).c_str(), plain)->Unit(benchmark::kMicrosecond);
    }
}

const bool scalarRegistered =
    (registerScalar(std::make_index_sequence<sizeof SCALAR_CASES / sizeof SCALAR_CASES[0]>{}), true);

} // namespace

} // namespace tinselby
