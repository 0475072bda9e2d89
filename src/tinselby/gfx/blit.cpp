#include <tinselby/gfx/blit.h>

#include <cassert>
#include <cstring>

#include <tinselby/gfx/blit_rows.h>

namespace tinselby {

using gfx_rows::forEachRow;
using gfx_rows::pixelAt;

int blit(Surface& destination, int x, int y, const Surface& source)
{
    return blit(destination, x, y, source, 0, 0, source.width, source.height);
}

int blit(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h)
{
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!gfx_rows::clipRequest(destination, r, source, nullptr))
        return 0;
    const std::size_t rowBytes = static_cast<std::size_t>(r.w) * 2;
    if (destination.pixels == source.pixels) {
        // Within one Surface the rows may overlap: memmove keeps each row
        // copy defined (rows still go top to bottom).
        forEachRow(destination, r, source,
                   [rowBytes](std::uint16_t* d, const std::uint16_t* s, int) { std::memmove(d, s, rowBytes); });
    } else if (r.w < gfx_rows::NARROW_ROWS) {
        // A few pixels a row: stored here, cheaper than a copy call per row.
        gfx_rows::narrowWalk(destination, r, source, [](std::uint16_t, std::uint16_t s) { return s; });
    } else if (r.w == destination.width && r.w == source.width) {
        // Whole rows of equally wide Surfaces lie back to back in both: the
        // h row copies are one block.
        std::memcpy(pixelAt(destination, r.x, r.y), pixelAt(source, r.sx, r.sy), rowBytes * r.h);
    } else {
        gfx_rows::kernelsFor(destination, source, r).copy(gfx_rows::rowsOf(destination, r, source), {});
    }
    return 1;
}

int blitKeyed(Surface& destination, int x, int y, const Surface& source, std::uint16_t key)
{
    return blitKeyed(destination, x, y, source, 0, 0, source.width, source.height, key);
}

int blitKeyed(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
              std::uint16_t key)
{
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!gfx_rows::clipRequest(destination, r, source, nullptr))
        return 0;
    // d = (s == key) ? d : s; a rectangle of a few pixels a row without a kernel call.
    if (r.w < gfx_rows::NARROW_ROWS) {
        gfx_rows::narrowWalk(destination, r, source, [key](std::uint16_t d, std::uint16_t s) { return s == key ? d : s; });
        return 1;
    }
    gfx_rows::kernelsFor(destination, source, r).keyedStore(gfx_rows::rowsOf(destination, r, source), {.key = key});
    return 1;
}

int blitKeyedBatch(Surface& destination, const Surface& source, const SpriteBlit* sprites, int count,
                   std::uint16_t key)
{
    auto single = [&](const SpriteBlit& q) {
        return blitKeyed(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h, key);
    };
    if (!gfx_rows::batchable(destination, {&source}))
        return gfx_rows::eachSprite(sprites, count, single);
    return gfx_rows::walkSourceBatch(destination, source, sprites, count, activeKernels().keyedStoreBatch,
                                     {.key = key}, single);
}

namespace {

// A tag plane is addressed with the destination's width and position, so its
// storage has to hold at least as many pixels as the destination's.
bool planeCovers(const Surface& tagPlane, const Surface& destination)
{
    return tagPlane.pixels != nullptr &&
           std::size_t{tagPlane.width} * tagPlane.height >= std::size_t{destination.width} * destination.height;
}

// One row: where s differs from the key, d = s and t = tag. Selects, not
// branches, so that the block form below becomes vector code.
inline void tagPixel(std::uint16_t& d, std::uint16_t& t, std::uint16_t s, std::uint16_t key, std::uint16_t tag)
{
    const bool drawn = s != key;
    d = drawn ? s : d;
    t = drawn ? tag : t;
}

void tagRowInBlocks(std::uint16_t* __restrict d, std::uint16_t* __restrict t, const std::uint16_t* __restrict s,
                    int w, std::uint16_t key, std::uint16_t tag)
{
    int i = 0;
    for (; i + 8 <= w; i += 8)
        for (int k = 0; k < 8; ++k)
            tagPixel(d[i + k], t[i + k], s[i + k], key, tag);
    for (; i < w; ++i)
        tagPixel(d[i], t[i], s[i], key, tag);
}

void tagRowPlain(std::uint16_t* d, std::uint16_t* t, const std::uint16_t* s, int w, std::uint16_t key,
                 std::uint16_t tag)
{
    for (int i = 0; i < w; ++i)
        tagPixel(d[i], t[i], s[i], key, tag);
}

int keyedWithTag(Surface& destination, std::uint16_t* plane, const BlitRect& r, const Surface& source,
                 std::uint16_t key, std::uint16_t tag)
{
    // The plane row runs in step with the destination row (same width, same
    // offset): plane element y * destination.width + x.
    std::uint16_t* d = pixelAt(destination, r.x, r.y);
    std::uint16_t* t = plane + (d - destination.pixels);
    const std::uint16_t* s = pixelAt(source, r.sx, r.sy);
    const bool distinct = plane != destination.pixels && plane != source.pixels && destination.pixels != source.pixels;
    for (int row = 0; row < r.h; ++row) {
        if (distinct)
            tagRowInBlocks(d, t, s, r.w, key, tag);
        else
            tagRowPlain(d, t, s, r.w, key, tag);
        d += destination.width;
        t += destination.width;
        s += source.width;
    }
    return 1;
}

} // namespace

int blitKeyedTag(Surface& destination, Surface& tagPlane, int x, int y, const Surface& source, int sx, int sy,
                 int w, int h, std::uint16_t key, std::uint16_t tag)
{
    if (!planeCovers(tagPlane, destination))
        return 0;
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!gfx_rows::clipRequest(destination, r, source, nullptr))
        return 0;
    return keyedWithTag(destination, tagPlane.pixels, r, source, key, tag);
}

int blitKeyedCover(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                   std::uint16_t key, Surface& tagPlane)
{
    return blitKeyedTag(destination, tagPlane, x, y, source, sx, sy, w, h, key, 0xFFFF);
}

int probeOverlap(const Surface& tagPlane, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                 std::uint16_t& hitValue, int& hitX, int& hitY, std::uint16_t key)
{
    hitValue = 0;
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    // The whole rectangle the caller passed, before any clipping, must lie
    // inside the source's clip rectangle.
    if (r.sx < source.clip.left || r.sy < source.clip.top || r.sx + r.w > source.clip.right ||
        r.sy + r.h > source.clip.bottom)
        return 0;
    if (!clipBlit(tagPlane, r, source))
        return 0;
    const std::uint16_t* p = pixelAt(tagPlane, r.x, r.y);
    const std::uint16_t* s = pixelAt(source, r.sx, r.sy);
    for (int row = 0; row < r.h; ++row) {
        for (int i = 0; i < r.w; ++i) {
            if (s[i] != key && p[i] != 0) {
                hitValue = p[i];
                hitX = r.x + i;
                hitY = r.y + row;
                return 1;
            }
        }
        p += tagPlane.width;
        s += source.width;
    }
    return 1;
}

void copyTile16(Surface& destination, int x, int y, const Surface& source, int sx, int sy)
{
    assert(destination.pixels != nullptr && source.pixels != nullptr);
    assert(x >= 0 && y >= 0 && x + 16 <= destination.width && y + 16 <= destination.height);
    assert(sx >= 0 && sy >= 0 && sx + 16 <= source.width && sy + 16 <= source.height);
    assert(destination.width % 2 == 0 && source.width % 2 == 0 && x % 2 == 0 && sx % 2 == 0);
    std::uint16_t* d = pixelAt(destination, x, y);
    const std::uint16_t* s = pixelAt(source, sx, sy);
    // Sixteen rows of 32 bytes: eight two-pixel words per row, word-aligned by
    // the caller's even x, sx and widths; memcpy keeps the word moves free of
    // aliasing concerns and lets the compiler use wider moves.
    // The pitches are read once: the copies store 16-bit pixels, which could
    // otherwise alias the Surfaces' 16-bit widths and force a reload per row.
    const std::size_t dPitch = destination.width, sPitch = source.width;
    for (int row = 0; row < 16; ++row) {
        std::memcpy(d, s, 32);
        d += dPitch;
        s += sPitch;
    }
}

} // namespace tinselby
