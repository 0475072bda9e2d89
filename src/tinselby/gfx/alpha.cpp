#include <tinselby/gfx/alpha.h>

#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/blit_rows.h>

namespace tinselby {

using gfx_rows::kernelsFor;
using gfx_rows::rowsOf;

namespace {

// Runs one kernel over the clipped rectangle; every rule has its own kernel,
// so the choice among them is made once per call. Full-width rows between
// Surfaces of one width (the whole-screen fades) go as one long row.
void run(PixelKernel kernel, Surface& destination, const BlitRect& r, const Surface& source,
         const PixelParams& params, const Surface* mask = nullptr)
{
    kernel(gfx_rows::asOneRow(rowsOf(destination, r, source, mask)), params);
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
    if (!gfx_rows::clipRequest(destination, r, source, nullptr))
        return 0;
    // Alpha 0-3 mixes at weight 0, mix565(d, s, 0) = d: nothing to write.
    if (a < 4)
        return 1;
    if (r.w < gfx_rows::NARROW_ROWS) {
        // A small sprite or a single pixel: its few mixes cost less than
        // choosing and calling a kernel.
        if (a == 127)
            gfx_rows::narrowWalk(destination, r, source,
                                 [](std::uint16_t d, std::uint16_t s) { return average565(d, s); });
        else
            gfx_rows::narrowWalk(destination, r, source,
                                 [w = a >> 2](std::uint16_t d, std::uint16_t s) { return mix565(d, s, w); });
        return 1;
    }
    const KernelSet& k = kernelsFor(destination, source, r);
    if (a == 127)
        run(k.average, destination, r, source, {});  // d = average565(d, s)
    else
        run(k.mix, destination, r, source, {.weight = a >> 2});  // d = mix565(d, s, alpha >> 2)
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
    if (!gfx_rows::clipRequest(destination, r, source, &mask))
        return 0;
    // d = mix565(d, s, weight): at alpha 255 the weight is m, otherwise
    // floor(m * alpha / 256), the same as (((m << 2) * alpha) >> 8) >> 2 since
    // the two right shifts compose into one floor by 1024 of 4 * m * alpha.
    run(kernelsFor(destination, source, r, &mask).maskedMix, destination, r, source, {.alpha = a}, &mask);
    return 1;
}

int blitKeyedAlpha(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                   std::uint16_t key, int alpha)
{
    const int a = asByte(alpha);
    if (a < 4)
        return 0;
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!gfx_rows::clipRequest(destination, r, source, nullptr))
        return 0;
    // Source pixels equal to the key leave d alone.
    const KernelSet& k = kernelsFor(destination, source, r);
    if (a == 255)
        run(k.keyedStore, destination, r, source, {.key = key});  // d = s
    else if (a == 127)
        run(k.keyedAverage, destination, r, source, {.key = key});  // d = average565(s, d)
    else
        run(k.keyedMix, destination, r, source, {.key = key, .weight = a >> 2});  // d = mix565(d, s, alpha >> 2)
    return 1;
}

int blitTinted(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
               std::uint16_t colour, std::uint16_t key, int alpha)
{
    const int a = asByte(alpha);
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!gfx_rows::clipRequest(destination, r, source, nullptr))
        return 0;
    // Source pixels equal to the key leave d alone; the rest never read d.
    const KernelSet& k = kernelsFor(destination, source, r);
    const PixelParams p{.key = key, .colour = colour, .weight = a >> 2};
    if (a == 255)
        run(k.tintSolid, destination, r, source, p);  // d = colour
    else if (a < 4)
        run(k.keyedStore, destination, r, source, p);  // d = s
    else if (a == 127)
        run(k.tintHalf, destination, r, source, p);  // d = average565(s, colour)
    else
        run(k.tintMix, destination, r, source, p);  // d = mix565(s, colour, alpha >> 2)
    return 1;
}

int blitTintedBatch(Surface& destination, const Surface& source, const SpriteBlit* sprites, int count,
                    std::uint16_t colour, std::uint16_t key, int alpha)
{
    auto single = [&](const SpriteBlit& q) {
        return blitTinted(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h, colour, key, alpha);
    };
    if (!gfx_rows::batchable(destination, {&source}))
        return gfx_rows::eachSprite(sprites, count, single);
    // The rule of blitTinted's alpha, chosen once for the batch.
    const int a = asByte(alpha);
    const KernelSet& k = activeKernels();
    const PixelParams p{.key = key, .colour = colour, .weight = a >> 2};
    const PixelBatchKernel kernel = a == 255 ? k.tintSolidBatch
                                    : a < 4  ? k.keyedStoreBatch
                                    : a == 127 ? k.tintHalfBatch
                                               : k.tintMixBatch;
    return gfx_rows::walkSourceBatch(destination, source, sprites, count, kernel, p, single);
}

} // namespace tinselby
