#include <tinselby/gfx/blend.h>

#include <tinselby/gfx/blit_rows.h>

namespace tinselby {

using gfx_rows::forEachRow;
using gfx_rows::maskWeight;

namespace {

// Blend colour of s over d through table T, per channel on the 8-bit scale:
//   red   T[(s.r << 3) * 256 + (d.r << 3)] >> 3
//   green T[(s.g << 2) * 256 + (d.g << 2)] >> 2
//   blue  T[(s.b << 3) * 256 + (d.b << 3)] >> 3
// Bit moves: red sits in bits 15-11, so (p >> 11) << 3 = (p >> 8) & 0xF8;
// green in 10-5, (p >> 5 & 63) << 2 = (p >> 3) & 0xFC; blue in 4-0, (p & 31) << 3.
// The results go back into place: red (e >> 3) << 11 = (e & 0xF8) << 8,
// green (e >> 2) << 5 = (e & 0xFC) << 3, blue e >> 3.
template <const BlendTable& T>
inline std::uint16_t blendColour(std::uint16_t s, std::uint16_t d)
{
    const unsigned er = T[(((s >> 8) & 0xF8u) << 8) | ((d >> 8) & 0xF8u)];
    const unsigned eg = T[(((s >> 3) & 0xFCu) << 8) | ((d >> 3) & 0xFCu)];
    const unsigned eb = T[(((s << 3) & 0xF8u) << 8) | ((d << 3) & 0xF8u)];
    return static_cast<std::uint16_t>(((er & 0xF8u) << 8) | ((eg & 0xFCu) << 3) | (eb >> 3));
}

// d = mix565(d, blend colour of s over d, 63)
template <const BlendTable& T>
void blendRows(Surface& destination, const BlitRect& r, const Surface& source)
{
    forEachRow(destination, r, source, [](std::uint16_t* d, const std::uint16_t* s, int w) {
        for (int i = 0; i < w; ++i) {
            const std::uint16_t old = d[i];
            d[i] = mix565(old, blendColour<T>(s[i], old), 63);
        }
    });
}

// s == key: d unchanged; otherwise d = mix565(d, blend colour of s over d, 63)
template <const BlendTable& T>
void keyedBlendRows(Surface& destination, const BlitRect& r, const Surface& source, std::uint16_t key)
{
    forEachRow(destination, r, source, [key](std::uint16_t* d, const std::uint16_t* s, int w) {
        for (int i = 0; i < w; ++i) {
            const std::uint16_t p = s[i];
            if (p != key) {
                const std::uint16_t old = d[i];
                d[i] = mix565(old, blendColour<T>(p, old), 63);
            }
        }
    });
}

// d = mix565(d, blend colour of s over d, m), m the mask's green field
template <const BlendTable& T>
void maskedBlendRows(Surface& destination, const BlitRect& r, const Surface& source, const Surface& mask)
{
    forEachRow(destination, r, source, mask,
               [](std::uint16_t* d, const std::uint16_t* s, const std::uint16_t* m, int w) {
                   for (int i = 0; i < w; ++i) {
                       const std::uint16_t old = d[i];
                       d[i] = mix565(old, blendColour<T>(s[i], old), maskWeight(m[i]));
                   }
               });
}

// d = mix565(d, blend colour of c over d, m). The colour's three table rows
// are fixed for the call; per pixel only the destination's channels index them.
template <const BlendTable& T>
void washRows(Surface& destination, const BlitRect& r, const Surface& mask, std::uint16_t colour)
{
    const std::uint8_t* redRow = T + (((colour >> 8) & 0xF8u) << 8);
    const std::uint8_t* greenRow = T + (((colour >> 3) & 0xFCu) << 8);
    const std::uint8_t* blueRow = T + (((colour << 3) & 0xF8u) << 8);
    forEachRow(destination, r, mask,
               [redRow, greenRow, blueRow](std::uint16_t* d, const std::uint16_t* m, int w) {
                   for (int i = 0; i < w; ++i) {
                       const std::uint16_t old = d[i];
                       const unsigned er = redRow[(old >> 8) & 0xF8u];
                       const unsigned eg = greenRow[(old >> 3) & 0xFCu];
                       const unsigned eb = blueRow[(old << 3) & 0xF8u];
                       const auto blended =
                           static_cast<std::uint16_t>(((er & 0xF8u) << 8) | ((eg & 0xFCu) << 3) | (eb >> 3));
                       d[i] = mix565(old, blended, maskWeight(m[i]));
                   }
               });
}

} // namespace

int blitBlend(Surface& destination, int x, int y, const Surface& source, int mode)
{
    return blitBlend(destination, x, y, source, 0, 0, source.width, source.height, mode);
}

int blitBlend(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h, int mode)
{
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!clipBlit(destination, r, source))
        return 0;
    switch (asByte(mode)) {
    case BLEND_SCREEN: blendRows<screenTable>(destination, r, source); break;
    case BLEND_OVERLAY: blendRows<overlayTable>(destination, r, source); break;
    default: break;  // another mode draws nothing
    }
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
    if (!clipBlit(destination, r, source, &mask))
        return 0;
    switch (asByte(mode)) {
    case BLEND_SCREEN: maskedBlendRows<screenTable>(destination, r, source, mask); break;
    case BLEND_OVERLAY: maskedBlendRows<overlayTable>(destination, r, source, mask); break;
    default: break;
    }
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
    if (!clipBlit(destination, r, mask))
        return 0;
    switch (asByte(mode)) {
    case BLEND_SCREEN: washRows<screenTable>(destination, r, mask, colour); break;
    case BLEND_OVERLAY: washRows<overlayTable>(destination, r, mask, colour); break;
    default: break;
    }
    return 1;
}

int blitKeyedBlend(Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                   int mode, std::uint16_t key)
{
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h);
    if (!clipBlit(destination, r, source))
        return 0;
    switch (asByte(mode)) {
    case BLEND_SCREEN: keyedBlendRows<screenTable>(destination, r, source, key); break;
    case BLEND_OVERLAY: keyedBlendRows<overlayTable>(destination, r, source, key); break;
    default: break;
    }
    return 1;
}

} // namespace tinselby
