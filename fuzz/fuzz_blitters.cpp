// libFuzzer target for the clipped blitters: random Surfaces (sizes, clip
// rectangles that may be inverted or reach past the storage, Surfaces with no
// storage), random positions, sizes, keys, alphas and modes over the whole
// int range. Every call runs under ASan/UBSan with one of the pixel kernel
// builds (scalar, SSE2, AVX2 where the CPU has it), picked by the input, and
// is compared with the plain reference loops of the tests; any difference
// aborts.
//
// The seeds in fuzz/corpus/ are written by tools/fuzz-seeds.py, which encodes
// this input layout: change the two together.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fuzzer/FuzzedDataProvider.h>

#include "../tests/raster_reference.h"
#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/kernels.h>

using namespace tinselby;

namespace {

constexpr int MAX_SIDE = 40;

void makeSurface(Surface& s, FuzzedDataProvider& in)
{
    s.release();
    const auto w = in.ConsumeIntegralInRange<std::uint16_t>(0, MAX_SIDE);
    const auto h = in.ConsumeIntegralInRange<std::uint16_t>(0, MAX_SIDE);
    const int shape = in.ConsumeIntegralInRange<int>(0, 7);
    if (shape == 7) {
        // A record that claims a size but has no storage.
        s.width = w;
        s.height = h;
        s.clip = {0, 0, w, h};
        return;
    }
    s.resize(w, h);
    const std::uint16_t a = in.ConsumeIntegral<std::uint16_t>();
    const std::uint16_t b = in.ConsumeIntegral<std::uint16_t>();
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        const int pick = static_cast<int>((i * 2654435761u + a) >> 13) & 3;
        s.pixels[i] = pick == 0 ? COLOUR_KEY : pick == 1 ? a : static_cast<std::uint16_t>(b + i * 97);
    }
    if (shape >= 4) {
        // Any clip at all, from small values (where the interesting edges are)
        // to the whole 16-bit range.
        auto edge = [&in]() {
            return in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint16_t>(0, MAX_SIDE + 4)
                                    : in.ConsumeIntegral<std::uint16_t>();
        };
        s.clip.left = edge();
        s.clip.top = edge();
        s.clip.right = edge();
        s.clip.bottom = edge();
    }
}

int argument(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeIntegral<int>();
    case 1: return in.ConsumeIntegralInRange<int>(-70000, 70000);
    default: return in.ConsumeIntegralInRange<int>(-MAX_SIDE - 8, MAX_SIDE + 8);
    }
}

[[noreturn]] void mismatch(const char* what)
{
    std::fprintf(stderr, "mismatch with the reference: %s\n", what);
    std::abort();
}

void check(bool same, const char* what)
{
    if (!same)
        mismatch(what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool tablesBuilt = false;
    if (!tablesBuilt) {
        buildBlendTables();
        tablesBuilt = true;
    }
    FuzzedDataProvider in(data, size);
    static Surface destination, sourceSurface, maskSurface, plane, expected, expectedPlane;
    makeSurface(destination, in);
    makeSurface(sourceSurface, in);
    makeSurface(maskSurface, in);
    makeSurface(plane, in);
    ref::copySurface(expected, destination);
    ref::copySurface(expectedPlane, plane);

    useKernelPath(static_cast<KernelPath>(in.ConsumeIntegralInRange<int>(0, 2)));
    const int op = in.ConsumeIntegralInRange<int>(0, 20);
    const int x = argument(in), y = argument(in), sx = argument(in), sy = argument(in);
    const int w = argument(in), h = argument(in), mx = argument(in), my = argument(in);
    const auto key = in.ConsumeBool() ? COLOUR_KEY : in.ConsumeIntegral<std::uint16_t>();
    const auto colour = in.ConsumeIntegral<std::uint16_t>();
    const int alpha = argument(in);
    const int mode = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 3) : argument(in);

    // Now and then the Surface is drawn onto itself: source and mask are the
    // destination (the reference then reads its own copy). Not for the block
    // copies (blit, blitAlpha at 255), whose overlapping rows are not pixel-ordered,
    // nor the tag-plane operations.
    const bool blockCopy = op <= 1 || ((op == 7 || op == 8) && (alpha & 0xFF) == 255);
    const bool self = in.ConsumeIntegralInRange<int>(0, 7) == 0 && !blockCopy && (op < 4 || op > 6);
    Surface& source = self ? destination : sourceSurface;
    const Surface& mask = self ? destination : maskSurface;
    const Surface& refSource = self ? expected : sourceSurface;
    const Surface& refMask = self ? expected : maskSurface;

    int got = 0, want = 0;
    switch (op) {
    case 0:
        got = blit(destination, x, y, source, sx, sy, w, h);
        want = ref::blit(expected, x, y, refSource, sx, sy, w, h);
        break;
    case 1:
        got = blit(destination, x, y, source);
        want = ref::blit(expected, x, y, refSource, 0, 0, refSource.width, refSource.height);
        break;
    case 2:
        got = blitKeyed(destination, x, y, source, sx, sy, w, h, key);
        want = ref::blitKeyed(expected, x, y, refSource, sx, sy, w, h, key);
        break;
    case 3:
        got = blitKeyed(destination, x, y, source, key);
        want = ref::blitKeyed(expected, x, y, refSource, 0, 0, refSource.width, refSource.height, key);
        break;
    case 4:
        got = blitKeyedTag(destination, plane, x, y, source, sx, sy, w, h, key, colour);
        want = ref::blitKeyedTag(expected, expectedPlane, x, y, refSource, sx, sy, w, h, key, colour);
        break;
    case 5:
        got = blitKeyedCover(destination, x, y, source, sx, sy, w, h, key, plane);
        want = ref::blitKeyedTag(expected, expectedPlane, x, y, refSource, sx, sy, w, h, key, 0xFFFF);
        break;
    case 6: {
        std::uint16_t hit = 1, wantHit = 2;
        int hx = 3, hy = 4, wx = 3, wy = 4;
        got = probeOverlap(plane, x, y, source, sx, sy, w, h, hit, hx, hy, key);
        want = ref::probeOverlap(plane, x, y, refSource, sx, sy, w, h, wantHit, wx, wy, key);
        check(hit == wantHit && hx == wx && hy == wy, "probeOverlap hit");
        break;
    }
    case 7:
        got = blitAlpha(destination, x, y, source, sx, sy, w, h, alpha);
        want = ref::blitAlpha(expected, x, y, refSource, sx, sy, w, h, alpha);
        break;
    case 8:
        got = blitAlpha(destination, x, y, source, alpha);
        want = ref::blitAlpha(expected, x, y, refSource, 0, 0, refSource.width, refSource.height, alpha);
        break;
    case 9:
        got = blitMasked(destination, x, y, source, sx, sy, w, h, mask, mx, my, alpha);
        want = ref::blitMasked(expected, x, y, refSource, sx, sy, w, h, refMask, mx, my, alpha);
        break;
    case 10:
        got = blitMasked(destination, x, y, source, mask, alpha);
        want = ref::blitMasked(expected, x, y, refSource, 0, 0, refSource.width, refSource.height, refMask, 0, 0, alpha);
        break;
    case 11:
        got = blitKeyedAlpha(destination, x, y, source, sx, sy, w, h, key, alpha);
        want = ref::blitKeyedAlpha(expected, x, y, refSource, sx, sy, w, h, key, alpha);
        break;
    case 12:
        got = blitTinted(destination, x, y, source, sx, sy, w, h, colour, key, alpha);
        want = ref::blitTinted(expected, x, y, refSource, sx, sy, w, h, colour, key, alpha);
        break;
    case 13:
        got = blitBlend(destination, x, y, source, sx, sy, w, h, mode);
        want = ref::blitBlend(expected, x, y, refSource, sx, sy, w, h, mode);
        break;
    case 14:
        got = blitBlend(destination, x, y, source, mode);
        want = ref::blitBlend(expected, x, y, refSource, 0, 0, refSource.width, refSource.height, mode);
        break;
    case 15:
        got = blitBlendMasked(destination, x, y, source, sx, sy, w, h, mask, mx, my, mode);
        want = ref::blitBlendMasked(expected, x, y, refSource, sx, sy, w, h, refMask, mx, my, mode);
        break;
    case 16:
        got = blitBlendMasked(destination, x, y, source, mask, mode);
        want = ref::blitBlendMasked(expected, x, y, refSource, 0, 0, refSource.width, refSource.height, refMask, 0, 0, mode);
        break;
    case 17:
        got = washBlendMasked(destination, x, y, mask, mx, my, w, h, colour, mode);
        want = ref::washBlendMasked(expected, x, y, refMask, mx, my, w, h, colour, mode);
        break;
    case 18:
        got = washBlendMasked(destination, x, y, mask, colour, mode);
        want = ref::washBlendMasked(expected, x, y, refMask, 0, 0, refMask.width, refMask.height, colour, mode);
        break;
    case 19:
        got = blitKeyedBlend(destination, x, y, source, sx, sy, w, h, mode, key);
        want = ref::blitKeyedBlend(expected, x, y, refSource, sx, sy, w, h, mode, key);
        break;
    default:
        // The snowflake's glow and core: the plane serves as the core source.
        got = blitBlendThenMasked(destination, x, y, source, plane, sx, sy, w, h, mask, mx, my, mode, alpha);
        want = ref::blitBlend(expected, x, y, refSource, sx, sy, w, h, mode) +
               ref::blitMasked(expected, x, y, plane, sx, sy, w, h, refMask, mx, my, alpha);
        break;
    }
    check(got == want, "result");
    check(ref::samePixels(destination, expected), "destination pixels");
    if (op == 4 || op == 5)
        check(ref::samePixels(plane, expectedPlane), "tag plane");
    return 0;
}
