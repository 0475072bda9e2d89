// Row walking shared by the clipped blitters (internal to gfx).
//
// After clipBlit has accepted a request, every blitter walks the clipped
// rectangle the same way: one pointer per Surface at the first pixel, then
// each pointer steps on by its own Surface's width per row; the pixel kernels
// (kernels.h) take the whole rectangle at once. Nothing here tests a bound,
// everything rests on the clipping.
#pragma once

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <new>
#include <cstddef>
#include <cstdint>

#include <tinselby/gfx/kernels.h>
#include <tinselby/gfx/surface.h>

namespace tinselby {

namespace gfx_rows {

inline std::uint16_t* pixelAt(Surface& s, std::int32_t x, std::int32_t y)
{
    return s.pixels + static_cast<std::size_t>(y) * s.width + static_cast<std::size_t>(x);
}

inline const std::uint16_t* pixelAt(const Surface& s, std::int32_t x, std::int32_t y)
{
    return s.pixels + static_cast<std::size_t>(y) * s.width + static_cast<std::size_t>(x);
}

// kernel(destinationRow, sourceRow, w) for each of the r.h rows.
template <class Kernel>
inline void forEachRow(Surface& destination, const BlitRect& r, const Surface& source, Kernel&& kernel)
{
    std::uint16_t* d = pixelAt(destination, r.x, r.y);
    const std::uint16_t* s = pixelAt(source, r.sx, r.sy);
    const std::size_t dPitch = destination.width;
    const std::size_t sPitch = source.width;
    const int w = r.w;
    for (int row = 0; row < r.h; ++row) {
        kernel(d, s, w);
        d += dPitch;
        s += sPitch;
    }
}

// A rectangle of a Surface as the clipping uses it: left and top
// inclusive, right and bottom exclusive, never past the storage.
struct ClipBounds {
    std::int32_t left, top, right, bottom;
};

// The part of s's clip rectangle a source rectangle must lie in.
inline ClipBounds heldBoundsOf(const Surface& s)
{
    return {s.clip.left, s.clip.top, std::min<std::int32_t>(s.clip.right, s.width),
            std::min<std::int32_t>(s.clip.bottom, s.height)};
}

// What a request is clipped to: the destination's clip rectangle, each edge
// cut to the storage.
inline ClipBounds clipBoundsOf(const Surface& destination)
{
    return {std::min<std::int32_t>(destination.clip.left, destination.width),
            std::min<std::int32_t>(destination.clip.top, destination.height),
            std::min<std::int32_t>(destination.clip.right, destination.width),
            std::min<std::int32_t>(destination.clip.bottom, destination.height)};
}

inline bool holdsRect(const ClipBounds& b, std::int32_t px, std::int32_t py, std::int32_t w, std::int32_t h)
{
    return px >= b.left && py >= b.top && px + w <= b.right && py + h <= b.bottom;
}

// The bounds inside both a and b: a rectangle of at least one pixel lies
// inside it exactly when it lies inside both.
inline ClipBounds overlapOf(const ClipBounds& a, const ClipBounds& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Whether the w x h rectangle at (px, py) lies inside s's clip rectangle, as
// far as its storage reaches: the source containment test of clipBlit.
inline bool holdsRect(const Surface& s, std::int32_t px, std::int32_t py, std::int32_t w, std::int32_t h)
{
    return holdsRect(heldBoundsOf(s), px, py, w, h);
}

// The destination half of clipBlit: cuts r to the bounds, moving the source
// and companion positions with it. False when nothing of it is left, which
// clipBlit rejects whatever the sources hold.
[[gnu::always_inline]] inline bool clipToBounds(const ClipBounds& b, BlitRect& r)
{
    const std::int32_t L = b.left, T = b.top, R = b.right, B = b.bottom;
    if (r.x + r.w < L || r.x > R || r.y + r.h < T || r.y > B)
        return false;
    if (r.x < L) {
        const std::int32_t k = L - r.x;
        r.sx = wrapUnsigned16(r.sx + k);
        r.mx = wrapUnsigned16(r.mx + k);
        r.w = wrapUnsigned16(r.w - k);
        r.x = L;
    }
    if (r.x + r.w > R) {
        if (R < r.x)  // only for a clip rectangle whose left lies past its right
            return false;
        r.w = R - r.x;
    }
    if (r.y < T) {
        const std::int32_t k = T - r.y;
        r.sy = wrapUnsigned16(r.sy + k);
        r.my = wrapUnsigned16(r.my + k);
        r.h = wrapUnsigned16(r.h - k);
        r.y = T;
    }
    if (r.y + r.h > B) {
        if (B < r.y)
            return false;
        r.h = B - r.y;
    }
    return r.w != 0 && r.h != 0;
}

// Whether r lies inside the bounds and is not empty, the case of most
// sprites: clipToBounds would accept it as it is. One branch for all four
// edges.
[[gnu::always_inline]] inline bool insideBounds(const ClipBounds& b, const BlitRect& r)
{
    return (r.x >= b.left) & (r.x + r.w <= b.right) & (r.y >= b.top) & (r.y + r.h <= b.bottom) & (r.w != 0) &
           (r.h != 0);
}

// clipBlit itself, inline for the blitters whose whole work is a few pixels.
[[gnu::always_inline]] inline bool clipRequest(const Surface& destination, BlitRect& r, const Surface& source,
                                               const Surface* companion)
{
    // A clip rectangle is never allowed to reach past its Surface's storage.
    if (!clipToBounds(clipBoundsOf(destination), r))
        return false;
    if (!holdsRect(source, r.sx, r.sy, r.w, r.h))
        return false;
    if (companion != nullptr && !holdsRect(*companion, r.mx, r.my, r.w, r.h))
        return false;
    // A Surface without storage has nothing to read or write.
    if (destination.pixels == nullptr || source.pixels == nullptr ||
        (companion != nullptr && companion->pixels == nullptr))
        return false;
    return true;
}

// The clipped rectangle of a request as a kernel takes it: destination and
// source (and mask) at their first pixels, each with its own pitch.
inline PixelRows rowsOf(Surface& destination, const BlitRect& r, const Surface& source,
                        const Surface* mask = nullptr)
{
    PixelRows rows;
    rows.d = pixelAt(destination, r.x, r.y);
    rows.s = pixelAt(source, r.sx, r.sy);
    rows.dPitch = destination.width;
    rows.sPitch = source.width;
    if (mask != nullptr) {
        rows.m = pixelAt(*mask, r.mx, r.my);
        rows.mPitch = mask->width;
    }
    rows.w = r.w;
    rows.h = r.h;
    rows.overlapping = destination.pixels == source.pixels || (mask != nullptr && destination.pixels == mask->pixels);
    return rows;
}

// Rows that lie end to end in every Surface they touch (each pitch equal to
// the width, as for a whole-screen blit between Surfaces of one width) as a
// single row of w * h pixels: the same pixels in the same order, walked
// without a step per row. Other rows, and a rectangle whose pixel count would
// not fit an int, come back as they are.
inline PixelRows asOneRow(PixelRows rows)
{
    const bool joined = rows.dPitch == rows.w && (rows.s == nullptr || rows.sPitch == rows.w) &&
                        (rows.t == nullptr || rows.tPitch == rows.w) && (rows.m == nullptr || rows.mPitch == rows.w);
    if (!joined || rows.h < 2 || rows.w > INT_MAX / rows.h)
        return rows;
    rows.w *= rows.h;
    rows.h = 1;
    return rows;
}

// Rows narrower than this take the scalar set (kernelsFor).
inline constexpr int NARROW_ROWS = 4;

// A rectangle narrower than NARROW_ROWS (which the kernels would give to
// the scalar set's pixel-by-pixel walk) drawn by the blitter itself, without
// a kernel call: rows top to bottom, each left to right, every pixel read
// just before it is written, the order the scalar set keeps, so a Surface
// drawn onto itself gives the same pixels. rule(d, s) gives the new pixel.
template <class Rule>
[[gnu::always_inline]] inline void narrowWalk(Surface& destination, const BlitRect& r, const Surface& source, Rule rule)
{
    // Pitches and sizes read once: the pixel stores could otherwise alias the
    // Surfaces' fields and force a reload after each one.
    const std::ptrdiff_t dPitch = destination.width, sPitch = source.width;
    const int w = r.w, h = r.h;
    std::uint16_t* d = pixelAt(destination, r.x, r.y);
    const std::uint16_t* s = pixelAt(source, r.sx, r.sy);
    for (int row = 0; row < h; ++row, d += dPitch, s += sPitch)
        for (int i = 0; i < w; ++i)
            d[i] = rule(d[i], s[i]);
}

// The kernels for one call of the clipped rectangle r: the vector sets read a block of pixels before
// they write it, so a Surface drawn onto itself (where a pixel's source may
// be a pixel written earlier in the same call) takes the scalar set.
// Rows narrower than 4 pixels are too short for a vector: the scalar set
// draws them in fewer steps than a vector's partial loads and stores (every
// set gives the same pixels).
inline const KernelSet& kernelsFor(const Surface& destination, const Surface& source, const BlitRect& r,
                                   const Surface* mask = nullptr)
{
    if (destination.pixels == source.pixels || (mask != nullptr && destination.pixels == mask->pixels) ||
        r.w < NARROW_ROWS)
        return scalarKernels();
    return activeKernels();
}

// The rows a batch gathers before its kernel draws them: a line of text's
// glyphs fit the first; the snow's 400 flakes fit the second, since its
// kernel makes each cell's inputs once per gathering.
inline constexpr int BATCH_ROWS = 32;
inline constexpr int LONG_BATCH_ROWS = 512;

// Whether a batch may take its sprites together: every Surface has storage
// and none of the sources is the destination (which would need the
// one-sprite calls' pixel-by-pixel walk).
inline bool batchable(const Surface& destination, std::initializer_list<const Surface*> sources)
{
    if (destination.pixels == nullptr)
        return false;
    for (const Surface* s : sources)
        if (s->pixels == nullptr || s->pixels == destination.pixels)
            return false;
    return true;
}

// The batch as its one-sprite calls, sprite after sprite: for a batch that
// batchable refuses. The sum of the calls' results.
template <class Single>
int eachSprite(const SpriteBlit* sprites, int count, Single single)
{
    int result = 0;
    for (int i = 0; i < count; ++i)
        result += single(sprites[i]);
    return result;
}

// A sprite's whole source rectangle, before the clip cuts it.
struct SourceRect {
    std::int32_t sx, sy, w, h;
};

// The walk of a batch call, the sprites in order, each taken as its
// one-sprite call would take it (the companion at the sprite's own source
// position), gathering one Pending entry (a kernel's input) per sprite:
// - a sprite the destination's clip leaves nothing of is rejected by that
//   call's first step whatever the sources hold: it counts 0 and draws nothing;
// - any other goes to `gather(whole, r, flush, slot)`, with `whole` the
//   sprite's source rectangle as requested and `r` the rectangle the clip
//   leaves of it (the same for a sprite inside the destination). When every source holds what the
//   sprite draws (the caller has checked storage and overlap once for the
//   batch), gather writes its entry into `slot()` and returns true, and the
//   sprite counts `drawn`; gather may call `flush()` first, which draws the
//   pending entries (for a table of its own that is full). Otherwise it
//   returns false and the sprite goes through `single(sprite)`, the
//   one-sprite call, after the pending entries are drawn, so pixels and
//   results stay the calls';
// - the pending entries are drawn by `draw(entries, count)`, in order,
//   whenever Rows have gathered, on flush() and at the end.
// Forced inline: as a function of its own it reaches the caller's locals
// that gather captures only through the closure's references, which every
// store into a pending entry may alias, so it reads them again per sprite.
template <class Pending, int Rows, class Gather, class Draw, class Single>
[[gnu::always_inline]] inline int walkBatch(const Surface& destination, const SpriteBlit* sprites, int count,
                                            int drawn, Gather gather, Draw draw, Single single)
{
    const ClipBounds bounds = clipBoundsOf(destination);
    // The entries are made one by one as the sprites come (each from its
    // defaults), not all of them up front: a batch of a few sprites would
    // otherwise clear the whole table.
    union Entries {
        Entries() {}
        Pending at[Rows];
    } pending;
    int waiting = 0, result = 0;
    auto flush = [&] {
        if (waiting != 0)
            draw(static_cast<const Pending*>(pending.at), waiting);
        waiting = 0;
    };
    auto slot = [&]() -> Pending& { return *new (&pending.at[waiting]) Pending{}; };
    for (int i = 0; i < count; ++i) {
        const SpriteBlit& sprite = sprites[i];
        BlitRect r = makeBlitRect(sprite.x, sprite.y, sprite.sx, sprite.sy, sprite.w, sprite.h, sprite.sx, sprite.sy);
        const SourceRect whole{r.sx, r.sy, r.w, r.h};
        if (!insideBounds(bounds, r) && !clipToBounds(bounds, r))
            continue;
        if (gather(whole, r, flush, slot)) {
            result += drawn;
            if (++waiting == Rows)
                flush();
            continue;
        }
        flush();
        result += single(sprite);
    }
    flush();
    return result;
}

// A batch from one source at a time, through `kernel` with `params`: the
// rows of one source, its held bounds tested per sprite.
template <class Single>
int walkSourceBatch(Surface& destination, const Surface& source, const SpriteBlit* sprites, int count,
                    PixelBatchKernel kernel, const PixelParams& params, Single single)
{
    const ClipBounds held = heldBoundsOf(source);
    // Bases and pitches read once: the rows written below could otherwise
    // alias the Surfaces' fields and force a reload per sprite.
    std::uint16_t* const dBase = destination.pixels;
    const std::uint16_t* const sBase = source.pixels;
    const std::ptrdiff_t dPitch = destination.width, sPitch = source.width;
    return walkBatch<PixelRows, BATCH_ROWS>(
        destination, sprites, count, 1,
        [&](const SourceRect&, const BlitRect& r, auto&, auto& slot) {
            if (!holdsRect(held, r.sx, r.sy, r.w, r.h))
                return false;
            PixelRows& rows = slot();
            rows.d = dBase + r.y * dPitch + r.x;
            rows.s = sBase + r.sy * sPitch + r.sx;
            rows.dPitch = dPitch;
            rows.sPitch = sPitch;
            rows.w = r.w;
            rows.h = r.h;
            return true;
        },
        [kernel, &params](const PixelRows* rows, int n) { kernel(rows, n, params); }, single);
}

} // namespace gfx_rows

} // namespace tinselby
