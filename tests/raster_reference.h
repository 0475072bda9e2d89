// Plain per-pixel reference versions of the clipped blitters, for tests.
//
// Written from the rules directly: arguments narrowed to their types, the
// surviving part of the request found by testing every requested pixel
// against the destination's clip, channels unpacked and mixed one at a time
// with floor divisions, blend entries from their formulas (not the tables).
// Slow on purpose and sharing no code with the engine's loops.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

#include <tinselby/gfx/surface.h>

namespace tinselby {

namespace ref {

inline int s16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }
inline int u16(int v) { return v & 0xFFFF; }
inline int u8(int v) { return v & 0xFF; }

inline int redOf(std::uint16_t p) { return p >> 11; }
inline int greenOf(std::uint16_t p) { return (p >> 5) & 63; }
inline int blueOf(std::uint16_t p) { return p & 31; }
inline std::uint16_t pack(int r, int g, int b) { return static_cast<std::uint16_t>((r << 11) | (g << 5) | b); }

// Floor of a / b for b > 0, whatever the sign of a.
inline int floorDiv(int a, int b)
{
    int q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return q;
}

inline int mixChannel(int d, int t, int w) { return d + floorDiv((t - d) * w, 64); }

inline std::uint16_t mix(std::uint16_t d, std::uint16_t t, int w)
{
    return pack(mixChannel(redOf(d), redOf(t), w), mixChannel(greenOf(d), greenOf(t), w),
                mixChannel(blueOf(d), blueOf(t), w));
}

inline std::uint16_t average(std::uint16_t a, std::uint16_t b)
{
    return pack(redOf(a) / 2 + redOf(b) / 2, greenOf(a) / 2 + greenOf(b) / 2, blueOf(a) / 2 + blueOf(b) / 2);
}

// Table entries on the 8-bit scale, k the source value, i the destination.
inline int screenEntry(int k, int i) { return 255 - (255 - i) * (255 - k) / 256; }
inline int overlayEntry(int k, int i) { return i < 128 ? k * i / 128 : 255 - (255 - i) * (255 - k) / 128; }

// Blend colour of s over d; mode 1 screen, 2 overlay.
inline std::uint16_t blendColour(int mode, std::uint16_t s, std::uint16_t d)
{
    auto entry = [mode](int k, int i) { return mode == 1 ? screenEntry(k, i) : overlayEntry(k, i); };
    return pack(entry(redOf(s) * 8, redOf(d) * 8) / 8, entry(greenOf(s) * 4, greenOf(d) * 4) / 4,
                entry(blueOf(s) * 8, blueOf(d) * 8) / 8);
}

inline int maskWeight(std::uint16_t m) { return (m >> 5) & 63; }

// The part of a request that gets processed, or accepted = false.
struct Window {
    bool accepted = false;
    int x = 0, y = 0;    // first destination pixel
    int sx = 0, sy = 0;  // its source pixel
    int mx = 0, my = 0;  // its mask pixel
    int w = 0, h = 0;
};

// A Surface's clip rectangle as far as its storage reaches.
struct Bounds {
    int left, top, right, bottom;
};
inline Bounds boundsOf(const Surface& s)
{
    return {std::min<int>(s.clip.left, s.width), std::min<int>(s.clip.top, s.height),
            std::min<int>(s.clip.right, s.width), std::min<int>(s.clip.bottom, s.height)};
}

inline bool rectInside(const Surface& s, int px, int py, int w, int h)
{
    const Bounds b = boundsOf(s);
    return s.pixels != nullptr && px >= s.clip.left && py >= s.clip.top && px + w <= b.right &&
           py + h <= b.bottom;
}

// Every requested pixel (x + i, y + j) that lands inside the destination's
// clip survives; the survivors form a rectangle. Its source (and mask) part,
// starting at the requested position plus the number of columns and rows cut
// at the left and top (kept to 16 bits), must lie inside the source's (and
// mask's) clip, else the whole request is rejected.
inline Window clipRequest(const Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w,
                          int h, const Surface* mask = nullptr, int mx = 0, int my = 0)
{
    x = s16(x);
    y = s16(y);
    sx = u16(sx);
    sy = u16(sy);
    w = u16(w);
    h = u16(h);
    mx = u16(mx);
    my = u16(my);
    const Bounds d = boundsOf(destination);
    int i0 = -1, i1 = -1, j0 = -1, j1 = -1;
    for (int i = 0; i < w; ++i) {
        if (x + i >= d.left && x + i < d.right) {
            if (i0 < 0)
                i0 = i;
            i1 = i + 1;
        }
    }
    for (int j = 0; j < h; ++j) {
        if (y + j >= d.top && y + j < d.bottom) {
            if (j0 < 0)
                j0 = j;
            j1 = j + 1;
        }
    }
    Window win;
    if (i0 < 0 || j0 < 0 || destination.pixels == nullptr)
        return win;
    win.x = x + i0;
    win.y = y + j0;
    win.w = i1 - i0;
    win.h = j1 - j0;
    win.sx = u16(sx + i0);
    win.sy = u16(sy + j0);
    win.mx = u16(mx + i0);
    win.my = u16(my + j0);
    if (!rectInside(source, win.sx, win.sy, win.w, win.h))
        return win;
    if (mask != nullptr && !rectInside(*mask, win.mx, win.my, win.w, win.h))
        return win;
    win.accepted = true;
    return win;
}

inline std::uint16_t& at(Surface& s, int x, int y) { return s.pixels[static_cast<std::size_t>(y) * s.width + x]; }
inline std::uint16_t at(const Surface& s, int x, int y)
{
    return s.pixels[static_cast<std::size_t>(y) * s.width + x];
}

// Applies pixel(d, s, m) -> new d over the window; m is 0 without a mask.
template <class Pixel>
void apply(Surface& destination, const Window& win, const Surface& source, const Surface* mask, Pixel pixel)
{
    for (int j = 0; j < win.h; ++j) {
        for (int i = 0; i < win.w; ++i) {
            std::uint16_t& d = at(destination, win.x + i, win.y + j);
            const std::uint16_t s = at(source, win.sx + i, win.sy + j);
            const std::uint16_t m = mask != nullptr ? at(*mask, win.mx + i, win.my + j) : 0;
            d = pixel(d, s, m);
        }
    }
}

inline int blit(Surface& dst, int x, int y, const Surface& src, int sx, int sy, int w, int h)
{
    const Window win = clipRequest(dst, x, y, src, sx, sy, w, h);
    if (!win.accepted)
        return 0;
    apply(dst, win, src, nullptr, [](std::uint16_t, std::uint16_t s, std::uint16_t) { return s; });
    return 1;
}

inline int blitKeyed(Surface& dst, int x, int y, const Surface& src, int sx, int sy, int w, int h,
                     std::uint16_t key)
{
    const Window win = clipRequest(dst, x, y, src, sx, sy, w, h);
    if (!win.accepted)
        return 0;
    apply(dst, win, src, nullptr, [key](std::uint16_t d, std::uint16_t s, std::uint16_t) { return s == key ? d : s; });
    return 1;
}

// The plane is addressed with the destination's width.
inline int blitKeyedTag(Surface& dst, Surface& plane, int x, int y, const Surface& src, int sx, int sy, int w,
                        int h, std::uint16_t key, std::uint16_t tag)
{
    if (plane.pixels == nullptr || std::size_t{plane.width} * plane.height < std::size_t{dst.width} * dst.height)
        return 0;
    const Window win = clipRequest(dst, x, y, src, sx, sy, w, h);
    if (!win.accepted)
        return 0;
    for (int j = 0; j < win.h; ++j) {
        for (int i = 0; i < win.w; ++i) {
            const std::uint16_t s = at(src, win.sx + i, win.sy + j);
            if (s == key)
                continue;
            at(dst, win.x + i, win.y + j) = s;
            plane.pixels[static_cast<std::size_t>(win.y + j) * dst.width + win.x + i] = tag;
        }
    }
    return 1;
}

inline int probeOverlap(const Surface& plane, int x, int y, const Surface& src, int sx, int sy, int w, int h,
                        std::uint16_t& hitValue, int& hitX, int& hitY, std::uint16_t key)
{
    hitValue = 0;
    if (u16(sx) < src.clip.left || u16(sy) < src.clip.top || u16(sx) + u16(w) > src.clip.right ||
        u16(sy) + u16(h) > src.clip.bottom)
        return 0;
    const Window win = clipRequest(plane, x, y, src, sx, sy, w, h);
    if (!win.accepted)
        return 0;
    for (int j = 0; j < win.h; ++j) {
        for (int i = 0; i < win.w; ++i) {
            const std::uint16_t p = at(plane, win.x + i, win.y + j);
            if (at(src, win.sx + i, win.sy + j) != key && p != 0) {
                hitValue = p;
                hitX = win.x + i;
                hitY = win.y + j;
                return 1;
            }
        }
    }
    return 1;
}

inline int blitAlpha(Surface& dst, int x, int y, const Surface& src, int sx, int sy, int w, int h, int alpha)
{
    const int a = u8(alpha);
    const Window win = clipRequest(dst, x, y, src, sx, sy, w, h);
    if (!win.accepted)
        return 0;
    apply(dst, win, src, nullptr, [a](std::uint16_t d, std::uint16_t s, std::uint16_t) -> std::uint16_t {
        if (a == 255)
            return s;
        if (a == 127)
            return average(d, s);
        return mix(d, s, a / 4);
    });
    return 1;
}

inline int blitMasked(Surface& dst, int x, int y, const Surface& src, int sx, int sy, int w, int h,
                      const Surface& mask, int mx, int my, int alpha)
{
    const int a = u8(alpha);
    if (a < 4)
        return 0;
    const Window win = clipRequest(dst, x, y, src, sx, sy, w, h, &mask, mx, my);
    if (!win.accepted)
        return 0;
    apply(dst, win, src, &mask, [a](std::uint16_t d, std::uint16_t s, std::uint16_t m) {
        const int weight = a == 255 ? maskWeight(m) : maskWeight(m) * a / 256;
        return mix(d, s, weight);
    });
    return 1;
}

inline int blitKeyedAlpha(Surface& dst, int x, int y, const Surface& src, int sx, int sy, int w, int h,
                          std::uint16_t key, int alpha)
{
    const int a = u8(alpha);
    if (a < 4)
        return 0;
    const Window win = clipRequest(dst, x, y, src, sx, sy, w, h);
    if (!win.accepted)
        return 0;
    apply(dst, win, src, nullptr, [a, key](std::uint16_t d, std::uint16_t s, std::uint16_t) -> std::uint16_t {
        if (s == key)
            return d;
        if (a == 255)
            return s;
        if (a == 127)
            return average(s, d);
        return mix(d, s, a / 4);
    });
    return 1;
}

inline int blitTinted(Surface& dst, int x, int y, const Surface& src, int sx, int sy, int w, int h,
                      std::uint16_t colour, std::uint16_t key, int alpha)
{
    const int a = u8(alpha);
    const Window win = clipRequest(dst, x, y, src, sx, sy, w, h);
    if (!win.accepted)
        return 0;
    apply(dst, win, src, nullptr, [a, key, colour](std::uint16_t d, std::uint16_t s, std::uint16_t) -> std::uint16_t {
        if (s == key)
            return d;
        if (a == 255)
            return colour;
        if (a < 4)
            return s;
        if (a == 127)
            return average(s, colour);
        return mix(s, colour, a / 4);
    });
    return 1;
}

inline int blitBlend(Surface& dst, int x, int y, const Surface& src, int sx, int sy, int w, int h, int mode)
{
    const Window win = clipRequest(dst, x, y, src, sx, sy, w, h);
    if (!win.accepted)
        return 0;
    const int m = u8(mode);
    if (m == 1 || m == 2)
        apply(dst, win, src, nullptr,
              [m](std::uint16_t d, std::uint16_t s, std::uint16_t) { return mix(d, blendColour(m, s, d), 63); });
    return 1;
}

inline int blitBlendMasked(Surface& dst, int x, int y, const Surface& src, int sx, int sy, int w, int h,
                           const Surface& mask, int mx, int my, int mode)
{
    const Window win = clipRequest(dst, x, y, src, sx, sy, w, h, &mask, mx, my);
    if (!win.accepted)
        return 0;
    const int md = u8(mode);
    if (md == 1 || md == 2)
        apply(dst, win, src, &mask, [md](std::uint16_t d, std::uint16_t s, std::uint16_t m) {
            return mix(d, blendColour(md, s, d), maskWeight(m));
        });
    return 1;
}

inline int washBlendMasked(Surface& dst, int x, int y, const Surface& mask, int mx, int my, int w, int h,
                           std::uint16_t colour, int mode)
{
    const Window win = clipRequest(dst, x, y, mask, mx, my, w, h);
    if (!win.accepted)
        return 0;
    const int md = u8(mode);
    if (md == 1 || md == 2)
        apply(dst, win, mask, nullptr, [md, colour](std::uint16_t d, std::uint16_t m, std::uint16_t) {
            return mix(d, blendColour(md, colour, d), maskWeight(m));
        });
    return 1;
}

inline int blitKeyedBlend(Surface& dst, int x, int y, const Surface& src, int sx, int sy, int w, int h, int mode,
                          std::uint16_t key)
{
    const Window win = clipRequest(dst, x, y, src, sx, sy, w, h);
    if (!win.accepted)
        return 0;
    const int m = u8(mode);
    if (m == 1 || m == 2)
        apply(dst, win, src, nullptr, [m, key](std::uint16_t d, std::uint16_t s, std::uint16_t) {
            return s == key ? d : mix(d, blendColour(m, s, d), 63);
        });
    return 1;
}

// ---------------------------------------------------------------------------
// Random cases shared by the comparison tests.

// A Surface of the given size (0 x 0 stays without storage) filled from a
// small palette that includes the key, black and white, so keys and extremes
// come up often.
inline void fillRandom(Surface& s, std::mt19937& rng, std::uint16_t key)
{
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_int_distribution<int> any(0, 0xFFFF);
    for (std::size_t i = 0; i < std::size_t{s.width} * s.height; ++i) {
        switch (pick(rng)) {
        case 0: s.pixels[i] = key; break;
        case 1: s.pixels[i] = 0x0000; break;
        case 2: s.pixels[i] = 0xFFFF; break;
        default: s.pixels[i] = static_cast<std::uint16_t>(any(rng)); break;
        }
    }
}

// Size 0..max (0 now and then), random contents, and a clip that is whole,
// narrowed, past the storage or inverted.
inline void randomSurface(Surface& s, std::mt19937& rng, int maxSize, std::uint16_t key)
{
    std::uniform_int_distribution<int> size(1, maxSize);
    const int w = rng() % 32 == 0 ? 0 : size(rng);
    const int h = rng() % 32 == 0 ? 0 : size(rng);
    s.release();
    s.resize(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
    fillRandom(s, rng, key);
    auto edge = [&rng](int limit) { return static_cast<int>(rng() % (limit + 3)); };
    switch (rng() % 8) {
    case 0:
    case 1:
    case 2:
    case 3: break;  // whole Surface
    case 4:
    case 5:
    case 6: {  // narrowed, sometimes reaching past the storage
        const int a = edge(w), b = edge(w), c = edge(h), d = edge(h);
        s.clip = {static_cast<std::uint16_t>(std::min(a, b)), static_cast<std::uint16_t>(std::min(c, d)),
                  static_cast<std::uint16_t>(std::max(a, b)), static_cast<std::uint16_t>(std::max(c, d))};
        break;
    }
    default:  // anything, inverted too
        s.clip = {static_cast<std::uint16_t>(edge(maxSize)), static_cast<std::uint16_t>(edge(maxSize)),
                  static_cast<std::uint16_t>(edge(maxSize)), static_cast<std::uint16_t>(edge(maxSize))};
        break;
    }
}

// Same size, clip and pixels; a record without storage stays without.
inline void copySurface(Surface& to, const Surface& from)
{
    to.release();
    if (from.pixels == nullptr) {
        to.width = from.width;
        to.height = from.height;
        to.clip = from.clip;
        return;
    }
    to.resize(from.width, from.height);
    if (to.pixels != nullptr)
        std::memcpy(to.pixels, from.pixels, std::size_t{from.width} * from.height * 2);
    to.clip = from.clip;
}

inline bool samePixels(const Surface& a, const Surface& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    if (a.pixels == nullptr || b.pixels == nullptr)
        return a.pixels == b.pixels;
    const std::size_t n = std::size_t{a.width} * a.height;
    return n == 0 || std::memcmp(a.pixels, b.pixels, n * 2) == 0;
}

// A request: positions mostly near the surfaces, sometimes far or past the
// 16-bit range (only the low bits count).
struct Request {
    int x, y, sx, sy, w, h, mx, my;
};

inline int randomCoordinate(std::mt19937& rng, int lo, int hi)
{
    switch (rng() % 16) {
    case 0: return static_cast<int>(rng() % 0x30000) - 0x18000;  // anywhere, wraps
    case 1: return lo - 32768 + static_cast<int>(rng() % 8);
    case 2: return 65536 + lo + static_cast<int>(rng() % (hi - lo + 1));  // same low bits
    default: return lo + static_cast<int>(rng() % (hi - lo + 1));
    }
}

// Anything: positions near the surfaces or far, sizes up to past 16 bits.
inline Request wildRequest(std::mt19937& rng, int maxSize)
{
    Request q;
    q.x = randomCoordinate(rng, -maxSize - 4, maxSize + 4);
    q.y = randomCoordinate(rng, -maxSize - 4, maxSize + 4);
    q.sx = randomCoordinate(rng, 0, maxSize + 2);
    q.sy = randomCoordinate(rng, 0, maxSize + 2);
    q.w = randomCoordinate(rng, 0, maxSize + 4);
    q.h = randomCoordinate(rng, 0, maxSize + 4);
    q.mx = randomCoordinate(rng, 0, maxSize + 2);
    q.my = randomCoordinate(rng, 0, maxSize + 2);
    return q;
}

// Picks a start and a length inside [lo, hi) of a clip, sometimes a few
// pixels past it (a few short spans when the clip is empty).
inline void pickSpan(std::mt19937& rng, int lo, int hi, int& start, int& length)
{
    if (hi <= lo) {
        start = lo;
        length = static_cast<int>(rng() % 4);
        return;
    }
    start = lo + static_cast<int>(rng() % (hi - lo));
    length = rng() % 16 == 0 ? 0 : 1 + static_cast<int>(rng() % (hi - start));
    if (rng() % 8 == 0)
        length += 1 + static_cast<int>(rng() % 3);  // overhang
    if (rng() % 8 == 0 && start > 0)
        start -= 1;  // starts left of the clip
}

// Mostly a rectangle inside the source clip (and the mask clip) placed around
// the destination, so that the pixel loops run often; sometimes anything.
inline Request randomRequest(std::mt19937& rng, int maxSize, const Surface& destination, const Surface& source,
                             const Surface* mask = nullptr)
{
    Request q = wildRequest(rng, maxSize);
    if (rng() % 4 == 0)
        return q;
    const Bounds sb = boundsOf(source);
    pickSpan(rng, source.clip.left, sb.right, q.sx, q.w);
    pickSpan(rng, source.clip.top, sb.bottom, q.sy, q.h);
    if (mask != nullptr) {
        const Bounds mb = boundsOf(*mask);
        const int mw = mb.right - mask->clip.left - q.w, mh = mb.bottom - mask->clip.top - q.h;
        q.mx = mask->clip.left + (mw > 0 ? static_cast<int>(rng() % (mw + 1)) : 0);
        q.my = mask->clip.top + (mh > 0 ? static_cast<int>(rng() % (mh + 1)) : 0);
    }
    // A position where part of the rectangle meets the destination clip,
    // now and then one a few pixels further off.
    const Bounds db = boundsOf(destination);
    auto place = [&rng](int lo, int hi, int length) {
        const int anchor = lo + static_cast<int>(rng() % static_cast<unsigned>(std::max(1, hi - lo)));
        int p = anchor - static_cast<int>(rng() % static_cast<unsigned>(length + 1));
        if (rng() % 8 == 0)
            p += static_cast<int>(rng() % 9) - 4;
        return p;
    };
    q.x = place(db.left, db.right, q.w);
    q.y = place(db.top, db.bottom, q.h);
    return q;
}

// Alphas: the special values and their neighbours often, any int sometimes.
inline int randomAlpha(std::mt19937& rng)
{
    static const int special[] = {0, 1, 2, 3, 4, 5, 63, 64, 126, 127, 128, 129, 240, 253, 254, 255, 256, 259, -1, -16, 383, 511};
    if (rng() % 3 == 0)
        return static_cast<int>(rng());
    return special[rng() % (sizeof special / sizeof special[0])];
}

inline int randomMode(std::mt19937& rng)
{
    static const int modes[] = {0, 1, 2, 3, 255, 257, 258, -255, 1, 2, 1, 2};
    if (rng() % 8 == 0)
        return static_cast<int>(rng());
    return modes[rng() % (sizeof modes / sizeof modes[0])];
}

} // namespace ref

} // namespace tinselby
