// The run-mask blitters on 100 sprites of 32 x 32 (a disc, 79 % opaque),
// beside a plain per-pixel loop that tests every pixel of the sprite against
// the key (the work a run mask saves), which is their goal's peer: no
// library reads our run masks. SDL's colour-keyed blit is shown beside them:
// it recodes the sprite into runs of its own on first use (RLE acceleration),
// a neighbouring operation rather than the same one.
#include <benchmark/benchmark.h>
#include <SDL.h>

#include <cstdint>
#include <random>
#include <vector>

#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/kernels.h>
#include <tinselby/gfx/runmask.h>

namespace tinselby {

namespace {

// Times three drawing operations, an opaque copy, an alpha blend and a shadow, each as a run-mask
// blitter and as the scalar keyed blitters, with SDL rows for the copy and the blend. All cases
// draw from one lazily built fixture, so they share the disc, its mask, the 100 positions and the
// destination screen. Each benchmark fetches that fixture before its timed loop, draws every
// sprite once per iteration and then calls a barrier that keeps the writes alive. A reported time
// is therefore for 100 sprites, not one.
constexpr int SCREEN_W = 176;
constexpr int SCREEN_H = 220;
constexpr int SIDE = 32;
constexpr int SPRITES = 100;
constexpr int ALPHA = 160;

struct Sprites {
    Surface back, sheet, black, white, plane;
    RunMask mask;
    int x[SPRITES], y[SPRITES];
    // These wrap the pixel memory of back and sheet without copying it, so neither surface may be
    // resized or destroyed while they are in use.
    SDL_Surface *sBack, *sSheet;

    Sprites()
    {
        // The fixed seed gives every run the same picture and positions. All draws come from this
        // one sequence, so an extra or missing draw earlier on also moves the sprites.
        std::mt19937 rng(32);
        back.resize(SCREEN_W, SCREEN_H);
        plane.resize(SCREEN_W, SCREEN_H);
        for (int i = 0; i < SCREEN_W * SCREEN_H; ++i)
            back.pixels[i] = static_cast<std::uint16_t>(rng());
        sheet.resize(SIDE, SIDE);
        black.resize(SIDE, SIDE);
        white.resize(SIDE, SIDE);
        // A disc of colour on the key, and its mask: per row one transparent
        // run, one opaque run and the end record.
        std::vector<std::uint8_t> table, data;
        // Appends the low 24 bits, most significant byte first: 288 becomes 0, 1, 32.
        auto put24 = [](std::vector<std::uint8_t>& v, std::uint32_t n) {
            v.push_back(static_cast<std::uint8_t>(n >> 16));
            v.push_back(static_cast<std::uint8_t>(n >> 8));
            v.push_back(static_cast<std::uint8_t>(n));
        };
        for (int r = 0; r < SIDE; ++r) {
            // Starting values for an empty row: last stays below first, and the row gets only its
            // end record.
            int first = SIDE, last = -1;
            for (int c = 0; c < SIDE; ++c) {
                // Distances from the disc's centre are doubled so that pixel centres stay
                // integers; the radius of 16 becomes 32 to match. In row 0, dy is -31, which
                // leaves dx * dx <= 63, so columns 12 to 19 are inside.
                const int dx = 2 * c + 1 - SIDE, dy = 2 * r + 1 - SIDE;
                const bool inside = dx * dx + dy * dy <= SIDE * SIDE;
                // Only pixels inside the disc draw a random number. Setting bit 5, the lowest
                // green bit, keeps a colour from matching any key that has this bit clear.
                sheet.pixels[r * SIDE + c] = inside ? static_cast<std::uint16_t>(rng() | 0x0020) : COLOUR_KEY;
                black.pixels[r * SIDE + c] = inside ? 0x0000 : COLOUR_KEY;
                white.pixels[r * SIDE + c] = inside ? 0xFFFF : COLOUR_KEY;
                if (inside) {
                    first = first < c ? first : c;
                    last = c;
                }
            }
            if (last >= first) {
                // Records: type, then the length as 16-bit big-endian.
                data.insert(data.end(), {0, 0, static_cast<std::uint8_t>(first)});
                data.insert(data.end(), {1, 0, static_cast<std::uint8_t>(last - first + 1)});
            }
            data.insert(data.end(), {2, 0, 0});
            // Taken after the row's records, so the entry is where the row ends, counted from the
            // start of the data and not of the table: 9 for row 0, 18 for row 1.
            put24(table, static_cast<std::uint32_t>(data.size()));
        }
        std::vector<std::uint8_t> bytes = table;
        // The finished block is 32 row ends, the total size once more (288), then the records: 99
        // bytes of table before the data.
        put24(bytes, static_cast<std::uint32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        loadRunMaskBytes(mask, bytes, sheet);
        for (int i = 0; i < SPRITES; ++i) {
            // x runs from -16 to 191 and y from -16 to 235, so some sprites hang over an edge or
            // miss the screen entirely, and clipping is part of what is timed.
            x[i] = static_cast<int>(rng() % (SCREEN_W + SIDE)) - SIDE / 2;
            y[i] = static_cast<int>(rng() % (SCREEN_H + SIDE)) - SIDE / 2;
        }
        // The pitch is in bytes, hence two per 565 pixel.
        sBack = SDL_CreateRGBSurfaceWithFormatFrom(back.pixels, SCREEN_W, SCREEN_H, 16, SCREEN_W * 2,
                                                   SDL_PIXELFORMAT_RGB565);
        sSheet = SDL_CreateRGBSurfaceWithFormatFrom(sheet.pixels, SIDE, SIDE, 16, SIDE * 2, SDL_PIXELFORMAT_RGB565);
        SDL_SetColorKey(sSheet, SDL_TRUE, COLOUR_KEY);
        SDL_SetSurfaceRLE(sSheet, 1);
    }
};

Sprites& sprites()
{
    // Built on the first call and kept for the whole run; later benchmarks draw over whatever the
    // earlier ones left in back.
    static Sprites s;
    return s;
}

void done(Sprites& s)
{
    // Makes the compiler assume the pixels are read, so the drawing can't be dropped as unused.
    // The SDL cases are covered too, since sBack writes into the same memory.
    benchmark::DoNotOptimize(s.back.pixels);
    benchmark::ClobberMemory();
}

// The plain per-pixel loops of the engine (its scalar kernels) for one case.
struct PlainLoops {
    // Initialised before the constructor body runs, so it holds the path that was active before
    // the switch to scalar. The destructor puts it back, and later cases get their usual kernels.
    KernelPath before = activeKernels().path;
    PlainLoops() { useKernelPath(KernelPath::scalar); }
    ~PlainLoops() { useKernelPath(before); }
};

void oursCopy(benchmark::State& state)
{
    Sprites& s = sprites();
    for (auto _ : state) {
        for (int i = 0; i < SPRITES; ++i)
            blitRunMask(s.back, s.x[i], s.y[i], s.sheet, 0, 0, SIDE, SIDE, s.mask);
        done(s);
    }
}

void plainCopy(benchmark::State& state)
{
    Sprites& s = sprites();
    PlainLoops plain;
    for (auto _ : state) {
        for (int i = 0; i < SPRITES; ++i)
            blitKeyed(s.back, s.x[i], s.y[i], s.sheet, 0, 0, SIDE, SIDE, COLOUR_KEY);
        done(s);
    }
    state.SetLabel("blitKeyed: every pixel tested against the key");
}

void sdlCopy(benchmark::State& state)
{
    Sprites& s = sprites();
    // The SDL surface is shared with the alpha case, so both modes are set here rather than
    // assumed. The colour key still applies without blending.
    SDL_SetSurfaceBlendMode(s.sSheet, SDL_BLENDMODE_NONE);
    SDL_SetSurfaceAlphaMod(s.sSheet, 255);
    for (auto _ : state) {
        for (int i = 0; i < SPRITES; ++i) {
            // SDL ignores the width and height here but writes the clipped rectangle back, so it
            // is built afresh for each blit.
            SDL_Rect to{s.x[i], s.y[i], 0, 0};
            SDL_BlitSurface(s.sSheet, nullptr, s.sBack, &to);
        }
        done(s);
    }
    state.SetLabel("SDL: colour key, RLE-accelerated (its own run format)");
    state.counters["shown_only"] = 1;
}

void oursAlpha(benchmark::State& state)
{
    Sprites& s = sprites();
    for (auto _ : state) {
        for (int i = 0; i < SPRITES; ++i)
            blitRunMaskAlpha(s.back, s.x[i], s.y[i], s.sheet, 0, 0, SIDE, SIDE, s.mask, 0, ALPHA);
        done(s);
    }
}

void plainAlpha(benchmark::State& state)
{
    Sprites& s = sprites();
    PlainLoops plain;
    for (auto _ : state) {
        for (int i = 0; i < SPRITES; ++i)
            blitKeyedAlpha(s.back, s.x[i], s.y[i], s.sheet, 0, 0, SIDE, SIDE, COLOUR_KEY, ALPHA);
        done(s);
    }
    state.SetLabel("blitKeyedAlpha (upright, not flipped): every pixel tested against the key");
}

void sdlAlpha(benchmark::State& state)
{
    Sprites& s = sprites();
    SDL_SetSurfaceBlendMode(s.sSheet, SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceAlphaMod(s.sSheet, ALPHA);
    for (auto _ : state) {
        for (int i = 0; i < SPRITES; ++i) {
            SDL_Rect to{s.x[i], s.y[i], 0, 0};
            SDL_BlitSurface(s.sSheet, nullptr, s.sBack, &to);
        }
        done(s);
    }
    // Returns the shared surface to its opaque state once timing is over.
    SDL_SetSurfaceAlphaMod(s.sSheet, 255);
    SDL_SetSurfaceBlendMode(s.sSheet, SDL_BLENDMODE_NONE);
    state.SetLabel("SDL: colour key and alpha, RLE-accelerated (its own run format), 5-bit alpha on 565");
    state.counters["shown_only"] = 1;
}

void oursShade(benchmark::State& state)
{
    Sprites& s = sprites();
    for (auto _ : state) {
        for (int i = 0; i < SPRITES; ++i)
            shadeRunMask(s.back, s.x[i], s.y[i], 0, 0, SIDE, SIDE, s.mask, 0, s.plane, 0, ALPHA);
        done(s);
    }
}

// The shadow as a per-pixel loop: black through the sprite's key, with the
// tag plane written beside it.
void plainShade(benchmark::State& state)
{
    Sprites& s = sprites();
    PlainLoops plain;
    for (auto _ : state) {
        for (int i = 0; i < SPRITES; ++i) {
            blitKeyedAlpha(s.back, s.x[i], s.y[i], s.black, 0, 0, SIDE, SIDE, COLOUR_KEY, ALPHA);
            // White has the same disc as black, so the plane gets 0xFFFF at the positions the
            // first blit darkened.
            blitKeyed(s.plane, s.x[i], s.y[i], s.white, 0, 0, SIDE, SIDE, COLOUR_KEY);
        }
        done(s);
    }
    state.SetLabel("blitKeyedAlpha of black, then blitKeyed of white into the plane: every pixel tested twice");
}

} // namespace

// The part after the slash is the same for rows that belong together. The 100 in it is SPRITES
// written out by hand and has to change with it.
BENCHMARK(oursCopy)->Name("ours/runmask_copy_100");
BENCHMARK(plainCopy)->Name("plain/runmask_copy_100");
BENCHMARK(sdlCopy)->Name("sdl/runmask_copy_100");
BENCHMARK(oursAlpha)->Name("ours/runmask_alpha_100");
BENCHMARK(plainAlpha)->Name("plain/runmask_alpha_100");
BENCHMARK(sdlAlpha)->Name("sdl/runmask_alpha_100");
BENCHMARK(oursShade)->Name("ours/runmask_shade_100");
BENCHMARK(plainShade)->Name("plain/runmask_shade_100");

} // namespace tinselby
