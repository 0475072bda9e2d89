// The batch calls against the one-sprite calls they stand for, sprite after
// sprite in order, under every kernel build: random Surfaces (sizes, clips,
// no storage), a destination that is also a source, sprites off the
// destination, sprites whose rectangle a source does not hold (which the
// batch hands to the one-sprite call between batched ones), overlapping
// sprites (a later one over an earlier one) and batches longer than the
// rows a batch gathers at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/kernels.h>
#include "raster_reference.h"

namespace tinselby {

namespace {

constexpr int MAX_SIZE = 24;

// Every path this CPU runs, each made the active one in turn.
template <class Body>
void underEveryPath(Body body)
{
    const KernelPath before = activeKernels().path;
    for (KernelPath path : KERNEL_PATHS) {
        if (!kernelPathAvailable(path))
            continue;
        useKernelPath(path);
        body(path);
    }
    useKernelPath(before);
}

// 0 to 80 sprites, mostly meeting the destination (so they overlap on a
// small one), now and then anything.
std::vector<SpriteBlit> randomSprites(std::mt19937& rng, const Surface& destination, const Surface& source)
{
    std::vector<SpriteBlit> sprites(rng() % 8 == 0 ? rng() % 3 : rng() % 81);
    for (SpriteBlit& s : sprites) {
        const ref::Request q = ref::randomRequest(rng, MAX_SIZE, destination, source);
        s = {q.x, q.y, q.sx, q.sy, q.w, q.h};
    }
    return sprites;
}

// What the batch stands for: a count of the draws of both one-sprite calls.
struct Outcome {
    int both = 0, one = 0;  // sprites both calls drew / only one of them drew
};

TEST(BlitBatch, GlowThenCoreBatchEqualsTheOneSpriteCallsInOrder)
{
    buildBlendTables();
    Outcome seen;
    int longBatches = 0;
    underEveryPath([&](KernelPath path) {
        std::mt19937 rng(1900 + static_cast<int>(path));
        Surface destination, expected, glow, core, mask;
        for (int round = 0; round < 1500; ++round) {
            ref::randomSurface(destination, rng, MAX_SIZE, COLOUR_KEY);
            ref::randomSurface(glow, rng, MAX_SIZE, COLOUR_KEY);
            if (rng() % 2 == 0) {
                // The card's layout: core and mask sheets of the glow's size.
                ref::copySurface(core, glow);
                core.fill(0xFFFF);
                ref::copySurface(mask, glow);
                ref::fillRandom(mask, rng, COLOUR_KEY);
            } else {
                ref::randomSurface(core, rng, MAX_SIZE, COLOUR_KEY);
                ref::randomSurface(mask, rng, MAX_SIZE, COLOUR_KEY);
            }
            // Now and then the destination is also the glow.
            const bool selfGlow = rng() % 16 == 0;
            ref::copySurface(expected, destination);
            const std::vector<SpriteBlit> sprites = randomSprites(rng, destination, selfGlow ? destination : glow);
            const int mode = rng() % 4 == 0 ? ref::randomMode(rng) : BLEND_SCREEN;
            const int alpha = rng() % 2 ? 255 : ref::randomAlpha(rng);

            int want = 0;
            for (const SpriteBlit& s : sprites) {
                const int r = blitBlendThenMasked(expected, s.x, s.y, selfGlow ? expected : glow, core, s.sx, s.sy,
                                                  s.w, s.h, mask, s.sx, s.sy, mode, alpha);
                want += r;
                seen.both += r == 2;
                seen.one += r == 1;
            }
            longBatches += want >= 2 * 40;
            const int got = blitBlendThenMaskedBatch(destination, selfGlow ? destination : glow, core, mask,
                                                     sprites.data(), static_cast<int>(sprites.size()), mode, alpha);
            ASSERT_EQ(got, want) << kernelPathName(path) << " round " << round;
            ASSERT_TRUE(ref::samePixels(destination, expected)) << kernelPathName(path) << " round " << round;
        }
    });
    // Both kinds of sprite and batches of 40 sprites or more all ran.
    EXPECT_GT(seen.both, 5000);
    EXPECT_GT(seen.one, 200);
    EXPECT_GT(longBatches, 20);
}

TEST(BlitBatch, TintedAndKeyedBatchesEqualTheOneSpriteCallsInOrder)
{
    int drawn = 0, longBatches = 0;
    underEveryPath([&](KernelPath path) {
        std::mt19937 rng(1910 + static_cast<int>(path));
        Surface destination, expected, source;
        for (int round = 0; round < 3000; ++round) {
            ref::randomSurface(destination, rng, MAX_SIZE, COLOUR_KEY);
            ref::randomSurface(source, rng, MAX_SIZE, COLOUR_KEY);
            const bool self = rng() % 16 == 0;  // the destination is the source
            ref::copySurface(expected, destination);
            const std::vector<SpriteBlit> sprites = randomSprites(rng, destination, self ? destination : source);
            const std::uint16_t key = rng() % 4 == 0 ? static_cast<std::uint16_t>(rng()) : COLOUR_KEY;
            const std::uint16_t colour = static_cast<std::uint16_t>(rng());
            const int alpha = ref::randomAlpha(rng);
            const bool keyed = rng() % 3 == 0;

            int want = 0;
            for (const SpriteBlit& s : sprites)
                want += keyed ? blitKeyed(expected, s.x, s.y, self ? expected : source, s.sx, s.sy, s.w, s.h, key)
                              : blitTinted(expected, s.x, s.y, self ? expected : source, s.sx, s.sy, s.w, s.h,
                                           colour, key, alpha);
            drawn += want;
            longBatches += want >= 40;
            const Surface& from = self ? destination : source;
            const int count = static_cast<int>(sprites.size());
            const int got = keyed ? blitKeyedBatch(destination, from, sprites.data(), count, key)
                                  : blitTintedBatch(destination, from, sprites.data(), count, colour, key, alpha);
            ASSERT_EQ(got, want) << kernelPathName(path) << " round " << round << (keyed ? " keyed" : " tinted");
            ASSERT_TRUE(ref::samePixels(destination, expected))
                << kernelPathName(path) << " round " << round << (keyed ? " keyed" : " tinted");
        }
    });
    EXPECT_GT(drawn, 20000);
    EXPECT_GT(longBatches, 50);
}

// Screen-blended flakes with their cores, as one batch onto `destination`
// and as their one-sprite calls onto a copy of it: the same count and the
// same pixels. `drawn`, where given, takes the count.
::testing::AssertionResult flakesDrawAsTheirCalls(Surface& destination, const Surface& glow, const Surface& core,
                                                  const Surface& mask, const std::vector<SpriteBlit>& sprites,
                                                  int alpha, int* drawn = nullptr)
{
    Surface expected;
    ref::copySurface(expected, destination);
    int want = 0;
    for (const SpriteBlit& q : sprites)
        want += blitBlendThenMasked(expected, q.x, q.y, glow, core, q.sx, q.sy, q.w, q.h, mask, q.sx, q.sy,
                                    BLEND_SCREEN, alpha);
    if (drawn != nullptr)
        *drawn = want;
    const int got = blitBlendThenMaskedBatch(destination, glow, core, mask, sprites.data(),
                                             static_cast<int>(sprites.size()), BLEND_SCREEN, alpha);
    if (got != want)
        return ::testing::AssertionFailure() << "the batch counts " << got << ", the calls " << want;
    if (!ref::samePixels(destination, expected))
        return ::testing::AssertionFailure() << "the pixels differ";
    return ::testing::AssertionSuccess();
}

// The snow's own case, longer than the rows the batch gathers at a time:
// 400 sprites of three cells (two 5 x 5, one 9 x 9) over a card-sized
// destination, some of them cut by its edges, at full alpha and below.
TEST(BlitBatch, GlowThenCoreBatchOfFlakesLongerThanAGathering)
{
    buildBlendTables();
    underEveryPath([](KernelPath path) {
        std::mt19937 rng(2026 + static_cast<int>(path));
        Surface destination, glow, core, mask;
        destination.resize(176, 220);
        glow.resize(19, 9);
        mask.resize(19, 9);
        core.resize(19, 9);
        core.fill(0xFFFF);
        const SpriteBlit cells[] = {{0, 0, 0, 0, 5, 5}, {0, 0, 5, 0, 5, 5}, {0, 0, 10, 0, 9, 9}};
        std::vector<SpriteBlit> sprites(400);
        for (int alpha : {255, 200}) {
            ref::fillRandom(destination, rng, COLOUR_KEY);
            ref::fillRandom(glow, rng, COLOUR_KEY);
            for (int i = 0; i < 19 * 9; ++i)  // a weight above 0 at one pixel in three
                mask.pixels[i] = static_cast<std::uint16_t>(i % 3 == 0 ? rng() : rng() & 0xF81F);
            for (std::size_t i = 0; i < sprites.size(); ++i) {
                sprites[i] = cells[i % 3];
                sprites[i].x = static_cast<int>(rng() % 186) - 5;
                sprites[i].y = static_cast<int>(rng() % 234) - 5;
            }
            ASSERT_TRUE(flakesDrawAsTheirCalls(destination, glow, core, mask, sprites, alpha))
                << kernelPathName(path) << " alpha " << alpha;
        }
    });
}

// Cells that share their first pixel and differ only in width or height,
// and sprites that ask for a cell with fields past 16 bits (which the calls
// narrow to the cell's own), in turn among one another, inside the
// destination and cut by its edges: each draws its own cell, as its
// one-sprite call draws it.
TEST(BlitBatch, GlowThenCoreBatchTellsCellsApartByEveryField)
{
    buildBlendTables();
    underEveryPath([](KernelPath path) {
        std::mt19937 rng(2028 + static_cast<int>(path));
        Surface destination, glow, core, mask;
        destination.resize(40, 30);
        for (Surface* s : {&glow, &core, &mask})
            s->resize(19, 11);
        core.fill(0xFFFF);
        ref::fillRandom(glow, rng, COLOUR_KEY);
        ref::fillRandom(mask, rng, COLOUR_KEY);
        // {sx, sy, w, h}: four cells at (2, 1), then three of them again with
        // a field 65,536 larger.
        const int cells[][4] = {{2, 1, 5, 5},         {2, 1, 9, 9},         {2, 1, 5, 9},
                                {2, 1, 9, 5},         {65538, 1, 5, 5},     {2, 65537, 9, 9},
                                {2, 1, 65541, 9}};
        for (int alpha : {255, 200}) {
            std::vector<SpriteBlit> sprites(90);
            for (std::size_t i = 0; i < sprites.size(); ++i) {
                const int* c = cells[i % std::size(cells)];
                sprites[i] = {static_cast<int>(rng() % 48) - 6, static_cast<int>(rng() % 38) - 6, c[0], c[1], c[2], c[3]};
            }
            ref::fillRandom(destination, rng, COLOUR_KEY);
            int drawn = 0;
            ASSERT_TRUE(flakesDrawAsTheirCalls(destination, glow, core, mask, sprites, alpha, &drawn))
                << kernelPathName(path) << " alpha " << alpha;
            EXPECT_GT(drawn, 100);
        }
    });
}

// Flakes cut by every edge and corner of the destination's clip, by every
// amount from one column or row to all but one, drawn as the one-sprite
// calls draw them: each alone in its batch (its cell drawn once), and each
// with two uncut flakes of its cell elsewhere (a cell the batch keeps), on
// fresh pixels each time, so that no pile of flakes hides a wrong one. The
// clip is the whole destination or a rectangle inside it. One cell is held
// by the sheets only in the part the right edge leaves of it, so its cut
// flakes take that part as a cell of its own (drawn twice, to be kept).
TEST(BlitBatch, GlowThenCoreBatchOfFlakesCutByEveryEdgeAndCorner)
{
    buildBlendTables();
    underEveryPath([](KernelPath path) {
        std::mt19937 rng(2027 + static_cast<int>(path));
        Surface destination, expected, glow, core, mask;
        destination.resize(40, 30);
        glow.resize(19, 9);
        mask.resize(19, 9);
        core.resize(19, 9);
        core.fill(0xFFFF);
        ref::fillRandom(glow, rng, COLOUR_KEY);
        for (int i = 0; i < 19 * 9; ++i)  // a weight above 0 at one pixel in two
            mask.pixels[i] = static_cast<std::uint16_t>(i % 2 == 0 ? rng() : rng() & 0xF81F);
        struct Cell {
            int sx, w, h;
        };
        // Two flake cells, and one reaching 4 columns past the sheets' right edge.
        const Cell cells[] = {{5, 5, 5}, {10, 9, 9}, {14, 9, 5}};
        const ClipRect clips[] = {{0, 0, 40, 30}, {3, 2, 37, 27}};
        int drawn = 0;
        for (const ClipRect& clip : clips) {
            destination.clip = clip;
            for (const Cell& c : cells) {
                const bool held = c.sx + c.w <= 19;
                // Every cut at each edge, and the corners, at the clip's edges.
                std::vector<int> xs{clip.left + 4}, ys{clip.top + 4};
                for (int k = 1; k < c.w; ++k)
                    xs.insert(xs.end(), {clip.left - k, clip.right - c.w + k});
                for (int k = 1; k < c.h; ++k)
                    ys.insert(ys.end(), {clip.top - k, clip.bottom - c.h + k});
                for (int x : xs)
                    for (int y : ys) {
                        // The third cell only where the right edge cuts its unheld columns away.
                        if (!held && x + c.w - (c.sx + c.w - 19) < clip.right)
                            continue;
                        const SpriteBlit q{x, y, c.sx, 0, c.w, c.h};
                        const SpriteBlit uncut{clip.left + 12, clip.top + 10, c.sx, 0, c.w, c.h};
                        const SpriteBlit alone[] = {q}, kept[] = {uncut, q, {uncut.x + 10, uncut.y, c.sx, 0, c.w, c.h}},
                                         twice[] = {q, q};
                        struct Batch {
                            const char* name;
                            const SpriteBlit* sprites;
                            int count;
                        };
                        const Batch batches[] = {{"alone", alone, 1}, held ? Batch{"kept", kept, 3} : Batch{"twice", twice, 2}};
                        for (const Batch& b : batches) {
                            const int alpha = rng() % 2 == 0 ? 255 : 200;
                            ref::fillRandom(destination, rng, COLOUR_KEY);
                            ref::copySurface(expected, destination);
                            int want = 0;
                            for (int i = 0; i < b.count; ++i) {
                                const SpriteBlit& s = b.sprites[i];
                                want += blitBlendThenMasked(expected, s.x, s.y, glow, core, s.sx, s.sy, s.w, s.h,
                                                            mask, s.sx, s.sy, BLEND_SCREEN, alpha);
                            }
                            ASSERT_EQ(want, 2 * b.count);
                            ASSERT_EQ(blitBlendThenMaskedBatch(destination, glow, core, mask, b.sprites, b.count,
                                                               BLEND_SCREEN, alpha),
                                      want);
                            ASSERT_TRUE(ref::samePixels(destination, expected))
                                << kernelPathName(path) << " " << b.name << " at " << x << ", " << y << " cell "
                                << c.sx << " clip left " << clip.left << " alpha " << alpha;
                            ++drawn;
                        }
                    }
            }
        }
        EXPECT_GT(drawn, 800);
    });
}

// Three flakes on an 8 x 8 destination: the second overlaps the first, the
// third asks for a rectangle the glow's clip does not hold (only its core is
// drawn, by blitMasked alone), and a fourth lies off the destination. The
// batch must keep the order and hand the third to the one-sprite call.
TEST(BlitBatch, KeepsTheOrderAroundASpriteTheGlowDoesNotHold)
{
    buildBlendTables();
    underEveryPath([](KernelPath path) {
        Surface destination, expected, glow, core, mask;
        for (Surface* s : {&destination, &glow, &core, &mask})
            s->resize(8, 8);
        for (int i = 0; i < 64; ++i) {
            destination.pixels[i] = static_cast<std::uint16_t>(0x1082 * (i % 7));
            glow.pixels[i] = static_cast<std::uint16_t>(0x2945 + 0x0841 * (i % 5));
            mask.pixels[i] = static_cast<std::uint16_t>((i * 9 % 64) << 5);
        }
        core.fill(0xFFFF);
        glow.clip = {0, 0, 4, 8};  // columns 4..7 of the glow are outside its clip
        ref::copySurface(expected, destination);
        const SpriteBlit sprites[] = {{1, 1, 0, 0, 4, 4}, {2, 2, 1, 1, 3, 4}, {3, 0, 3, 2, 3, 3}, {9, 0, 0, 0, 2, 2}};
        int want = 0;
        for (const SpriteBlit& s : sprites)
            want += blitBlendThenMasked(expected, s.x, s.y, glow, core, s.sx, s.sy, s.w, s.h, mask, s.sx, s.sy,
                                        BLEND_SCREEN, 255);
        EXPECT_EQ(want, 2 + 2 + 1 + 0);
        EXPECT_EQ(blitBlendThenMaskedBatch(destination, glow, core, mask, sprites, 4, BLEND_SCREEN, 255), want)
            << kernelPathName(path);
        EXPECT_TRUE(ref::samePixels(destination, expected)) << kernelPathName(path);
        // No sprites, or a negative count, draw nothing.
        EXPECT_EQ(blitBlendThenMaskedBatch(destination, glow, core, mask, sprites, 0, BLEND_SCREEN, 255), 0);
        EXPECT_EQ(blitTintedBatch(destination, glow, sprites, -3, 0xFFFF, COLOUR_KEY, 127), 0);
        EXPECT_TRUE(ref::samePixels(destination, expected)) << kernelPathName(path);
    });
}

} // namespace

} // namespace tinselby
