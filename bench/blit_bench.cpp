// The blitters at the card's sizes, each beside the same work done by pixman
// (r5g6b5 images) and by SDL2's software blitter (RGB565 surfaces), and the
// full-screen copy beside a plain memcpy. Names pair up as "ours/<case>",
// "pixman/<case>", "sdl/<case>", "memcpy/<case>"; main prints the ratios. A
// label on the other side says where its arithmetic differs from ours.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <random>

#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/kernels.h>

namespace tinselby {

namespace {

// Times blit operations on one shared set of surfaces and registers each timing function under a
// "side/case" name. Registration runs during static initialisation and stores only names and
// functions; the drawing data is built when a case first asks for it. A case does its set-up, then
// times a loop that draws into the one back surface, which pixman and SDL reach through wrappers
// over the same memory. Nothing restores back between iterations or cases, so blends work on
// whatever was left there. Modes set on shared SDL surfaces and the chosen kernel path also
// outlive a case, so the cases that change them put them back.
constexpr int SCREEN_W = 176;
constexpr int SCREEN_H = 220;
constexpr int FLAKES = 400;
constexpr int GLYPHS = 12;
constexpr int GLYPH_W = 19;
constexpr int GLYPH_H = 24;

// These two texts are shared by several cases, so that a difference in rounding is worded the same
// way wherever it applies.
const char* const PIXMAN_ARITHMETIC = "pixman: 8-bit channels, x*a/255 rounded";
const char* const SDL_ALPHA_ARITHMETIC = "SDL: 5-bit alpha (alpha >> 3) on 565";

// The position is the sprite's top-left corner and may lie outside the screen; kind indexes the
// two-element sprite arrays in Scene, both ours and the libraries'.
struct Flake {
    int x, y, kind;  // kind 0: 5 x 5, 1: 9 x 9
};

// RGB565 to a1r5g5b5 (opaque unless the key) for pixman's keyed sources.
std::uint16_t toA1rgb5(std::uint16_t p, std::uint16_t key)
{
    // Zero has the alpha bit clear and no colour, so an OVER of this pixel leaves the destination
    // as it is.
    if (p == key)
        return 0;
    // Green loses its lowest bit, since a1r5g5b5 has five bits for it: p >> 6 skips the five blue
    // bits and that one. White, 0xFFFF, gives 31, 31, 31 and with the alpha bit becomes 0xFFFF
    // again.
    const unsigned r = p >> 11, g = (p >> 6) & 31, b = p & 31;
    return static_cast<std::uint16_t>(0x8000 | (r << 10) | (g << 5) | b);
}

// Shares the surface's memory instead of copying it, so the surface must outlive the image and
// must not be resized meanwhile.
pixman_image_t* wrap565(Surface& s)
{
    // pixman wants a row stride in bytes that is a multiple of 4, so this suits even widths only:
    // 176 pixels give 352 bytes. The 5, 9 and 19 pixel wide sprites go through copy565 or maskA8
    // instead.
    return pixman_image_create_bits(PIXMAN_r5g6b5, s.width, s.height, reinterpret_cast<std::uint32_t*>(s.pixels),
                                    s.width * 2);
}

// A pixman-owned image (its rows padded to 4 bytes) holding a copy of s.
pixman_image_t* copy565(const Surface& s, pixman_format_code_t format = PIXMAN_r5g6b5, std::uint16_t key = 0)
{
    // With null bits and a stride of 0 pixman allocates the pixels itself and picks the stride,
    // which has to be read back before writing rows.
    pixman_image_t* image = pixman_image_create_bits(format, s.width, s.height, nullptr, 0);
    auto* bytes = reinterpret_cast<unsigned char*>(pixman_image_get_data(image));
    const int stride = pixman_image_get_stride(image);
    for (int y = 0; y < s.height; ++y) {
        // The stride counts bytes, so the row is found on the byte pointer first and only then
        // viewed as 16-bit pixels. A 5 pixel row holds 10 bytes but takes 12.
        auto* row = reinterpret_cast<std::uint16_t*>(bytes + y * stride);
        for (int x = 0; x < s.width; ++x) {
            const std::uint16_t p = s.pixels[y * s.width + x];
            // The key matters only for a1r5g5b5; in the default format the pixel is copied
            // unchanged and key is ignored.
            row[x] = format == PIXMAN_a1r5g5b5 ? toA1rgb5(p, key) : p;
        }
    }
    return image;
}

// A mask's green weights (0..63) as an a8 image, 63 -> 255.
pixman_image_t* maskA8(const Surface& m)
{
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8, m.width, m.height, nullptr, 0);
    auto* bytes = reinterpret_cast<unsigned char*>(pixman_image_get_data(image));
    const int stride = pixman_image_get_stride(image);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            // The weight sits in the six green bits of a 565 pixel, where the Scene constructor
            // puts it; red and blue are not looked at.
            const int w = (m.pixels[y * m.width + x] >> 5) & 63;
            // The division rounds down: 63 gives 255, 32 gives 129 and 13 gives 52. The SDL flake
            // sprites use the same formula, so both libraries start from equal alphas.
            bytes[y * stride + x] = static_cast<unsigned char>(w * 255 / 63);
        }
    return image;
}

// Channels are 16 bits wide, so full strength is 0xFFFF, and pixman takes the colour as
// premultiplied by alpha. The caller owns the returned image; the cases that make one for
// themselves unref it after their loop.
pixman_image_t* solid(std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a)
{
    // pixman copies the colour while creating the image, so the address of a local is enough.
    const pixman_color_t colour{r, g, b, a};
    return pixman_image_create_solid_fill(&colour);
}

// SDL uses the pixels in place and does not take ownership of them, so the surface must keep its
// storage for as long as the SDL_Surface is used. The pitch is width * 2 because rows are packed
// without padding.
SDL_Surface* wrapSdl(Surface& s)
{
    return SDL_CreateRGBSurfaceWithFormatFrom(s.pixels, s.width, s.height, 16, s.width * 2, SDL_PIXELFORMAT_RGB565);
}

// Everything the cases draw with, built once.
struct Scene {
    // picture and tiles are sources of random pixels, back is the common destination, glyphs is
    // the strip of letters, and plane is the extra surface that the probe, tag and cover cases
    // pass along.
    Surface back, picture, plane, glyphs, tiles;
    // Index 0 is the 5 x 5 flake and index 1 the 9 x 9 one, matching Flake::kind.
    Surface flake[2], flakeMask[2], white[2];
    Flake flakes[FLAKES];
    int glyphX[GLYPHS], glyphY[GLYPHS];

    // A leading p marks pixman images and s marks SDL surfaces. pBack and pPicture, like sBack,
    // sPicture and sGlyphs, point into the Surface members above; the flake, mask and glyph images
    // for pixman hold copies of their own.
    pixman_image_t *pBack, *pPicture, *pFlake[2], *pFlakeMask[2], *pWhite, *pGlyphs, *pGlyphsOpaque, *pGlyphsArgb;
    SDL_Surface *sBack, *sPicture, *sGlyphs, *sGlyphRle[GLYPHS], *sFlakeArgb[2];

    // The order matters: surfaces get their size and content first, and only then are they wrapped
    // or copied, because the wrappers keep raw pixel pointers and the copies take the content of
    // that moment.
    Scene()
    {
        // Done here because the cases reach their data through scene(), so this has run before the
        // first of them blends.
        buildBlendTables();
        // A fixed seed and a generator whose output the C++ standard defines give the same pixels
        // and positions on each run. The draws are consumed in order: 3 for each of the 38720
        // pixels, then 3 per flake, so an extra draw anywhere shifts everything after it.
        std::mt19937 rng(176220);
        back.resize(SCREEN_W, SCREEN_H);
        picture.resize(SCREEN_W, SCREEN_H);
        plane.resize(SCREEN_W, SCREEN_H);
        tiles.resize(SCREEN_W, SCREEN_H);
        for (int i = 0; i < SCREEN_W * SCREEN_H; ++i) {
            // The cast keeps the low 16 bits of the draw, so the whole range of 565 values can
            // occur.
            back.pixels[i] = static_cast<std::uint16_t>(rng());
            picture.pixels[i] = static_cast<std::uint16_t>(rng());
            tiles.pixels[i] = static_cast<std::uint16_t>(rng());
        }
        for (int k = 0; k < 2; ++k) {
            const int size = k == 0 ? 5 : 9;
            flake[k].resize(size, size);
            flakeMask[k].resize(size, size);
            white[k].resize(size, size);
            white[k].fill(0xFFFF);
            // The sizes are odd, so there is a true centre pixel: column and row 2 of 5, or 4 of
            // 9.
            const int c = size / 2;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const int d2 = (x - c) * (x - c) + (y - c) * (y - c);
                    // The weight falls with the squared distance from the centre and is 0 outside
                    // the circle. For the 5 x 5 flake c * c is 4: the centre gets 63, a direct
                    // neighbour 63 - 12 = 51, the pixel two steps away 63 - 50 = 13, and a corner,
                    // with d2 = 8, gets 0. Dividing by c * c + 1 keeps the rim above 0.
                    const int weight = d2 > c * c ? 0 : 63 - 63 * d2 / (c * c + 1);
                    // Red and blue have five bits where green has six, so half the weight keeps
                    // the pixel about grey: 63 goes with 31, 13 with 6.
                    const int grey = weight >> 1;  // 0..31
                    // Only green carries the weight here, and maskA8 and the SDL sprite set-up
                    // read it from there.
                    flakeMask[k].pixels[y * size + x] = static_cast<std::uint16_t>(weight << 5);
                    flake[k].pixels[y * size + x] = static_cast<std::uint16_t>((grey << 11) | (weight << 5) | grey);
                }
        }
        for (Flake& f : flakes) {
            f.kind = static_cast<int>(rng() % 2);
            // Gives -8 to 175, so flakes hang over the left and right edges, and a 5 x 5 flake at
            // -8 lies wholly outside. Clipping is therefore part of what the snow cases time.
            f.x = static_cast<int>(rng() % (SCREEN_W + 8)) - 8;
            // The same vertically, from -8 to 219.
            f.y = static_cast<int>(rng() % (SCREEN_H + 8)) - 8;
        }
        // A strip of 12 glyphs: key background, a blocky letter shape.
        glyphs.resize(GLYPH_W * GLYPHS, GLYPH_H);
        for (int y = 0; y < GLYPH_H; ++y)
            for (int x = 0; x < GLYPH_W * GLYPHS; ++x) {
                // gx is the column inside a glyph and g the glyph's number: strip column 40 is
                // column 2 of glyph 2.
                const int gx = x % GLYPH_W, g = x / GLYPH_W;
                // The shape is a stem in columns 3 to 6, a bar in rows 3 to 6 up to column 15, and
                // diagonal stripes three pixels wide out of eleven. Adding g moves the stripes, so
                // the run lengths along a row differ from glyph to glyph.
                const bool ink = (gx >= 3 && gx < 7) || (y >= 3 && y < 7 && gx < 16) || ((gx + y + g) % 11 < 3);
                glyphs.pixels[y * glyphs.width + x] = ink ? 0xFFFF : COLOUR_KEY;
            }
        for (int g = 0; g < GLYPHS; ++g) {
            // Glyphs are 19 wide but placed 14 apart, so neighbouring cells overlap by 5 columns
            // in x. The last starts at 156 and ends at column 174, inside the screen.
            glyphX[g] = 2 + g * 14;
            // Spreads the tops over rows 90 to 112, for example 104 for glyph 1; the lowest
            // possible bottom row is 135, so no glyph is clipped.
            glyphY[g] = 90 + (g * 37) % 23;
        }

        // pixman draws straight into back's own pixels, the same memory our blitters and SDL write
        // to.
        pBack = wrap565(back);
        pPicture = wrap565(picture);
        for (int k = 0; k < 2; ++k) {
            pFlake[k] = copy565(flake[k]);
            pFlakeMask[k] = maskA8(flakeMask[k]);
        }
        // A solid fill has no size, so it can be the source for either flake size and needs no
        // source offset.
        pWhite = solid(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
        // The key turns into a 1-bit alpha here, which lets a plain OVER act as a keyed copy.
        pGlyphs = copy565(glyphs, PIXMAN_a1r5g5b5, COLOUR_KEY);
        pGlyphsOpaque = copy565(glyphs);
        pGlyphsArgb = pixman_image_create_bits(PIXMAN_a8r8g8b8, glyphs.width, glyphs.height, nullptr, 0);
        {
            auto* px = pixman_image_get_data(pGlyphsArgb);
            // The stride comes in bytes and px steps in 32-bit pixels, hence the division by 4.
            const int stride = pixman_image_get_stride(pGlyphsArgb) / 4;
            for (int y = 0; y < glyphs.height; ++y)
                for (int x = 0; x < glyphs.width; ++x) {
                    const std::uint16_t p = glyphs.pixels[y * glyphs.width + x];
                    // A key pixel becomes 0 in all four channels, as premultiplied transparency
                    // requires, and any other pixel gets alpha 255 with its colour widened to 8
                    // bits per channel.
                    px[y * stride + x] = p == COLOUR_KEY ? 0u
                                                         : 0xFF000000u | (std::uint32_t{red8(p)} << 16) |
                                                               (std::uint32_t{green8(p)} << 8) | blue8(p);
                }
        }

        sBack = wrapSdl(back);
        sPicture = wrapSdl(picture);
        sGlyphs = wrapSdl(glyphs);
        // The key stays set on the strip for the keyed SDL cases; the loop below switches it off
        // for a moment and puts it back.
        SDL_SetColorKey(sGlyphs, SDL_TRUE, COLOUR_KEY);
        // SDL's RLE path: each glyph a surface of its own (an encoded strip
        // is walked from its top-left for every source rectangle), in
        // storage SDL owns, encoded once by a first blit.
        for (int g = 0; g < GLYPHS; ++g) {
            sGlyphRle[g] = SDL_CreateRGBSurfaceWithFormat(0, GLYPH_W, GLYPH_H, 16, SDL_PIXELFORMAT_RGB565);
            SDL_Rect from{g * GLYPH_W, 0, GLYPH_W, GLYPH_H};
            // With the key on, this copy would skip the background, and the new surface would not
            // hold the key pixels that its own colour key must match.
            SDL_SetColorKey(sGlyphs, SDL_FALSE, 0);
            SDL_BlitSurface(sGlyphs, &from, sGlyphRle[g], nullptr);
            SDL_SetColorKey(sGlyphs, SDL_TRUE, COLOUR_KEY);
            SDL_SetColorKey(sGlyphRle[g], SDL_TRUE, COLOUR_KEY);
            // This only asks for run-length encoding; SDL does the encoding when the surface is
            // next blitted, which is why a blit follows at once. Otherwise the first timed blit
            // would pay for it.
            SDL_SetSurfaceRLE(sGlyphRle[g], 1);
            SDL_Rect to{0, 0, 0, 0};
            // Goes to sBack because that is the destination the timed blits use. It leaves the
            // glyph in back's top-left corner, which does no harm as back holds random pixels
            // anyway.
            SDL_BlitSurface(sGlyphRle[g], nullptr, sBack, &to);
        }
        for (int k = 0; k < 2; ++k) {
            const int size = flake[k].width;
            // SDL blits take no separate mask, so the mask is built into the alpha channel of a
            // white sprite.
            sFlakeArgb[k] = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
            auto* px = static_cast<std::uint32_t*>(sFlakeArgb[k]->pixels);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const int w = (flakeMask[k].pixels[y * size + x] >> 5) & 63;
                    // The colour stays full white whatever the alpha, since SDL's blend mode
                    // multiplies by alpha itself; pixman's a8r8g8b8 would need it premultiplied.
                    // The row step is taken from SDL's pitch, not from the width.
                    px[y * (sFlakeArgb[k]->pitch / 4) + x] = (static_cast<std::uint32_t>(w * 255 / 63) << 24) | 0xFFFFFF;
                }
            SDL_SetSurfaceBlendMode(sFlakeArgb[k], SDL_BLENDMODE_BLEND);
        }
    }
};

// The one Scene, built on the first call and kept to the end of the program. Cases call this
// before their loop, so the building is not timed.
Scene& scene()
{
    static Scene s;
    return s;
}

// Ends an iteration of the drawing cases. Making the pixel pointer escape and then clobbering
// memory forces the compiler to treat back's pixels as read, so it can't drop or merge stores that
// the next iteration overwrites, such as those of an inlined memcpy.
void done(benchmark::State& state, Scene& s)
{
    benchmark::DoNotOptimize(s.back.pixels);
    benchmark::ClobberMemory();
    (void)state;
}

// --- Full-screen copy -------------------------------------------------------

void oursCopy(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        blit(s.back, 0, 0, s.picture);
        done(state, s);
    }
    // One memcpy of the whole frame plus the clipping: its peer is the memcpy
    // itself, which it can only approach.
    state.counters["goal"] = 1.1;
}

void memcpyCopy(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // One call for 77440 bytes is possible because both surfaces have the screen's width and
        // packed rows.
        std::memcpy(s.back.pixels, s.picture.pixels, SCREEN_W * SCREEN_H * 2);
        done(state, s);
    }
}

void pixmanCopy(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // The offsets come in three pairs: source, mask, destination, followed by the size. The
        // mask pair is unused when the mask is null. SRC replaces the destination without reading
        // it.
        pixman_image_composite32(PIXMAN_OP_SRC, s.pPicture, nullptr, s.pBack, 0, 0, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        done(state, s);
    }
}

void sdlCopy(benchmark::State& state)
{
    Scene& s = scene();
    // The blend mode belongs to the shared sPicture and the alpha cases change it, so it is set
    // here and not assumed.
    SDL_SetSurfaceBlendMode(s.sPicture, SDL_BLENDMODE_NONE);
    for (auto _ : state) {
        // SDL writes the clipped rectangle back into its destination argument, so a fresh one is
        // made for each blit. Only x and y are read from it, which is why other cases leave the
        // size at 0.
        SDL_Rect to{0, 0, SCREEN_W, SCREEN_H};
        SDL_BlitSurface(s.sPicture, nullptr, s.sBack, &to);
        done(state, s);
    }
}

// Rows that start on an odd pixel (2-byte aligned only): 175 of the
// picture's columns from column 1 to column 0.
void oursCopyOdd(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // The last four arguments are the source corner and size. Source rows begin 2 bytes into a
        // row while destination rows begin at 0, so the two never share a 4-byte alignment.
        blit(s.back, 0, 0, s.picture, 1, 0, SCREEN_W - 1, SCREEN_H);
        done(state, s);
    }
}

void memcpyCopyOdd(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // A single memcpy won't do, as 350 of the 352 bytes in a row are copied; the last column
        // of back stays untouched.
        for (int y = 0; y < SCREEN_H; ++y)
            std::memcpy(s.back.pixels + y * SCREEN_W, s.picture.pixels + y * SCREEN_W + 1, (SCREEN_W - 1) * 2);
        done(state, s);
    }
    state.SetLabel("one memcpy per row");
}

void pixmanCopyOdd(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s.pPicture, nullptr, s.pBack, 1, 0, 0, 0, 0, 0, SCREEN_W - 1,
                                 SCREEN_H);
        done(state, s);
    }
}

void sdlCopyOdd(benchmark::State& state)
{
    Scene& s = scene();
    SDL_SetSurfaceBlendMode(s.sPicture, SDL_BLENDMODE_NONE);
    for (auto _ : state) {
        SDL_Rect from{1, 0, SCREEN_W - 1, SCREEN_H};
        SDL_Rect to{0, 0, SCREEN_W - 1, SCREEN_H};
        SDL_BlitSurface(s.sPicture, &from, s.sBack, &to);
        done(state, s);
    }
    state.SetLabel("SDL: unaligned rows");
}

// --- Full-screen constant alpha --------------------------------------------

void oursAlpha(benchmark::State& state, int alpha)
{
    // The alpha comes from registerAll, which passes it as an extra argument at registration.
    Scene& s = scene();
    for (auto _ : state) {
        blitAlpha(s.back, 0, 0, s.picture, alpha);
        done(state, s);
    }
}

void pixmanAlpha(benchmark::State& state, int alpha)
{
    Scene& s = scene();
    // Multiplying by 257 widens 8 bits to 16 exactly: 64 becomes 0x4040 and 255 would become
    // 0xFFFF. Only the mask's alpha counts here, so its colour channels can be 0.
    pixman_image_t* mask = solid(0, 0, 0, static_cast<std::uint16_t>(alpha * 257));
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, s.pPicture, mask, s.pBack, 0, 0, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        done(state, s);
    }
    // Created for this call, so released here; the images in Scene are shared and stay.
    pixman_image_unref(mask);
    state.SetLabel(PIXMAN_ARITHMETIC);
}

void sdlAlpha(benchmark::State& state, int alpha)
{
    Scene& s = scene();
    SDL_SetSurfaceBlendMode(s.sPicture, SDL_BLENDMODE_BLEND);
    // The modulation is a property of the surface, not of the blit, so it is set once before the
    // loop.
    SDL_SetSurfaceAlphaMod(s.sPicture, static_cast<Uint8>(alpha));
    for (auto _ : state) {
        SDL_Rect to{0, 0, SCREEN_W, SCREEN_H};
        SDL_BlitSurface(s.sPicture, nullptr, s.sBack, &to);
        done(state, s);
    }
    // Resets the shared surface. sdlCopy and sdlCopyOdd set the blend mode for themselves but not
    // the alpha modulation, so they depend on this line.
    SDL_SetSurfaceAlphaMod(s.sPicture, 255);
    SDL_SetSurfaceBlendMode(s.sPicture, SDL_BLENDMODE_NONE);
    state.SetLabel(SDL_ALPHA_ARITHMETIC);
}

// --- Snow: 400 flakes, screen mode and white through a mask ------------------

void oursSnowScreen(benchmark::State& state)
{
    // The flakes are drawn in array order on top of one another and of earlier iterations, so with
    // screen mode the covered areas brighten as the run goes on.
    Scene& s = scene();
    for (auto _ : state) {
        for (const Flake& f : s.flakes)
            blitBlend(s.back, f.x, f.y, s.flake[f.kind], BLEND_SCREEN);
        done(state, s);
    }
}

void pixmanSnowScreen(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (const Flake& f : s.flakes) {
            // Flakes are square, so the width serves for both dimensions.
            const int size = s.flake[f.kind].width;
            pixman_image_composite32(PIXMAN_OP_SCREEN, s.pFlake[f.kind], nullptr, s.pBack, 0, 0, 0, 0, f.x, f.y, size,
                                     size);
        }
        done(state, s);
    }
    state.SetLabel(std::string(PIXMAN_ARITHMETIC) + "; screen divides by 255, ours by 256; its generic combiner path");
}

void oursSnowMasked(benchmark::State& state)
{
    // The source is plain white and the shape comes wholly from the mask, which is why pixman's
    // peer can use a solid fill through its a8 mask.
    Scene& s = scene();
    for (auto _ : state) {
        for (const Flake& f : s.flakes)
            blitMasked(s.back, f.x, f.y, s.white[f.kind], s.flakeMask[f.kind], 255);
        done(state, s);
    }
}

void pixmanSnowMasked(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (const Flake& f : s.flakes) {
            const int size = s.flake[f.kind].width;
            pixman_image_composite32(PIXMAN_OP_OVER, s.pWhite, s.pFlakeMask[f.kind], s.pBack, 0, 0, 0, 0, f.x, f.y,
                                     size, size);
        }
        done(state, s);
    }
    state.SetLabel(PIXMAN_ARITHMETIC);
}

void sdlSnowMasked(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (const Flake& f : s.flakes) {
            SDL_Rect to{f.x, f.y, 0, 0};
            // The alpha blend mode was set on these sprites in the Scene constructor and is not
            // changed by the cases, so nothing needs setting here.
            SDL_BlitSurface(s.sFlakeArgb[f.kind], nullptr, s.sBack, &to);
        }
        done(state, s);
    }
    state.SetLabel("SDL: per-pixel alpha from an ARGB8888 sprite, 5-bit alpha on 565");
}

void oursSnowScreenMasked(benchmark::State& state)
{
    // The mask's weights apply on top of a glow that already fades by the same weights: at the rim
    // of the 5 x 5 flake the green is 13 and the weight is 13 too.
    Scene& s = scene();
    for (auto _ : state) {
        for (const Flake& f : s.flakes)
            blitBlendMasked(s.back, f.x, f.y, s.flake[f.kind], s.flakeMask[f.kind], BLEND_SCREEN);
        done(state, s);
    }
}

void pixmanSnowScreenMasked(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (const Flake& f : s.flakes) {
            const int size = s.flake[f.kind].width;
            pixman_image_composite32(PIXMAN_OP_SCREEN, s.pFlake[f.kind], s.pFlakeMask[f.kind], s.pBack, 0, 0, 0, 0,
                                     f.x, f.y, size, size);
        }
        done(state, s);
    }
    state.SetLabel(std::string(PIXMAN_ARITHMETIC) + "; screen divides by 255, ours by 256; its generic combiner path");
}

void oursSnowWash(benchmark::State& state)
{
    // A wash takes one colour, here white, where the other masked calls take a source sprite;
    // pixman does it with its solid white image.
    Scene& s = scene();
    for (auto _ : state) {
        for (const Flake& f : s.flakes)
            washBlendMasked(s.back, f.x, f.y, s.flakeMask[f.kind], 0xFFFF, BLEND_SCREEN);
        done(state, s);
    }
}

void pixmanSnowWash(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (const Flake& f : s.flakes) {
            const int size = s.flake[f.kind].width;
            pixman_image_composite32(PIXMAN_OP_SCREEN, s.pWhite, s.pFlakeMask[f.kind], s.pBack, 0, 0, 0, 0, f.x, f.y,
                                     size, size);
        }
        done(state, s);
    }
    state.SetLabel(std::string(PIXMAN_ARITHMETIC) + "; screen divides by 255, ours by 256; its generic combiner path");
}

void oursSnowProbe(benchmark::State& state)
{
    Scene& s = scene();
    s.plane.fill(0);  // nothing to find: every probe scans its whole sprite
    std::uint16_t hit = 0;
    int hx = 0, hy = 0;
    for (auto _ : state) {
        for (const Flake& f : s.flakes)
            probeOverlap(s.plane, f.x, f.y, s.flake[f.kind], 0, 0, s.flake[f.kind].width, s.flake[f.kind].height, hit,
                         hx, hy, COLOUR_KEY);
        // Nothing is drawn into back, so done() would not help; keeping hit alive stops the
        // compiler from dropping the search.
        benchmark::DoNotOptimize(hit);
    }
}

// The card's own snow: flake i in layer i % 3, layers 0 and 1 a 5 x 5 cell,
// layer 2 a 9 x 9 cell of one sheet, each flake its screen-blended glow and
// then the white core through the mask, at the card's spread of positions.
struct CardSnow {
    Surface sheet, mask, white;
    pixman_image_t *pSheet, *pMask;
    int x[FLAKES], y[FLAKES];
    // The cells lie side by side in columns 0 to 4, 5 to 9 and 10 to 18, which makes the sheet 19
    // wide and 9 high. Rows 5 to 8 under the two small cells are never read by the cases.
    static constexpr int CELL_X[3] = {0, 5, 10}, CELL_SIZE[3] = {5, 5, 9};

    CardSnow()
    {
        // The cells are copied from the flakes in Scene, so that is fetched, and if need be built,
        // first.
        Scene& s = scene();
        sheet.resize(19, 9);
        mask.resize(19, 9);
        // White has the sheet's size because blitBlendThenMasked is given one source rectangle for
        // both.
        white.resize(19, 9);
        white.fill(0xFFFF);
        for (int layer = 0; layer < 3; ++layer) {
            // The comparison serves as the index: false picks the 5 x 5 flake for layers 0 and 1,
            // true the 9 x 9 one for layer 2.
            const Surface& glow = s.flake[layer == 2];
            const Surface& weights = s.flakeMask[layer == 2];
            for (int r = 0; r < glow.height; ++r)
                for (int c = 0; c < glow.width; ++c) {
                    sheet.pixels[r * sheet.width + CELL_X[layer] + c] = glow.pixels[r * glow.width + c];
                    mask.pixels[r * mask.width + CELL_X[layer] + c] = weights.pixels[r * weights.width + c];
                }
        }
        // A copy and not a wrapper, since 19 pixels make 38 bytes and pixman's rows must be a
        // multiple of 4.
        pSheet = copy565(sheet);
        pMask = maskA8(mask);
        std::mt19937 rng(400);
        for (int i = 0; i < FLAKES; ++i) {
            // Gives 0 to 175 for layer 2 and 2 to 177 for the small ones. The 2 centres a 5 x 5
            // flake in the 9 x 9 box, as (9 - 5) / 2. A large flake at 175 shows one column, and a
            // small one at 176 or 177 is clipped away.
            x[i] = static_cast<int>(rng() % 704) / 4 + (i % 3 == 2 ? 0 : 2);
            // Gives -5 to 229, or -3 to 231 for the small layers, so flakes are cut at the top and
            // some lie entirely below row 219.
            y[i] = static_cast<int>(rng() % 940) / 4 - 5 + (i % 3 == 2 ? 0 : 2);
        }
    }
};

// Kept apart from Scene, so it is built only when a card snow case runs; that case calls it before
// its loop.
CardSnow& cardSnow()
{
    static CardSnow c;
    return c;
}

void oursCardSnow(benchmark::State& state)
{
    Scene& s = scene();
    CardSnow& c = cardSnow();
    for (auto _ : state) {
        for (int i = 0; i < FLAKES; ++i) {
            const int layer = i % 3, size = CardSnow::CELL_SIZE[layer];
            // One call does both steps of a flake. The cell's corner is passed twice, once for the
            // sheet and white and once for the mask, because the mask has its own offset.
            blitBlendThenMasked(s.back, c.x[i], c.y[i], c.sheet, c.white, CardSnow::CELL_X[layer], 0, size, size,
                                c.mask, CardSnow::CELL_X[layer], 0, BLEND_SCREEN, 255);
        }
        done(state, s);
    }
}

// The same two blits per flake, one after the other, through plain per-pixel loops.
void plainCardSnow(benchmark::State& state)
{
    Scene& s = scene();
    CardSnow& c = cardSnow();
    // The kernel path is shared by all blitters, so the current one is remembered here and put
    // back after the loop. Left at scalar, the "ours" cases that follow would be timed with the
    // wrong kernels.
    const KernelPath before = activeKernels().path;
    useKernelPath(KernelPath::scalar);
    for (auto _ : state) {
        for (int i = 0; i < FLAKES; ++i) {
            const int layer = i % 3, size = CardSnow::CELL_SIZE[layer], cx = CardSnow::CELL_X[layer];
            // Glow first, then the core: the white mix has to work on the pixels the screen blend
            // has just written.
            blitBlend(s.back, c.x[i], c.y[i], c.sheet, cx, 0, size, size, BLEND_SCREEN);
            blitMasked(s.back, c.x[i], c.y[i], c.white, cx, 0, size, size, c.mask, cx, 0, 255);
        }
        done(state, s);
    }
    useKernelPath(before);
    state.SetLabel("blitBlend then blitMasked per flake through our scalar kernel set (naive loops: the scalar_* rows)");
}

void pixmanCardSnow(benchmark::State& state)
{
    Scene& s = scene();
    CardSnow& c = cardSnow();
    for (auto _ : state) {
        for (int i = 0; i < FLAKES; ++i) {
            const int layer = i % 3, size = CardSnow::CELL_SIZE[layer], cx = CardSnow::CELL_X[layer];
            pixman_image_composite32(PIXMAN_OP_SCREEN, c.pSheet, nullptr, s.pBack, cx, 0, 0, 0, c.x[i], c.y[i],
                                     size, size);
            // White is solid and needs no offset, so only the mask is moved to the cell's column.
            pixman_image_composite32(PIXMAN_OP_OVER, s.pWhite, c.pMask, s.pBack, 0, 0, cx, 0, c.x[i], c.y[i], size,
                                     size);
        }
        done(state, s);
    }
    state.SetLabel(std::string(PIXMAN_ARITHMETIC) + "; SCREEN (its generic path) then OVER of white through a8");
}

// The same 400 flakes as one batch call, beside the one-sprite calls (its
// reference twin, which it must not be slower than), pixman and the plain loops.
void oursCardSnowBatch(benchmark::State& state)
{
    Scene& s = scene();
    CardSnow& c = cardSnow();
    // The list is filled once, outside the timed loop, so the batch case does not pay for building
    // it, while the one-call cases work out their cells as they go.
    SpriteBlit sprites[FLAKES];
    for (int i = 0; i < FLAKES; ++i) {
        const int layer = i % 3, size = CardSnow::CELL_SIZE[layer];
        // The order is destination x and y, source x and y, then width and height. Flakes keep the
        // order of oursCardSnow, so those that overlap are drawn in the same sequence.
        sprites[i] = {c.x[i], c.y[i], CardSnow::CELL_X[layer], 0, size, size};
    }
    for (auto _ : state) {
        blitBlendThenMaskedBatch(s.back, c.sheet, c.white, c.mask, sprites, FLAKES, BLEND_SCREEN, 255);
        done(state, s);
    }
}

void callsCardSnowBatch(benchmark::State& state)
{
    // Runs the single-call case unchanged, so that the batch row has a partner with its own case
    // name; the label is added once the loop is over.
    oursCardSnow(state);
    state.SetLabel("one blitBlendThenMasked call per flake");
}

// --- Text: 12 glyphs of 19 x 24 ---------------------------------------------

void oursGlyphsKeyed(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // Glyph g starts at column g * 19 of the strip; glyph 11 covers columns 209 to 227, the
        // last of its 228.
        for (int g = 0; g < GLYPHS; ++g)
            blitKeyed(s.back, s.glyphX[g], s.glyphY[g], s.glyphs, g * GLYPH_W, 0, GLYPH_W, GLYPH_H, COLOUR_KEY);
        done(state, s);
    }
}

void pixmanGlyphsKeyed(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // Key pixels have alpha 0 and are left alone by OVER; ink has alpha 1 and replaces the
        // destination.
        for (int g = 0; g < GLYPHS; ++g)
            pixman_image_composite32(PIXMAN_OP_OVER, s.pGlyphs, nullptr, s.pBack, g * GLYPH_W, 0, 0, 0, s.glyphX[g],
                                     s.glyphY[g], GLYPH_W, GLYPH_H);
        done(state, s);
    }
    state.SetLabel("pixman: key as a1r5g5b5 alpha, OVER");
}

void sdlGlyphsKeyed(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int g = 0; g < GLYPHS; ++g) {
            SDL_Rect from{g * GLYPH_W, 0, GLYPH_W, GLYPH_H};
            SDL_Rect to{s.glyphX[g], s.glyphY[g], 0, 0};
            // The colour key set on the strip in the Scene constructor makes this a keyed blit.
            SDL_BlitSurface(s.sGlyphs, &from, s.sBack, &to);
        }
        done(state, s);
    }
}

void oursGlyphsTinted(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int g = 0; g < GLYPHS; ++g)
            blitTinted(s.back, s.glyphX[g], s.glyphY[g], s.glyphs, g * GLYPH_W, 0, GLYPH_W, GLYPH_H, 0x3A6C,
                       COLOUR_KEY, 127);
        done(state, s);
    }
}

void pixmanGlyphsTinted(benchmark::State& state)
{
    // Keyed copy of the glyph, then the colour at half strength through the
    // glyph's alpha: the same pixels move halfway toward the colour.
    Scene& s = scene();
    pixman_image_t* tint = solid(0x3800, 0x4C00, 0x6000, 0x8000);
    for (auto _ : state) {
        for (int g = 0; g < GLYPHS; ++g) {
            pixman_image_composite32(PIXMAN_OP_OVER, s.pGlyphs, nullptr, s.pBack, g * GLYPH_W, 0, 0, 0, s.glyphX[g],
                                     s.glyphY[g], GLYPH_W, GLYPH_H);
            // The second pass uses the glyph strip as a mask, so the cell's column goes into the
            // mask offsets and the source offsets stay 0.
            pixman_image_composite32(PIXMAN_OP_OVER, tint, s.pGlyphs, s.pBack, 0, 0, g * GLYPH_W, 0, s.glyphX[g],
                                     s.glyphY[g], GLYPH_W, GLYPH_H);
        }
        done(state, s);
    }
    pixman_image_unref(tint);
    state.SetLabel("pixman: two OVERs (glyph, then colour at alpha 128 through it), 8-bit /255");
}

void sdlGlyphsTinted(benchmark::State& state)
{
    Scene& s = scene();
    // This is the 0x3A6C of our tinted case spread to 8 bits: its channels are 7, 19 and 12, and 7
    // << 3, 19 << 2 and 12 << 3 are 0x38, 0x4C and 0x60.
    SDL_SetSurfaceColorMod(s.sGlyphs, 0x38, 0x4C, 0x60);
    for (auto _ : state) {
        for (int g = 0; g < GLYPHS; ++g) {
            SDL_Rect from{g * GLYPH_W, 0, GLYPH_W, GLYPH_H};
            SDL_Rect to{s.glyphX[g], s.glyphY[g], 0, 0};
            SDL_BlitSurface(s.sGlyphs, &from, s.sBack, &to);
        }
        done(state, s);
    }
    // The strip is shared with the other keyed SDL cases, which set no colour modulation and would
    // otherwise draw tinted glyphs.
    SDL_SetSurfaceColorMod(s.sGlyphs, 255, 255, 255);
    state.SetLabel("SDL: colour key + colour mod (multiplies by the colour, not a mix)");
}

// The 12 tinted glyphs as one batch, beside one call per glyph.
void oursGlyphsTintedBatch(benchmark::State& state)
{
    Scene& s = scene();
    // Built before the loop like the snow batch, with the same cells and places as
    // oursGlyphsTinted.
    SpriteBlit sprites[GLYPHS];
    for (int g = 0; g < GLYPHS; ++g)
        sprites[g] = {s.glyphX[g], s.glyphY[g], g * GLYPH_W, 0, GLYPH_W, GLYPH_H};
    for (auto _ : state) {
        blitTintedBatch(s.back, s.glyphs, sprites, GLYPHS, 0x3A6C, COLOUR_KEY, 127);
        done(state, s);
    }
}

void callsGlyphsTintedBatch(benchmark::State& state)
{
    oursGlyphsTinted(state);
    state.SetLabel("one blitTinted call per glyph");
}

// The keyed glyphs as one batch; SDL with its run-length encoded colour key
// (its fastest keyed path), pixman from a8r8g8b8 (its fastest keyed OVER).
void oursGlyphsKeyedBatch(benchmark::State& state)
{
    Scene& s = scene();
    SpriteBlit sprites[GLYPHS];
    for (int g = 0; g < GLYPHS; ++g)
        sprites[g] = {s.glyphX[g], s.glyphY[g], g * GLYPH_W, 0, GLYPH_W, GLYPH_H};
    for (auto _ : state) {
        blitKeyedBatch(s.back, s.glyphs, sprites, GLYPHS, COLOUR_KEY);
        done(state, s);
    }
}

void sdlGlyphsKeyedRle(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int g = 0; g < GLYPHS; ++g) {
            SDL_Rect to{s.glyphX[g], s.glyphY[g], 0, 0};
            // No source rectangle is needed, as the surface holds just this glyph, already encoded
            // when the Scene was built.
            SDL_BlitSurface(s.sGlyphRle[g], nullptr, s.sBack, &to);
        }
        done(state, s);
    }
    state.SetLabel("SDL: colour key, run-length encoded, one surface per glyph");
}

void pixmanGlyphsKeyedArgb(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int g = 0; g < GLYPHS; ++g)
            pixman_image_composite32(PIXMAN_OP_OVER, s.pGlyphsArgb, nullptr, s.pBack, g * GLYPH_W, 0, 0, 0,
                                     s.glyphX[g], s.glyphY[g], GLYPH_W, GLYPH_H);
        done(state, s);
    }
    state.SetLabel("pixman: key as a8r8g8b8 alpha (0 or 255), OVER");
}

// --- The fixed cost of a call: 1 x 1 copies ----------------------------------
// 256 single-pixel copies at spread positions, so that the call itself (its
// clipping, choosing and set-up) is what is measured.
constexpr int ONE_PIXEL_CALLS = 256;

void oursCallOnePixel(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // The factors spread the places: call 5 writes to (9, 55). Columns repeat after 176 calls
        // and rows after 20, so the pair would repeat only after 880, and the 256 places all
        // differ. They also lie on the screen, so no call is clipped away.
        for (int k = 0; k < ONE_PIXEL_CALLS; ++k)
            blit(s.back, (k * 37) % SCREEN_W, (k * 11) % SCREEN_H, s.picture, k % SCREEN_W, k % SCREEN_H, 1, 1);
        done(state, s);
    }
}

// SDL's 256 single-pixel blits from `source` (of w x h pixels), at our places.
void sdlOnePixelCalls(benchmark::State& state, SDL_Surface* source, int w, int h)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int k = 0; k < ONE_PIXEL_CALLS; ++k) {
            // Walks diagonally through the source and wraps at its own size: in the 228 x 24 glyph
            // strip call 30 reads pixel (30, 6).
            SDL_Rect from{k % w, k % h, 1, 1};
            SDL_Rect to{(k * 37) % SCREEN_W, (k * 11) % SCREEN_H, 0, 0};
            SDL_BlitSurface(source, &from, s.sBack, &to);
        }
        done(state, s);
    }
}

void sdlCallOnePixel(benchmark::State& state)
{
    Scene& s = scene();
    SDL_SetSurfaceBlendMode(s.sPicture, SDL_BLENDMODE_NONE);
    sdlOnePixelCalls(state, s.sPicture, SCREEN_W, SCREEN_H);
    state.SetLabel("SDL_BlitSurface, 256 calls");
}

void pixmanCallOnePixel(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int k = 0; k < ONE_PIXEL_CALLS; ++k)
            pixman_image_composite32(PIXMAN_OP_SRC, s.pPicture, nullptr, s.pBack, k % SCREEN_W, k % SCREEN_H, 0, 0,
                                     (k * 37) % SCREEN_W, (k * 11) % SCREEN_H, 1, 1);
        done(state, s);
    }
    state.SetLabel("pixman_image_composite32 SRC, 256 calls");
}

// The same for a keyed and a translucent call (their peers' keyed and
// alpha blits), where choosing a kernel is part of the call.
void oursCallOnePixelKeyed(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // The diagonal walk meets ink and background alike, for example ink at (0, 0) and the key
        // at (7, 7), so both outcomes of the key test are timed.
        for (int k = 0; k < ONE_PIXEL_CALLS; ++k)
            blitKeyed(s.back, (k * 37) % SCREEN_W, (k * 11) % SCREEN_H, s.glyphs, k % s.glyphs.width,
                      k % GLYPH_H, 1, 1, COLOUR_KEY);
        done(state, s);
    }
}

void sdlCallOnePixelKeyed(benchmark::State& state)
{
    Scene& s = scene();
    sdlOnePixelCalls(state, s.sGlyphs, s.glyphs.width, GLYPH_H);
    state.SetLabel("SDL_BlitSurface with a colour key, 256 calls");
}

void oursCallOnePixelAlpha(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int k = 0; k < ONE_PIXEL_CALLS; ++k)
            blitAlpha(s.back, (k * 37) % SCREEN_W, (k * 11) % SCREEN_H, s.picture, k % SCREEN_W, k % SCREEN_H, 1, 1,
                      128);
        done(state, s);
    }
}

void sdlCallOnePixelAlpha(benchmark::State& state)
{
    Scene& s = scene();
    SDL_SetSurfaceBlendMode(s.sPicture, SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceAlphaMod(s.sPicture, 128);
    sdlOnePixelCalls(state, s.sPicture, SCREEN_W, SCREEN_H);
    // Back to the plain state, as in sdlAlpha, since sPicture is shared.
    SDL_SetSurfaceAlphaMod(s.sPicture, 255);
    SDL_SetSurfaceBlendMode(s.sPicture, SDL_BLENDMODE_NONE);
    state.SetLabel("SDL_BlitSurface at alpha 128, 256 calls");
}

void oursGlyphsKeyedAlpha(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int g = 0; g < GLYPHS; ++g)
            blitKeyedAlpha(s.back, s.glyphX[g], s.glyphY[g], s.glyphs, g * GLYPH_W, 0, GLYPH_W, GLYPH_H, COLOUR_KEY,
                           200);
        done(state, s);
    }
}

void pixmanGlyphsKeyedAlpha(benchmark::State& state)
{
    Scene& s = scene();
    // 200 * 257 is 51400, or 0xC8C8, alpha 200 at 16 bits. It combines with the 1-bit alpha of the
    // glyphs, so key pixels still draw nothing.
    pixman_image_t* mask = solid(0, 0, 0, 200 * 257);
    for (auto _ : state) {
        for (int g = 0; g < GLYPHS; ++g)
            pixman_image_composite32(PIXMAN_OP_OVER, s.pGlyphs, mask, s.pBack, g * GLYPH_W, 0, 0, 0, s.glyphX[g],
                                     s.glyphY[g], GLYPH_W, GLYPH_H);
        done(state, s);
    }
    pixman_image_unref(mask);
    state.SetLabel(std::string(PIXMAN_ARITHMETIC) + "; key as a1r5g5b5 alpha");
}

void sdlGlyphsKeyedAlpha(benchmark::State& state)
{
    Scene& s = scene();
    // The colour key remains in force beside the blend mode, so background pixels are skipped and
    // ink is mixed at alpha 200.
    SDL_SetSurfaceBlendMode(s.sGlyphs, SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceAlphaMod(s.sGlyphs, 200);
    for (auto _ : state) {
        for (int g = 0; g < GLYPHS; ++g) {
            SDL_Rect from{g * GLYPH_W, 0, GLYPH_W, GLYPH_H};
            SDL_Rect to{s.glyphX[g], s.glyphY[g], 0, 0};
            SDL_BlitSurface(s.sGlyphs, &from, s.sBack, &to);
        }
        done(state, s);
    }
    // sdlGlyphsKeyed and the one-pixel keyed case use the strip as they find it, so both
    // properties have to be put back.
    SDL_SetSurfaceAlphaMod(s.sGlyphs, 255);
    SDL_SetSurfaceBlendMode(s.sGlyphs, SDL_BLENDMODE_NONE);
    state.SetLabel(SDL_ALPHA_ARITHMETIC);
}

void oursGlyphsKeyedBlend(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int g = 0; g < GLYPHS; ++g)
            blitKeyedBlend(s.back, s.glyphX[g], s.glyphY[g], s.glyphs, g * GLYPH_W, 0, GLYPH_W, GLYPH_H, BLEND_SCREEN,
                           COLOUR_KEY);
        done(state, s);
    }
}

void pixmanGlyphsKeyedBlend(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // Where the glyph has alpha 0, screen leaves the destination unchanged, so the 1-bit alpha
        // stands in for the key here as well.
        for (int g = 0; g < GLYPHS; ++g)
            pixman_image_composite32(PIXMAN_OP_SCREEN, s.pGlyphs, nullptr, s.pBack, g * GLYPH_W, 0, 0, 0, s.glyphX[g],
                                     s.glyphY[g], GLYPH_W, GLYPH_H);
        done(state, s);
    }
    state.SetLabel(std::string(PIXMAN_ARITHMETIC) + "; key as a1r5g5b5 alpha");
}

void oursGlyphsKeyedTag(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // The tags run from 1 to 12, so none equals the 0 with which oursSnowProbe empties the
        // plane.
        for (int g = 0; g < GLYPHS; ++g)
            blitKeyedTag(s.back, s.plane, s.glyphX[g], s.glyphY[g], s.glyphs, g * GLYPH_W, 0, GLYPH_W, GLYPH_H,
                         COLOUR_KEY, static_cast<std::uint16_t>(g + 1));
        done(state, s);
    }
}

void oursGlyphsKeyedCover(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // The plane is not filled here, so its content is what an earlier case left. In the order
        // of registration that is oursGlyphsKeyedTag, which ran over the same cells.
        for (int g = 0; g < GLYPHS; ++g)
            blitKeyedCover(s.back, s.glyphX[g], s.glyphY[g], s.glyphs, g * GLYPH_W, 0, GLYPH_W, GLYPH_H, COLOUR_KEY,
                           s.plane);
        done(state, s);
    }
}

// --- Full-screen overlay blend and tile copy ---------------------------------

void oursOverlay(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        blitBlend(s.back, 0, 0, s.picture, BLEND_OVERLAY);
        done(state, s);
    }
}

void pixmanOverlay(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVERLAY, s.pPicture, nullptr, s.pBack, 0, 0, 0, 0, 0, 0, SCREEN_W,
                                 SCREEN_H);
        done(state, s);
    }
    state.SetLabel(std::string(PIXMAN_ARITHMETIC) + "; overlay divides by 255, ours by 128/256; its generic combiner path");
}

// 11 x 13 tiles of 16 x 16: the screen down to row 208.
void oursTiles(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // Tiles go to the place they come from, so source and destination offsets are equal; 11 *
        // 16 is the full width of 176.
        for (int ty = 0; ty < 13; ++ty)
            for (int tx = 0; tx < 11; ++tx)
                copyTile16(s.back, tx * 16, ty * 16, s.tiles, tx * 16, ty * 16);
        done(state, s);
    }
    state.counters["goal"] = 1.2;
}

// The same 143 tiles as 16 inlined 32-byte row copies each.
void rowsTiles(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int ty = 0; ty < 13; ++ty)
            for (int tx = 0; tx < 11; ++tx)
                for (int row = 0; row < 16; ++row) {
                    // The index of the tile row's first pixel, valid in both surfaces because both
                    // are 176 wide: tile (1, 1), row 2 gives 18 * 176 + 16 = 3184.
                    const int at = (ty * 16 + row) * SCREEN_W + tx * 16;
                    // The constant 32, for 16 pixels of 2 bytes, lets the compiler replace the
                    // call with a few moves.
                    std::memcpy(s.back.pixels + at, s.tiles.pixels + at, 32);
                }
        done(state, s);
    }
    state.SetLabel("16 inlined 32-byte copies per tile");
}

void pixmanTiles(benchmark::State& state)
{
    Scene& s = scene();
    // The only case that needs these pixels as a pixman image, so the wrapper is made here.
    pixman_image_t* tiles = wrap565(s.tiles);
    for (auto _ : state) {
        for (int ty = 0; ty < 13; ++ty)
            for (int tx = 0; tx < 11; ++tx)
                pixman_image_composite32(PIXMAN_OP_SRC, tiles, nullptr, s.pBack, tx * 16, ty * 16, 0, 0, tx * 16,
                                         ty * 16, 16, 16);
        done(state, s);
    }
    // Frees the wrapper only; pixman does not free pixels that were handed to it, so s.tiles stays
    // usable.
    pixman_image_unref(tiles);
}

// ---------------------------------------------------------------------------

void registerAll()
{
    // What follows the slash must be spelled the same on each side, as it is what pairs the rows.
    // The order here is also the order in which the cases normally run.
    benchmark::RegisterBenchmark("ours/copy_fullscreen", oursCopy);
    benchmark::RegisterBenchmark("memcpy/copy_fullscreen", memcpyCopy);
    benchmark::RegisterBenchmark("pixman/copy_fullscreen", pixmanCopy);
    benchmark::RegisterBenchmark("sdl/copy_fullscreen", sdlCopy);
    benchmark::RegisterBenchmark("ours/copy_odd_rows", oursCopyOdd);
    benchmark::RegisterBenchmark("memcpy/copy_odd_rows", memcpyCopyOdd);
    benchmark::RegisterBenchmark("pixman/copy_odd_rows", pixmanCopyOdd);
    benchmark::RegisterBenchmark("sdl/copy_odd_rows", sdlCopyOdd);
    // The general mix at the same alphas on every side.
    for (int alpha : {64, 240}) {
        const std::string suffix = "alpha_fullscreen_" + std::to_string(alpha);
        // The library keeps its own copy of the name, so the temporary string may go at the end of
        // the statement. The trailing alpha is stored and handed to the function at each run.
        benchmark::RegisterBenchmark(("ours/" + suffix).c_str(), oursAlpha, alpha);
        benchmark::RegisterBenchmark(("pixman/" + suffix).c_str(), pixmanAlpha, alpha);
        benchmark::RegisterBenchmark(("sdl/" + suffix).c_str(), sdlAlpha, alpha);
    }
    // The half-and-half: our cheap path is alpha 127, SDL's is alpha 128.
    benchmark::RegisterBenchmark("ours/alpha_fullscreen_half_cheap", oursAlpha, 127);
    benchmark::RegisterBenchmark("pixman/alpha_fullscreen_half_cheap", pixmanAlpha, 128);
    benchmark::RegisterBenchmark("sdl/alpha_fullscreen_half_cheap", sdlAlpha, 128);
    // Near the half on the general paths: our 128 is a general mix, SDL's general one is 127.
    benchmark::RegisterBenchmark("ours/alpha_fullscreen_half_general", oursAlpha, 128);
    benchmark::RegisterBenchmark("pixman/alpha_fullscreen_half_general", pixmanAlpha, 128);
    benchmark::RegisterBenchmark("sdl/alpha_fullscreen_half_general", sdlAlpha, 127);
    benchmark::RegisterBenchmark("ours/snow_card_400", oursCardSnow);
    benchmark::RegisterBenchmark("plain/snow_card_400", plainCardSnow);
    benchmark::RegisterBenchmark("pixman/snow_card_400", pixmanCardSnow);
    benchmark::RegisterBenchmark("ours/snow_screen", oursSnowScreen);
    benchmark::RegisterBenchmark("pixman/snow_screen", pixmanSnowScreen);
    benchmark::RegisterBenchmark("ours/snow_masked_white", oursSnowMasked);
    benchmark::RegisterBenchmark("pixman/snow_masked_white", pixmanSnowMasked);
    benchmark::RegisterBenchmark("sdl/snow_masked_white", sdlSnowMasked);
    benchmark::RegisterBenchmark("ours/snow_screen_masked", oursSnowScreenMasked);
    benchmark::RegisterBenchmark("pixman/snow_screen_masked", pixmanSnowScreenMasked);
    benchmark::RegisterBenchmark("ours/snow_wash_white", oursSnowWash);
    benchmark::RegisterBenchmark("pixman/snow_wash_white", pixmanSnowWash);
    benchmark::RegisterBenchmark("ours/snow_probe", oursSnowProbe);
    benchmark::RegisterBenchmark("ours/snow_card_400_batch", oursCardSnowBatch);
    benchmark::RegisterBenchmark("calls/snow_card_400_batch", callsCardSnowBatch);
    // Some functions are registered twice, here and among the glyph rows, so that the batch case
    // has its library peer under the same case name.
    benchmark::RegisterBenchmark("pixman/snow_card_400_batch", pixmanCardSnow);
    benchmark::RegisterBenchmark("ours/glyphs_tinted_127_batch", oursGlyphsTintedBatch);
    benchmark::RegisterBenchmark("calls/glyphs_tinted_127_batch", callsGlyphsTintedBatch);
    benchmark::RegisterBenchmark("sdl/glyphs_tinted_127_batch", sdlGlyphsTinted);
    benchmark::RegisterBenchmark("ours/glyphs_keyed_batch", oursGlyphsKeyedBatch);
    benchmark::RegisterBenchmark("sdl/glyphs_keyed_batch", sdlGlyphsKeyedRle);
    benchmark::RegisterBenchmark("pixman/glyphs_keyed_batch", pixmanGlyphsKeyedArgb);
    benchmark::RegisterBenchmark("ours/call_1x1_copy", oursCallOnePixel);
    benchmark::RegisterBenchmark("sdl/call_1x1_copy", sdlCallOnePixel);
    benchmark::RegisterBenchmark("pixman/call_1x1_copy", pixmanCallOnePixel);
    benchmark::RegisterBenchmark("ours/call_1x1_keyed", oursCallOnePixelKeyed);
    benchmark::RegisterBenchmark("sdl/call_1x1_keyed", sdlCallOnePixelKeyed);
    benchmark::RegisterBenchmark("ours/call_1x1_alpha", oursCallOnePixelAlpha);
    benchmark::RegisterBenchmark("sdl/call_1x1_alpha", sdlCallOnePixelAlpha);
    benchmark::RegisterBenchmark("ours/glyphs_keyed", oursGlyphsKeyed);
    benchmark::RegisterBenchmark("pixman/glyphs_keyed", pixmanGlyphsKeyed);
    benchmark::RegisterBenchmark("sdl/glyphs_keyed", sdlGlyphsKeyed);
    // A prefix of its own, as "sdl/glyphs_keyed" is already taken by the blit without encoding;
    // the a8r8g8b8 row below does the same for pixman.
    benchmark::RegisterBenchmark("sdl_rle/glyphs_keyed", sdlGlyphsKeyedRle);
    benchmark::RegisterBenchmark("pixman_argb/glyphs_keyed", pixmanGlyphsKeyedArgb);
    benchmark::RegisterBenchmark("ours/glyphs_tinted_127", oursGlyphsTinted);
    benchmark::RegisterBenchmark("pixman/glyphs_tinted_127", pixmanGlyphsTinted);
    benchmark::RegisterBenchmark("sdl/glyphs_tinted_127", sdlGlyphsTinted);
    benchmark::RegisterBenchmark("ours/glyphs_keyed_alpha_200", oursGlyphsKeyedAlpha);
    benchmark::RegisterBenchmark("pixman/glyphs_keyed_alpha_200", pixmanGlyphsKeyedAlpha);
    benchmark::RegisterBenchmark("sdl/glyphs_keyed_alpha_200", sdlGlyphsKeyedAlpha);
    benchmark::RegisterBenchmark("ours/glyphs_keyed_screen", oursGlyphsKeyedBlend);
    benchmark::RegisterBenchmark("pixman/glyphs_keyed_screen", pixmanGlyphsKeyedBlend);
    benchmark::RegisterBenchmark("ours/glyphs_keyed_tag", oursGlyphsKeyedTag);
    benchmark::RegisterBenchmark("ours/glyphs_keyed_cover", oursGlyphsKeyedCover);
    benchmark::RegisterBenchmark("ours/overlay_fullscreen", oursOverlay);
    benchmark::RegisterBenchmark("pixman/overlay_fullscreen", pixmanOverlay);
    benchmark::RegisterBenchmark("ours/tiles16_fullscreen", oursTiles);
    benchmark::RegisterBenchmark("rows/tiles16_fullscreen", rowsTiles);
    benchmark::RegisterBenchmark("pixman/tiles16_fullscreen", pixmanTiles);
}

// A case run through the plain per-pixel loops (the engine's scalar kernels):
// the peer where no library has our operation.
template <void (*Case)(benchmark::State&)>
void plain(benchmark::State& state)
{
    // The case is a template argument, so plain<Case> is an ordinary function that can be
    // registered like the rest. The old path is saved before the switch, so that the cases after
    // this one get it back.
    const KernelPath before = activeKernels().path;
    useKernelPath(KernelPath::scalar);
    Case(state);
    useKernelPath(before);
    // Set after the case has run, so it would replace a label given by the case itself.
    state.SetLabel("our scalar kernel set (the scalar_* rows set it beside naive per-pixel loops)");
}

// Adds the scalar partners of cases already registered as "ours", under equal case names. It
// stands after the plain template, which it instantiates.
void registerPlain()
{
    benchmark::RegisterBenchmark("plain/snow_screen", plain<oursSnowScreen>);
    benchmark::RegisterBenchmark("plain/snow_masked_white", plain<oursSnowMasked>);
    benchmark::RegisterBenchmark("plain/snow_screen_masked", plain<oursSnowScreenMasked>);
    benchmark::RegisterBenchmark("plain/snow_wash_white", plain<oursSnowWash>);
    benchmark::RegisterBenchmark("plain/glyphs_keyed_screen", plain<oursGlyphsKeyedBlend>);
    benchmark::RegisterBenchmark("plain/overlay_fullscreen", plain<oursOverlay>);
}

// The comma expression runs both registrations while this constant is initialised, before main
// looks for benchmarks. Neither draws or touches scene(), so no surface or blend table is needed
// that early.
const bool registered = (registerAll(), registerPlain(), true);

} // namespace

} // namespace tinselby
