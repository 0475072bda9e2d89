#include <tinselby/gfx/blend.h>

#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blit_rows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace tinselby {

using gfx_rows::kernelsFor;
using gfx_rows::rowsOf;

namespace {

// The kernel of a mode (one per table), or null for a mode that draws nothing.
// The mode is tested once per call.
PixelKernel byMode(int mode, PixelKernel screen, PixelKernel overlay)
{
    switch (asByte(mode)) {
    case BLEND_SCREEN: return screen;
    case BLEND_OVERLAY: return overlay;
    default: return nullptr;
    }
}

} // namespace

int blitBlend(Surface& destination, int x, int y, const Surface& source, int mode)
{
    return blitBlend(destination, x, y, source, 0, 0, source.width, source.height, mode);
}

int blitBlend(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h, int mode)
{
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!gfx_rows::clipRequest(destination, r, source, nullptr))
        return 0;
    // d = mix565(d, blend colour of s over d, 63); another mode draws nothing.
    const KernelSet& k = kernelsFor(destination, source, r);
    if (PixelKernel kernel = byMode(mode, k.screen, k.overlay))
        kernel(rowsOf(destination, r, source), {});
    return 1;
}

int blitBlendMasked(Surface& destination, int x, int y, const Surface& source, const Surface& mask, int mode)
{
    return blitBlendMasked(destination, x, y, source, 0, 0, source.width, source.height, mask, 0, 0, mode);
}

int blitBlendMasked(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                    const Surface& mask, int mx, int my, int mode)
{
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h, mx, my);
    if (!gfx_rows::clipRequest(destination, r, source, &mask))
        return 0;
    // d = mix565(d, blend colour of s over d, m), m the mask's green field
    const KernelSet& k = kernelsFor(destination, source, r, &mask);
    if (PixelKernel kernel = byMode(mode, k.screenMasked, k.overlayMasked))
        kernel(rowsOf(destination, r, source, &mask), {});
    return 1;
}

int washBlendMasked(Surface& destination, int x, int y, const Surface& mask, std::uint16_t colour, int mode)
{
    return washBlendMasked(destination, x, y, mask, 0, 0, mask.width, mask.height, colour, mode);
}

int washBlendMasked(Surface& destination, int x, int y, const Surface& mask, int mx, int my, int w, int h,
                    std::uint16_t colour, int mode)
{
    // The mask is clipped as the source, at mx, my.
    BlitRect r = makeBlitRect(x, y, mx, my, w, h);
    if (!gfx_rows::clipRequest(destination, r, mask, nullptr))
        return 0;
    // d = mix565(d, blend colour of the colour over d, m); the mask is the
    // kernel's only source row.
    const KernelSet& k = kernelsFor(destination, mask, r);
    if (PixelKernel kernel = byMode(mode, k.screenWash, k.overlayWash))
        kernel(rowsOf(destination, r, mask), {.colour = colour});
    return 1;
}

int blitKeyedBlend(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                   int mode, std::uint16_t key)
{
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!gfx_rows::clipRequest(destination, r, source, nullptr))
        return 0;
    // s == key: d unchanged; otherwise as blitBlend
    const KernelSet& k = kernelsFor(destination, source, r);
    if (PixelKernel kernel = byMode(mode, k.screenKeyed, k.overlayKeyed))
        kernel(rowsOf(destination, r, source), {.key = key});
    return 1;
}

int blitBlendThenMasked(Surface& destination, int x, int y, const Surface& glow, const Surface& core, int sx,
                        int sy, int w, int h, const Surface& mask, int mx, int my, int mode, int alpha)
{
    const int a = asByte(alpha);
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h, mx, my);
    // Both calls clip the same request against the same destination, so when
    // both are accepted they cover the same pixels; they differ only in which
    // sources must hold the surviving rectangle. One clip with the core and
    // the mask, then the glow's containment test. A destination that is also
    // one of the sources takes the two calls, pixel by pixel.
    const bool shared = destination.pixels == glow.pixels || destination.pixels == core.pixels ||
                       destination.pixels == mask.pixels;
    if (asByte(mode) == BLEND_SCREEN && a >= 4 && !shared && gfx_rows::clipRequest(destination, r, core, &mask) &&
        glow.pixels != nullptr && gfx_rows::holdsRect(glow, r.sx, r.sy, r.w, r.h)) {
        PixelRows rows = rowsOf(destination, r, glow, &mask);
        rows.t = gfx_rows::pixelAt(core, r.sx, r.sy);
        rows.tPitch = core.width;
        // Rows narrower than a vector's quarter take the scalar set, as in kernelsFor.
        (r.w < 4 ? scalarKernels() : activeKernels()).screenThenMasked(rows, {.alpha = a});
        return 2;
    }
    const int first = blitBlend(destination, x, y, glow, sx, sy, w, h, mode);
    return first + blitMasked(destination, x, y, core, sx, sy, w, h, mask, mx, my, alpha);
}

int blitBlendThenMaskedBatch(Surface& destination, const Surface& glow, const Surface& core, const Surface& mask,
                             const SpriteBlit* sprites, int count, int mode, int alpha)
{
    auto single = [&](const SpriteBlit& q) {
        return blitBlendThenMasked(destination, q.x, q.y, glow, core, q.sx, q.sy, q.w, q.h, mask, q.sx, q.sy, mode,
                                   alpha);
    };
    const int a = asByte(alpha);
    if (asByte(mode) != BLEND_SCREEN || a < 4 || !gfx_rows::batchable(destination, {&glow, &core, &mask}))
        return gfx_rows::eachSprite(sprites, count, single);
    // The one-pass rule of blitBlendThenMasked for every sprite all three
    // sources hold; the rest go through the call itself.
    // The mask is read at the sprite's own source position, so a rectangle
    // (never empty) all three hold is one the overlap of their bounds holds.
    const gfx_rows::ClipBounds held =
        gfx_rows::overlapOf(gfx_rows::overlapOf(gfx_rows::heldBoundsOf(glow), gfx_rows::heldBoundsOf(core)),
                            gfx_rows::heldBoundsOf(mask));
    // Bases and pitches read once (the cells written below could alias the
    // Surfaces' fields).
    std::uint16_t* const dBase = destination.pixels;
    const std::uint16_t *const gBase = glow.pixels, *const cBase = core.pixels, *const mBase = mask.pixels;
    const std::ptrdiff_t dPitch = destination.width, gPitch = glow.width, cPitch = core.width,
                         mPitch = mask.width;
    const CellBatchKernel kernel = activeKernels().screenThenMaskedCells;
    const PixelParams p{.alpha = a};
    // A sprite's kernel input is where it lands, which cell it draws and, when
    // the destination's edges cut it, which window of the cell. The cells are
    // the sprites' whole source rectangles, each tested against the sheets
    // once, on its first sprite; a cut sprite whose whole rectangle the
    // sheets do not hold takes its clipped rectangle as a cell of its own.
    // The sprites gather until the cells or the sprites run out of room, or
    // a sprite the sheets do not hold has to take its own call.
    //
    // A cell's key: its source rectangle's four 16-bit fields in one word.
    auto keyOf = [](std::int32_t sx, std::int32_t sy, std::int32_t w, std::int32_t h) {
        return static_cast<std::uint64_t>(sx) | static_cast<std::uint64_t>(sy) << 16 |
               static_cast<std::uint64_t>(w) << 32 | static_cast<std::uint64_t>(h) << 48;
    };
    std::uint64_t keys[CELL_BATCH_CELLS];
    // The same rectangle as four 32-bit fields in two words, as a sprite's
    // sx, sy and w, h lie in memory: a sprite whose fields equal them asks
    // for the cell as it is (a field past 16 bits never matches, and finds
    // its cell by the narrowed key instead).
    std::uint64_t fields[CELL_BATCH_CELLS][2];
    static_assert(offsetof(SpriteBlit, sy) == offsetof(SpriteBlit, sx) + 4 &&
                  offsetof(SpriteBlit, h) == offsetof(SpriteBlit, w) + 4 && sizeof(std::int32_t) == 4);
    // A sprite of the cell lies inside the clip when its x - left and
    // y - top, taken unsigned, are below these (0 where none can).
    const gfx_rows::ClipBounds bounds = gfx_rows::clipBoundsOf(destination);
    std::uint32_t insideX[CELL_BATCH_CELLS], insideY[CELL_BATCH_CELLS];
    auto insideBelow = [](std::int32_t from, std::int32_t to, std::int32_t size) {
        return static_cast<std::uint32_t>(std::max(to - from - size + 1, 0));
    };
    PixelRows cells[CELL_BATCH_CELLS];
    int cellCount = 0;
    // The pending sprites, each made as it comes; drawing them empties the
    // cell table with them.
    union Entries {
        Entries() {}
        CellSprite at[gfx_rows::LONG_BATCH_ROWS];
    } pending;
    int waiting = 0, gathered = 0, result = 0;
    auto flush = [&] {
        if (waiting != 0)
            kernel(cells, cellCount, pending.at, waiting, p);
        waiting = 0;
        cellCount = 0;
    };
    // A new cell for a rectangle the sheets hold (the mask read at the
    // source position); its index. A full table is drawn and emptied first.
    auto addCell = [&](std::int32_t sx, std::int32_t sy, std::int32_t w, std::int32_t h) {
        if (cellCount == CELL_BATCH_CELLS)
            flush();
        keys[cellCount] = keyOf(sx, sy, w, h);
        const std::int32_t rect[4] = {sx, sy, w, h};
        std::memcpy(fields[cellCount], rect, sizeof rect);
        insideX[cellCount] = insideBelow(bounds.left, bounds.right, w);
        insideY[cellCount] = insideBelow(bounds.top, bounds.bottom, h);
        PixelRows& cell = cells[cellCount];
        cell.s = gBase + sy * gPitch + sx;
        cell.t = cBase + sy * cPitch + sx;
        cell.m = mBase + sy * mPitch + sx;
        cell.dPitch = dPitch;
        cell.sPitch = gPitch;
        cell.tPitch = cPitch;
        cell.mPitch = mPitch;
        cell.w = w;
        cell.h = h;
        return cellCount++;
    };
    // A sprite cut by the clip draws the window r leaves of its cell (whose
    // rectangle is `whole`).
    auto cutWindow = [](CellSprite& q, const gfx_rows::SourceRect& whole, const BlitRect& r) {
        q.left = static_cast<std::uint16_t>(r.sx - whole.sx);
        q.top = static_cast<std::uint16_t>(r.sy - whole.sy);
        q.w = static_cast<std::uint16_t>(r.w);
        q.h = static_cast<std::uint16_t>(r.h);
    };
    // The pending entry of a sprite the clip leaves r of (its whole source
    // rectangle `whole`), or false where the sheets do not hold what it draws.
    auto gather = [&](const gfx_rows::SourceRect& whole, const BlitRect& r) {
        // Clipping moves the source position only with the width or height.
        bool cut = r.w != whole.w || r.h != whole.h;
        const std::uint64_t key = keyOf(whole.sx, whole.sy, whole.w, whole.h);
        int c = 0;
        while (c < cellCount && keys[c] != key)
            ++c;
        if (c == cellCount) {
            if (gfx_rows::holdsRect(held, whole.sx, whole.sy, whole.w, whole.h)) {
                c = addCell(whole.sx, whole.sy, whole.w, whole.h);
            } else if (cut && gfx_rows::holdsRect(held, r.sx, r.sy, r.w, r.h)) {
                // The sheets hold only the part the edges leave: that part
                // is a cell of its own.
                c = addCell(r.sx, r.sy, r.w, r.h);
                cut = false;
            } else {
                return false;
            }
        }
        CellSprite& q = *new (&pending.at[waiting]) CellSprite{dBase + r.y * dPitch + r.x, c};
        if (cut)
            cutWindow(q, whole, r);
        return true;
    };
    // The walk of gfx_rows::walkBatch (the sprites in order, each as its
    // one-sprite call takes it), with the case of nearly every sprite, one
    // whose whole rectangle is a cell already made, in a loop of its own
    // that keeps its state in registers; a sprite outside that case takes
    // the general steps, then the loop goes on.
    int i = 0;
    while (i < count) {
        {
            CellSprite* out = pending.at + waiting;
            const int made = cellCount;
            // As far as the sprites go or the pending entries have room.
            const int room = gfx_rows::LONG_BATCH_ROWS - waiting;
            const int last = count - i <= room ? count : i + room;
            // The cell after the last sprite's is tried first: sprites of a
            // few cells often come in turn (the snow's layers). Each cell's
            // fields differ from every other's, so the guess finds the cell
            // the search would.
            int next = 0;
            for (; i < last; ++i) {
                const SpriteBlit& sprite = sprites[i];
                std::uint64_t head, tail;
                std::memcpy(&head, &sprite.sx, sizeof head);
                std::memcpy(&tail, &sprite.w, sizeof tail);
                int c = next;
                if (c >= made || fields[c][0] != head || fields[c][1] != tail) {
                    c = 0;
                    while (c < made && (fields[c][0] != head || fields[c][1] != tail))
                        ++c;
                    if (c == made)
                        break;
                }
                next = c + 1;
                BlitRect r = makeBlitRect(sprite.x, sprite.y, sprite.sx, sprite.sy, sprite.w, sprite.h, sprite.sx,
                                          sprite.sy);
                // Inside the clip, as insideBounds has it (a cell is never empty).
                if (static_cast<std::uint32_t>(r.x - bounds.left) < insideX[c] &&
                    static_cast<std::uint32_t>(r.y - bounds.top) < insideY[c]) {
                    new (out++) CellSprite{dBase + r.y * dPitch + r.x, c};
                    continue;
                }
                // Cut by the clip (or left nothing, which counts 0 and
                // draws nothing): the window of the cell it leaves.
                const gfx_rows::SourceRect whole{r.sx, r.sy, r.w, r.h};
                if (!gfx_rows::clipToBounds(bounds, r))
                    continue;
                CellSprite& q = *new (out++) CellSprite{dBase + r.y * dPitch + r.x, c};
                if (r.w != whole.w || r.h != whole.h)
                    cutWindow(q, whole, r);
            }
            const int now = static_cast<int>(out - pending.at);
            gathered += now - waiting;
            waiting = now;
        }
        if (waiting == gfx_rows::LONG_BATCH_ROWS) {
            flush();
            continue;
        }
        if (i == count)
            break;
        const SpriteBlit& sprite = sprites[i++];
        BlitRect r = makeBlitRect(sprite.x, sprite.y, sprite.sx, sprite.sy, sprite.w, sprite.h, sprite.sx, sprite.sy);
        const gfx_rows::SourceRect whole{r.sx, r.sy, r.w, r.h};
        // A sprite the clip leaves nothing of counts 0 and draws nothing.
        if (!gfx_rows::insideBounds(bounds, r) && !gfx_rows::clipToBounds(bounds, r))
            continue;
        if (gather(whole, r)) {
            ++gathered;
            if (++waiting == gfx_rows::LONG_BATCH_ROWS)
                flush();
            continue;
        }
        // The sheets do not hold it: the pending sprites first, then its own call.
        flush();
        result += single(sprite);
    }
    flush();
    return result + 2 * gathered;
}

} // namespace tinselby
