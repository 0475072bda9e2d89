// The pixel kernels, each build (scalar, SSE2, AVX2, NEON, wasm; those this
// machine cannot run are skipped) against the reference
// arithmetic: every channel pair at every weight for the mixes and blends
// (the destination runs over all 65,536 pixels while the other pixel's
// channels are chosen so that each channel meets every value of its partner),
// every alpha with every mask weight, the table formulas in 16-bit arithmetic
// over all 65,536 entries, rows of every length from 1 to 40 with nothing
// written outside them, the snowflake's one-pass glow and core against the two
// blits, and the choice of the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/gfx/kernels.h>
#include "raster_reference.h"

namespace tinselby {

void PrintTo(KernelPath path, std::ostream* out) { *out << kernelPathName(path); }

namespace {

using P = std::uint16_t;

// A pixel whose channels pair with every value of p's channels as p runs
// over all 65,536 values: its red is p's blue, its green p's red and blue's
// lowest bit, its blue p's green over 2. For a fixed channel value of p the
// partner's channel still takes all its values through the bits of p's other
// channels.
P partnerOf(P p)
{
    const int r = ref::redOf(p), g = ref::greenOf(p), b = ref::blueOf(p);
    return ref::pack(b, (r << 1) | (b & 1), g >> 1);
}

// 64 colours whose red, green and blue each take every value of their range.
P colourNumber(int j) { return ref::pack(j & 31, j & 63, (j * 7) & 31); }

// A kernel over one row-major block of pixels: d is w x h with pitch w.
struct Block {
    int w, h;
    std::vector<P> d, s, t, m;
    explicit Block(int width = 256, int height = 256)
        : w(width), h(height), d(std::size_t(width) * height), s(d.size()), t(d.size()), m(d.size())
    {
    }
    PixelRows rows()
    {
        PixelRows r;
        r.d = d.data();
        r.s = s.data();
        r.t = t.data();
        r.m = m.data();
        r.dPitch = r.sPitch = r.tPitch = r.mPitch = w;
        r.w = w;
        r.h = h;
        return r;
    }
};

// Every pixel as the destination, its partner as the source.
Block wholeDomain()
{
    Block b;
    for (int i = 0; i < 65536; ++i) {
        b.d[i] = static_cast<P>(i);
        b.s[i] = partnerOf(static_cast<P>(i));
    }
    return b;
}

class Kernels : public ::testing::TestWithParam<KernelPath> {
protected:
    static void SetUpTestSuite() { buildBlendTables(); }
    void SetUp() override
    {
        if (!kernelPathAvailable(GetParam()))
            GTEST_SKIP() << kernelPathName(GetParam()) << " is not available on this CPU";
    }
    const KernelSet& set() const { return kernelSetFor(GetParam()); }
};

// Runs `kernel` on a copy of the block and compares every pixel with
// rule(d, s, t, m).
template <class Rule>
::testing::AssertionResult matches(PixelKernel kernel, const Block& block, const PixelParams& params, Rule rule)
{
    Block run = block;
    kernel(run.rows(), params);
    for (std::size_t i = 0; i < block.d.size(); ++i) {
        const P want = rule(block.d[i], block.s[i], block.t[i], block.m[i]);
        if (run.d[i] != want)
            return ::testing::AssertionFailure() << "pixel " << i << ": d " << block.d[i] << " s " << block.s[i]
                                                 << " t " << block.t[i] << " m " << block.m[i] << " gives "
                                                 << run.d[i] << ", want " << want;
    }
    return ::testing::AssertionSuccess();
}

TEST_P(Kernels, MixesEveryChannelPairAtEveryWeight)
{
    const Block block = wholeDomain();
    for (int w = 0; w < 64; ++w) {
        const PixelParams p{.key = 0, .colour = 0, .weight = w};
        EXPECT_TRUE(matches(set().mix, block, p, [w](P d, P s, P, P) { return ref::mix(d, s, w); })) << "weight " << w;
    }
}

TEST_P(Kernels, AveragesEveryChannelPair)
{
    const Block block = wholeDomain();
    EXPECT_TRUE(matches(set().average, block, {}, [](P d, P s, P, P) { return ref::average(d, s); }));
}

// Keyed kernels: the key is a pixel that occurs among the sources (and
// COLOUR_KEY), so both sides of the test are met over the domain.
TEST_P(Kernels, KeyedRulesEveryChannelPair)
{
    const Block block = wholeDomain();
    for (P key : {COLOUR_KEY, P{0x0000}, P{0xFFFF}, partnerOf(0x1234)}) {
        for (int w : {0, 1, 31, 32, 62, 63}) {
            const PixelParams p{.key = key, .colour = colourNumber(w), .weight = w};
            const P c = p.colour;
            EXPECT_TRUE(matches(set().keyedStore, block, p, [key](P d, P s, P, P) { return s == key ? d : s; }));
            EXPECT_TRUE(matches(set().keyedMix, block, p,
                                [key, w](P d, P s, P, P) { return s == key ? d : ref::mix(d, s, w); }))
                << "weight " << w;
            EXPECT_TRUE(matches(set().keyedAverage, block, p,
                                [key](P d, P s, P, P) { return s == key ? d : ref::average(s, d); }));
            EXPECT_TRUE(matches(set().tintSolid, block, p, [key, c](P d, P s, P, P) { return s == key ? d : c; }));
        }
    }
}

// The tint moves the source toward a constant colour: the source runs over
// every pixel and the colour over 64 values that give each channel every value.
TEST_P(Kernels, TintsEveryChannelPair)
{
    const Block block = wholeDomain();
    const P key = COLOUR_KEY;
    for (int j = 0; j < 64; ++j) {
        const P c = colourNumber(j);
        EXPECT_TRUE(matches(set().tintHalf, block, {.key = key, .colour = c},
                            [c](P d, P s, P, P) { return s == key ? d : ref::average(s, c); }))
            << "colour " << c;
        for (int w : {1, 17, 32, 63}) {
            EXPECT_TRUE(matches(set().tintMix, block, {.key = key, .colour = c, .weight = w},
                                [c, w](P d, P s, P, P) { return s == key ? d : ref::mix(s, c, w); }))
                << "colour " << c << " weight " << w;
        }
    }
    for (int w = 0; w < 64; ++w) {
        const P c = colourNumber(w * 5);
        EXPECT_TRUE(matches(set().tintMix, block, {.key = key, .colour = c, .weight = w},
                            [c, w](P d, P s, P, P) { return s == key ? d : ref::mix(s, c, w); }))
            << "weight " << w;
    }
}

// A constant colour mixed into every destination pixel: the colours give
// each channel every value, the destination runs over every pixel.
TEST_P(Kernels, MixesTowardAColourEveryChannelPairAtEveryWeight)
{
    const Block block = wholeDomain();
    for (int j = 0; j < 64; ++j) {
        const P c = colourNumber(j);
        for (int w : {j, 63 - j, 32}) {
            EXPECT_TRUE(matches(set().mixToColour, block, {.colour = c, .weight = w},
                                [c, w](P d, P, P, P) { return ref::mix(d, c, w); }))
                << "colour " << c << " weight " << w;
        }
    }
}

// Toward black the vector sets scale each channel instead of mixing: every
// destination pixel at every weight, the whole block at once and as a batch
// of one-row runs of every width from 1 to 40 (the batch's own short and long
// rows).
TEST_P(Kernels, MixesTowardBlackEveryPixelAtEveryWeight)
{
    const Block block = wholeDomain();
    for (int w = 0; w < 64; ++w) {
        EXPECT_TRUE(matches(set().mixToColour, block, {.colour = 0x0000, .weight = w},
                            [w](P d, P, P, P) { return ref::mix(d, 0x0000, w); }))
            << "weight " << w;
        Block run = block;
        std::vector<PixelRows> runs;
        for (int y = 0; y < run.h; ++y)
            for (int x = 0, n = 1 + y % 40; x < run.w; x += n, n = n % 40 + 1) {
                PixelRows r;
                r.d = run.d.data() + y * run.w + x;
                r.dPitch = run.w;
                r.w = std::min(n, run.w - x);
                r.h = 1;
                runs.push_back(r);
            }
        set().mixToColourBatch(runs.data(), static_cast<int>(runs.size()), {.colour = 0x0000, .weight = w});
        int wrong = 0;
        for (std::size_t i = 0; i < block.d.size(); ++i)
            wrong += run.d[i] != ref::mix(block.d[i], 0x0000, w);
        EXPECT_EQ(wrong, 0) << "batch, weight " << w;
    }
}

// Mask pixels with every green weight, red and blue bits set at random
// (they must not count), under every alpha from 4 to 255.
TEST_P(Kernels, MaskWeightsAtEveryAlpha)
{
    std::mt19937 rng(5);
    Block block(64, 64);
    for (std::size_t i = 0; i < block.d.size(); ++i) {
        block.d[i] = static_cast<P>(rng());
        block.s[i] = static_cast<P>(rng());
        block.m[i] = static_cast<P>(((i % 64) << 5) | (rng() & 0xF81F));
    }
    for (int a = 4; a < 256; ++a) {
        EXPECT_TRUE(matches(set().maskedMix, block, {.alpha = a}, [a](P d, P s, P, P m) {
            const int weight = a == 255 ? ref::maskWeight(m) : ref::maskWeight(m) * a / 256;
            return ref::mix(d, s, weight);
        })) << "alpha " << a;
    }
    // And every channel pair at full alpha with every weight.
    Block domain = wholeDomain();
    for (std::size_t i = 0; i < domain.m.size(); ++i)
        domain.m[i] = static_cast<P>(((i * 37) % 64) << 5);
    EXPECT_TRUE(matches(set().maskedMix, domain, {.alpha = 255},
                        [](P d, P s, P, P m) { return ref::mix(d, s, ref::maskWeight(m)); }));
}

TEST_P(Kernels, BlendsEveryChannelPair)
{
    Block block = wholeDomain();
    for (std::size_t i = 0; i < block.m.size(); ++i)
        block.m[i] = static_cast<P>(((i * 29) % 64) << 5 | (i & 0xF81F));
    struct Mode {
        int mode;
        PixelKernel plain, masked, keyed;
    };
    const Mode modes[] = {{1, set().screen, set().screenMasked, set().screenKeyed},
                          {2, set().overlay, set().overlayMasked, set().overlayKeyed}};
    for (const Mode& md : modes) {
        const int mode = md.mode;
        EXPECT_TRUE(matches(md.plain, block, {},
                            [mode](P d, P s, P, P) { return ref::mix(d, ref::blendColour(mode, s, d), 63); }))
            << "mode " << mode;
        EXPECT_TRUE(matches(md.masked, block, {}, [mode](P d, P s, P, P m) {
            return ref::mix(d, ref::blendColour(mode, s, d), ref::maskWeight(m));
        })) << "mode " << mode;
        for (P key : {COLOUR_KEY, partnerOf(0xBEEF)}) {
            EXPECT_TRUE(matches(md.keyed, block, {.key = key}, [mode, key](P d, P s, P, P) {
                return s == key ? d : ref::mix(d, ref::blendColour(mode, s, d), 63);
            })) << "mode " << mode;
        }
    }
}

// The wash's colour takes the source's place; its mask is the source row.
TEST_P(Kernels, WashesEveryChannelPair)
{
    Block block = wholeDomain();
    for (std::size_t i = 0; i < block.s.size(); ++i)
        block.s[i] = static_cast<P>((((i >> 8) ^ i) % 64) << 5 | (i & 0xF81F));
    for (int j = 0; j < 64; ++j) {
        const P c = colourNumber(j);
        EXPECT_TRUE(matches(set().screenWash, block, {.colour = c}, [c](P d, P m, P, P) {
            return ref::mix(d, ref::blendColour(1, c, d), ref::maskWeight(m));
        })) << "colour " << c;
        EXPECT_TRUE(matches(set().overlayWash, block, {.colour = c}, [c](P d, P m, P, P) {
            return ref::mix(d, ref::blendColour(2, c, d), ref::maskWeight(m));
        })) << "colour " << c;
    }
}

TEST_P(Kernels, GlowThenCoreEveryChannelPair)
{
    std::mt19937 rng(9);
    Block block = wholeDomain();
    for (std::size_t i = 0; i < block.t.size(); ++i) {
        block.t[i] = i % 3 == 0 ? P{0xFFFF} : static_cast<P>(rng());
        block.m[i] = static_cast<P>(((i * 11) % 64) << 5 | (rng() & 0xF81F));
    }
    for (int a : {4, 127, 128, 254, 255}) {
        EXPECT_TRUE(matches(set().screenThenMasked, block, {.alpha = a}, [a](P d, P s, P t, P m) {
            const P glowed = ref::mix(d, ref::blendColour(1, s, d), 63);
            const int weight = a == 255 ? ref::maskWeight(m) : ref::maskWeight(m) * a / 256;
            return ref::mix(glowed, t, weight);
        })) << "alpha " << a;
    }
}

// The window (left, top, w, h) of a glow-and-core sprite of the cell `r`
// (its sheets and their pitches) drawn at (x, y) into `dest`, dPitch pixels
// a row, by the plain one-sprite rule.
void glowThenCoreByRule(std::vector<P>& dest, int dPitch, int x, int y, const PixelRows& r, int left, int top, int w,
                        int h, int alpha)
{
    for (int row = top; row < top + h; ++row)
        for (int col = left; col < left + w; ++col) {
            P& d = dest[std::size_t(y + row) * dPitch + x + col];
            const P s = r.s[row * r.sPitch + col], t = r.t[row * r.tPitch + col], m = r.m[row * r.mPitch + col];
            const int weight = alpha == 255 ? ref::maskWeight(m) : ref::maskWeight(m) * alpha / 256;
            d = ref::mix(ref::mix(d, ref::blendColour(1, s, d), 63), t, weight);
        }
}

// The batch by cell (screenThenMaskedCells) draws its sprites as the
// one-sprite rule would, one after the other, however the sprites share
// cells of their sheets: a few cells of every width from 1 to 17 and heights
// up to 33 (both sides of how many vectors a cell may keep), more distinct
// cells in one batch than it keeps, cells listed twice or never used,
// sprites piled on one another, sprites that draw only a window of their
// cell (as a sprite the destination's edges cut does: any rows and columns
// of it, down to one pixel), cells whose edges leave the destination as it
// is (or only seem to), and alphas below 255.
TEST_P(Kernels, GlowThenCoreBatchOfSharedCellsDrawsEachSpriteInTurn)
{
    std::mt19937 rng(1919);
    struct Cell {
        int w, h;
    };
    const Cell cells[] = {{1, 1},  {3, 2},   {4, 1},  {4, 6},   {5, 5},   {7, 3},  {8, 1},  {8, 16}, {9, 9},
                          {10, 3}, {11, 4}, {12, 7}, {9, 13}, {15, 4}, {16, 16}, {16, 17}, {17, 4}, {5, 33}, {6, 32}};
    constexpr int SHEET = 40, DEST_W = 48, DEST_H = 56;
    // The sheets with pitches of their own; the core is white in one round of two.
    std::vector<P> glow(std::size_t(SHEET + 1) * SHEET), core(std::size_t(SHEET + 3) * SHEET),
        mask(std::size_t(SHEET) * SHEET), dest(std::size_t(DEST_W) * DEST_H);
    const int glowPitch = SHEET + 1, corePitch = SHEET + 3, maskPitch = SHEET;
    for (int round = 0; round < 300; ++round) {
        for (P& v : glow)
            v = static_cast<P>(rng());
        for (P& v : core)
            v = round % 2 == 0 ? P{0xFFFF} : static_cast<P>(rng());
        for (P& v : mask)  // weights 0 over about half the mask, as a flake's is
            v = rng() % 2 == 0 ? static_cast<P>(rng() & 0xF81F) : static_cast<P>(rng());
        for (P& v : dest)
            v = static_cast<P>(rng());
        const int alpha = round % 3 == 0 ? 255 : round % 3 == 1 ? 200 : 4;
        // Up to six cells, each at its own place in the sheets.
        // Up to six cells, each at its own place in the sheets; now and then
        // one starts where the one before it does, as tall or shorter, its
        // mask where that one's is or elsewhere.
        struct Placed {
            Cell c;
            int sx, sy, mx, my;
        };
        Placed placed[6];
        const int distinct = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < distinct; ++k) {
            if (k > 0 && rng() % 4 == 0) {
                Placed q = placed[k - 1];
                if (rng() % 2 == 0)
                    q.c.h = 1 + static_cast<int>(rng() % q.c.h);
                else
                    q.mx = static_cast<int>(rng() % (SHEET - q.c.w + 1)), q.my = static_cast<int>(rng() % (SHEET - q.c.h + 1));
                placed[k] = q;
                continue;
            }
            const Cell c = cells[rng() % std::size(cells)];
            const int sx = static_cast<int>(rng() % (SHEET - c.w + 1)), sy = static_cast<int>(rng() % (SHEET - c.h + 1));
            placed[k] = {c, sx, sy, sx, sy};
        }
        // In one round of four the cells' edges are black in the glow, as a
        // flake's are: a band of rows and columns of its own at each edge
        // and a few pixels inside, with no mask weight there either (pixels
        // a sprite leaves as they are) except in one cell in four, whose
        // edges still take the core.
        if (round % 4 == 3)
            for (int k = 0; k < distinct; ++k) {
                const Placed& q = placed[k];
                const int top = static_cast<int>(rng() % 3), bottom = static_cast<int>(rng() % 3),
                          left = static_cast<int>(rng() % 3), right = static_cast<int>(rng() % 3);
                const bool weighted = rng() % 4 == 0;
                for (int row = 0; row < q.c.h; ++row)
                    for (int col = 0; col < q.c.w; ++col) {
                        if (!(rng() % 8 == 0 || row < top || row >= q.c.h - bottom || col < left ||
                              col >= q.c.w - right))
                            continue;
                        glow[std::size_t(q.sy + row) * glowPitch + q.sx + col] = 0;
                        if (!weighted)
                            mask[std::size_t(q.my + row) * maskPitch + q.mx + col] &= 0xF81F;
                    }
            }
        std::vector<PixelRows> rows(1 + rng() % 150);
        std::vector<CellSprite> byCell(rows.size());
        std::vector<P> want = dest;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            PixelRows& r = rows[i];
            const int cell = static_cast<int>(rng() % distinct);
            const Placed& q = placed[cell];
            const int x = static_cast<int>(rng() % (DEST_W - q.c.w + 1)),
                      y = static_cast<int>(rng() % (DEST_H - q.c.h + 1));
            r.d = dest.data() + y * DEST_W + x;
            r.s = glow.data() + q.sy * glowPitch + q.sx;
            r.t = core.data() + q.sy * corePitch + q.sx;
            r.m = mask.data() + q.my * maskPitch + q.mx;
            r.dPitch = DEST_W;
            r.sPitch = glowPitch;
            r.tPitch = corePitch;
            r.mPitch = maskPitch;
            r.w = q.c.w;
            r.h = q.c.h;
            byCell[i] = {r.d, cell};
            // One sprite in three draws a window of its cell, at the window's
            // place in the whole sprite.
            int left = 0, top = 0, w = r.w, h = r.h;
            if (rng() % 3 == 0) {
                left = static_cast<int>(rng() % r.w);
                top = static_cast<int>(rng() % r.h);
                w = 1 + static_cast<int>(rng() % (r.w - left));
                h = 1 + static_cast<int>(rng() % (r.h - top));
                byCell[i] = {r.d + top * DEST_W + left, cell, static_cast<std::uint16_t>(left),
                             static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(w),
                             static_cast<std::uint16_t>(h)};
            }
            // The sprite by the plain rule, onto what the sprites before it left.
            glowThenCoreByRule(want, DEST_W, x, y, r, left, top, w, h, alpha);
        }
        // The cells as the sprites' rows give them (d left out), then the
        // sprites by cell index.
        PixelRows cellRows[CELL_BATCH_CELLS];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            cellRows[byCell[i].cell] = rows[i];
            cellRows[byCell[i].cell].d = nullptr;
        }
        set().screenThenMaskedCells(cellRows, distinct, byCell.data(), static_cast<int>(byCell.size()),
                                    {.alpha = alpha});
        ASSERT_EQ(dest, want) << "round " << round << ", " << rows.size() << " sprites over " << distinct
                              << " cells, alpha " << alpha;
    }
}

// Cells whose rows change over stretches of their own, which the batch by
// cell may draw as runs of 4 pixels placed row by row: a flake's corners
// that stay, a diagonal band, rows that change nothing, a pixel only the
// core changes, an odd count of rows of each kind, a row whose changing
// pixels spread wider than two runs. '#' a pixel that changes (a glow above
// 0), 'c' one only the core changes (glow 0, a weight above 0), '.' one
// that stays (glow 0, weight 0). Each sprite, whole or a window of it (as a
// sprite the destination's edges cut draws), as the one-sprite rule draws
// it, onto what the sprites before it left.
TEST_P(Kernels, GlowThenCoreBatchOfCellsChangingInStretchesOfTheirRows)
{
    const std::vector<std::vector<const char*>> cells = {
        {".###.", "#####", "#####", "#####", ".###."},
        {".........", "..#####..", ".#######.", ".#######.", ".#######.", ".#######.", ".#######.", "..#####..",
         "........."},
        {"#####.......", ".#####......", "..#####.....", "...#####....", "....#####...", ".....#####.."},
        {"..#....", "...##..", ".......", "#......", "......#"},
        {"c.......", "..####..", "########"},
        {"#........#", "....##....", ".c........"},
        {"###.", "####", "####", "####"},
        {"..##............", "........#######.", "#...............", "...........#...."},
        {".##.", "####", ".##.", "....", ".##.", "####", ".##.", "....", ".##.", "####", ".##."},
        {"...", ".#.", "..."},
    };
    constexpr int SHEET = 48, DEST_W = 48, DEST_H = 56;
    const int glowPitch = SHEET + 1, corePitch = SHEET + 3, maskPitch = SHEET;
    std::vector<P> glow(std::size_t(glowPitch) * SHEET), core(std::size_t(corePitch) * SHEET),
        mask(std::size_t(maskPitch) * SHEET), dest(std::size_t(DEST_W) * DEST_H);
    std::mt19937 rng(2612);
    for (int round = 0; round < 120; ++round) {
        for (P& v : core)
            v = round % 2 == 0 ? P{0xFFFF} : static_cast<P>(rng());
        for (P& v : dest)
            v = static_cast<P>(rng());
        const int alpha = round % 3 == 0 ? 255 : round % 3 == 1 ? 200 : 4;
        // Up to four of the cells, one under another in the sheets.
        struct Placed {
            int w, h, sy;
        };
        std::vector<Placed> placed;
        int sy = 0;
        const int distinct = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < distinct; ++k) {
            const std::vector<const char*>& c = cells[rng() % cells.size()];
            const int w = static_cast<int>(std::strlen(c[0])), h = static_cast<int>(c.size());
            if (sy + h > SHEET)
                break;
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col) {
                    const char kind = c[static_cast<std::size_t>(row)][col];
                    const P weight = static_cast<P>((kind == '.' ? 0 : kind == 'c' ? 1 + rng() % 63 : rng() % 64) << 5);
                    glow[std::size_t(sy + row) * glowPitch + col] = kind == '#' ? static_cast<P>(1 + rng() % 0xFFFF) : 0;
                    mask[std::size_t(sy + row) * maskPitch + col] = static_cast<P>(weight | (rng() & 0xF81F));
                }
            placed.push_back({w, h, sy});
            sy += h;
        }
        std::vector<CellSprite> byCell(1 + rng() % 100);
        PixelRows cellRows[CELL_BATCH_CELLS];
        for (std::size_t k = 0; k < placed.size(); ++k) {
            PixelRows& r = cellRows[k];
            r.s = glow.data() + placed[k].sy * glowPitch;
            r.t = core.data() + placed[k].sy * corePitch;
            r.m = mask.data() + placed[k].sy * maskPitch;
            r.dPitch = DEST_W;
            r.sPitch = glowPitch;
            r.tPitch = corePitch;
            r.mPitch = maskPitch;
            r.w = placed[k].w;
            r.h = placed[k].h;
        }
        std::vector<P> want = dest;
        for (CellSprite& q : byCell) {
            const int cell = static_cast<int>(rng() % placed.size());
            const PixelRows& r = cellRows[cell];
            const int x = static_cast<int>(rng() % (DEST_W - r.w + 1)), y = static_cast<int>(rng() % (DEST_H - r.h + 1));
            int left = 0, top = 0, w = r.w, h = r.h;
            q = {dest.data() + y * DEST_W + x, cell};
            if (rng() % 3 == 0) {
                left = static_cast<int>(rng() % r.w);
                top = static_cast<int>(rng() % r.h);
                w = 1 + static_cast<int>(rng() % (r.w - left));
                h = 1 + static_cast<int>(rng() % (r.h - top));
                q = {q.d + top * DEST_W + left, cell, static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
                     static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
            }
            glowThenCoreByRule(want, DEST_W, x, y, r, left, top, w, h, alpha);
        }
        set().screenThenMaskedCells(cellRows, static_cast<int>(placed.size()), byCell.data(),
                                    static_cast<int>(byCell.size()), {.alpha = alpha});
        ASSERT_EQ(dest, want) << "round " << round << ", " << byCell.size() << " sprites over " << placed.size()
                              << " cells, alpha " << alpha;
    }
}

// Rows of every length from 1 to 40, one to five rows, inside larger
// Surfaces of different pitches: every pixel of the rectangle takes its rule
// and nothing around it changes (the vector loads and stores at the row ends
// overlap within the row, never beyond it).
TEST_P(Kernels, EveryRowLengthStaysInsideItsRectangle)
{
    std::mt19937 rng(40);
    const KernelSet& k = set();
    const P key = COLOUR_KEY;
    struct Case {
        const char* name;
        PixelKernel kernel;
        P (*rule)(P d, P s, P t, P m);
    };
    const Case cases[] = {
        {"mix", k.mix, [](P d, P s, P, P) { return ref::mix(d, s, 37); }},
        {"average", k.average, [](P d, P s, P, P) { return ref::average(d, s); }},
        {"maskedMix", k.maskedMix, [](P d, P s, P, P m) { return ref::mix(d, s, ref::maskWeight(m) * 200 / 256); }},
        {"keyedStore", k.keyedStore, [](P d, P s, P, P) { return s == COLOUR_KEY ? d : s; }},
        {"keyedMix", k.keyedMix, [](P d, P s, P, P) { return s == COLOUR_KEY ? d : ref::mix(d, s, 37); }},
        {"keyedAverage", k.keyedAverage, [](P d, P s, P, P) { return s == COLOUR_KEY ? d : ref::average(s, d); }},
        {"tintSolid", k.tintSolid, [](P d, P s, P, P) { return s == COLOUR_KEY ? d : P{0x3A6C}; }},
        {"tintHalf", k.tintHalf, [](P d, P s, P, P) { return s == COLOUR_KEY ? d : ref::average(s, 0x3A6C); }},
        {"tintMix", k.tintMix, [](P d, P s, P, P) { return s == COLOUR_KEY ? d : ref::mix(s, 0x3A6C, 37); }},
        {"mixToColour", k.mixToColour, [](P d, P, P, P) { return ref::mix(d, 0x3A6C, 37); }},
        {"fill", k.fill, [](P, P, P, P) { return P{0x3A6C}; }},
        {"screen", k.screen, [](P d, P s, P, P) { return ref::mix(d, ref::blendColour(1, s, d), 63); }},
        {"overlay", k.overlay, [](P d, P s, P, P) { return ref::mix(d, ref::blendColour(2, s, d), 63); }},
        {"screenMasked", k.screenMasked,
         [](P d, P s, P, P m) { return ref::mix(d, ref::blendColour(1, s, d), ref::maskWeight(m)); }},
        {"overlayMasked", k.overlayMasked,
         [](P d, P s, P, P m) { return ref::mix(d, ref::blendColour(2, s, d), ref::maskWeight(m)); }},
        {"screenWash", k.screenWash,
         [](P d, P s, P, P) { return ref::mix(d, ref::blendColour(1, 0x3A6C, d), ref::maskWeight(s)); }},
        {"overlayWash", k.overlayWash,
         [](P d, P s, P, P) { return ref::mix(d, ref::blendColour(2, 0x3A6C, d), ref::maskWeight(s)); }},
        {"screenKeyed", k.screenKeyed,
         [](P d, P s, P, P) { return s == COLOUR_KEY ? d : ref::mix(d, ref::blendColour(1, s, d), 63); }},
        {"overlayKeyed", k.overlayKeyed,
         [](P d, P s, P, P) { return s == COLOUR_KEY ? d : ref::mix(d, ref::blendColour(2, s, d), 63); }},
        {"screenThenMasked", k.screenThenMasked,
         [](P d, P s, P t, P m) {
             return ref::mix(ref::mix(d, ref::blendColour(1, s, d), 63), t, ref::maskWeight(m) * 200 / 256);
         }},
    };
    const PixelParams params{.key = key, .colour = 0x3A6C, .weight = 37, .alpha = 200};
    constexpr int PAD = 9;  // pixels around the rectangle in every Surface
    for (const Case& c : cases) {
        for (int w = 1; w <= 40; ++w) {
            for (int h = 1; h <= 5; ++h) {
                // Each Surface has its own pitch and the rectangle its own place in it.
                std::array<std::vector<P>, 4> planes;
                std::array<int, 4> pitch{};
                for (int p = 0; p < 4; ++p) {
                    pitch[p] = w + 2 * PAD + static_cast<int>(rng() % 5);
                    planes[p].resize(std::size_t(pitch[p]) * (h + 2 * PAD));
                    for (P& v : planes[p])
                        v = rng() % 4 == 0 ? key : static_cast<P>(rng());
                }
                const std::vector<P> before = planes[0];
                auto at = [&](int p, int x, int y) { return std::size_t(y + PAD) * pitch[p] + x + PAD; };
                PixelRows rows;
                rows.d = planes[0].data() + at(0, 0, 0);
                rows.s = planes[1].data() + at(1, 0, 0);
                rows.t = planes[2].data() + at(2, 0, 0);
                rows.m = planes[3].data() + at(3, 0, 0);
                rows.dPitch = pitch[0];
                rows.sPitch = pitch[1];
                rows.tPitch = pitch[2];
                rows.mPitch = pitch[3];
                rows.w = w;
                rows.h = h;
                c.kernel(rows, params);
                for (int y = -PAD; y < h + PAD; ++y) {
                    for (int x = -PAD; x < w + PAD; ++x) {
                        const std::size_t i = at(0, x, y);
                        const bool inside = x >= 0 && x < w && y >= 0 && y < h;
                        const P want = inside ? c.rule(before[i], planes[1][at(1, x, y)], planes[2][at(2, x, y)],
                                                       planes[3][at(3, x, y)])
                                              : before[i];
                        ASSERT_EQ(planes[0][i], want) << c.name << " " << w << " x " << h << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// The solid fill stores whole vectors from an aligned address after the
// row's first vector, several to a step: long rows starting at every pixel
// offset within a vector's alignment and ending at every one, in a Surface
// whose pitch moves each row's start, take the colour exactly and nothing
// around them changes.
// (4095-4097 pixels: either side of the row length from which the SSE2 set
// fills with string stores; 16461: a row longer than twice what the scalar
// set copies at once.)
TEST_P(Kernels, FillsLongRowsFromEveryStartingOffset)
{
    const KernelSet& k = set();
    constexpr P OUTSIDE = 0xA5A5, COLOUR = 0x3A6C;
    constexpr int PAD = 20;
    for (int offset = 0; offset < 16; ++offset) {
        for (int w : {8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 79, 80, 81, 127, 128, 129, 176, 200, 4095, 4096, 4097, 16461}) {
            const int h = 3, pitch = offset + w + PAD + 3;  // an odd pitch: each row starts elsewhere
            std::vector<P> plane(std::size_t(pitch) * (h + 2) + PAD, OUTSIDE);
            PixelRows rows;
            rows.d = plane.data() + pitch + offset;
            rows.dPitch = pitch;
            rows.w = w;
            rows.h = h;
            k.fill(rows, {.colour = COLOUR});
            for (std::size_t i = 0; i < plane.size(); ++i) {
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) - pitch - offset;
                const std::ptrdiff_t y = at >= 0 ? at / pitch : -1, x = at >= 0 ? at % pitch : -1;
                const bool inside = y >= 0 && y < h && x < w;
                ASSERT_EQ(plane[i], inside ? COLOUR : OUTSIDE) << "offset " << offset << " width " << w << " at " << i;
            }
        }
    }
}

// The scalar set also serves a Surface drawn onto itself: there a pixel's
// source may be a pixel written earlier in the same call, so it walks the
// rows pixel by pixel, left to right, each pixel reading its inputs as they
// are when its turn comes.
TEST(ScalarKernels, OverlappingRowsGoPixelByPixel)
{
    buildBlendTables();
    const KernelSet& k = scalarKernels();
    struct Case {
        const char* name;
        PixelKernel kernel;
        P (*rule)(P d, P s, P t, P m);
    };
    const Case cases[] = {
        {"mix", k.mix, [](P d, P s, P, P) { return ref::mix(d, s, 37); }},
        {"maskedMix", k.maskedMix, [](P d, P s, P, P m) { return ref::mix(d, s, ref::maskWeight(m) * 200 / 256); }},
        {"keyedMix", k.keyedMix, [](P d, P s, P, P) { return s == COLOUR_KEY ? d : ref::mix(d, s, 37); }},
        {"screenMasked", k.screenMasked,
         [](P d, P s, P, P m) { return ref::mix(d, ref::blendColour(1, s, d), ref::maskWeight(m)); }},
        {"screenThenMasked", k.screenThenMasked,
         [](P d, P s, P t, P m) {
             return ref::mix(ref::mix(d, ref::blendColour(1, s, d), 63), t, ref::maskWeight(m) * 200 / 256);
         }},
    };
    const PixelParams params{.key = COLOUR_KEY, .colour = 0x3A6C, .weight = 37, .alpha = 200};
    std::mt19937 rng(77);
    for (const Case& c : cases) {
        for (int shift : {1, 2, 3}) {
            // Two rows of 30 pixels in one 40-pixel-wide buffer; the sources
            // lie `shift` pixels left of the destination (and the mask one
            // row up), so every pixel reads what its left neighbours became.
            std::vector<P> buffer(40 * 3);
            for (P& v : buffer)
                v = rng() % 5 == 0 ? COLOUR_KEY : static_cast<P>(rng());
            std::vector<P> want = buffer;
            PixelRows rows;
            rows.d = buffer.data() + 40 + 4;
            rows.s = rows.d - shift;
            rows.t = rows.d - 2 * shift;
            rows.m = rows.d - 40;
            rows.dPitch = rows.sPitch = rows.tPitch = rows.mPitch = 40;
            rows.w = 30;
            rows.h = 2;
            rows.overlapping = true;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 30; ++x) {
                    const std::size_t at = std::size_t(40 + 4 + y * 40 + x);
                    want[at] = c.rule(want[at], want[at - shift], want[at - 2 * shift], want[at - 40]);
                }
            c.kernel(rows, params);
            EXPECT_EQ(buffer, want) << c.name << " shift " << shift;
        }
    }
}

// The scalar set computes the blend entries from their formulas, the keyed
// mix without a branch and long fills by copies; its plain twin looks the
// entries up in the tables, branches and stores. Every pixel against every
// partner, each row of the block under a different mask weight, at three
// alphas and weights, must agree.
TEST(ScalarKernels, MatchTheirPlainTwin)
{
    buildBlendTables();
    const KernelSet& fast = scalarKernels();
    const KernelSet& plain = plainKernels();
    struct Case {
        const char* name;
        PixelKernel fast, plain;
    };
    const Case cases[] = {
        {"screen", fast.screen, plain.screen},
        {"overlay", fast.overlay, plain.overlay},
        {"screenMasked", fast.screenMasked, plain.screenMasked},
        {"overlayMasked", fast.overlayMasked, plain.overlayMasked},
        {"screenWash", fast.screenWash, plain.screenWash},
        {"overlayWash", fast.overlayWash, plain.overlayWash},
        {"screenKeyed", fast.screenKeyed, plain.screenKeyed},
        {"overlayKeyed", fast.overlayKeyed, plain.overlayKeyed},
        {"screenThenMasked", fast.screenThenMasked, plain.screenThenMasked},
        {"keyedMix", fast.keyedMix, plain.keyedMix},
        {"fill", fast.fill, plain.fill},
    };
    Block block = wholeDomain();
    std::mt19937 rng(19);
    for (std::size_t i = 0; i < block.d.size(); ++i) {
        block.t[i] = static_cast<P>(rng());
        block.m[i] = static_cast<P>(((i / 256) & 63) << 5);
        if (rng() % 7 == 0)
            block.s[i] = COLOUR_KEY;
    }
    for (const Case& c : cases) {
        for (int alpha : {255, 200, 4}) {
            const PixelParams params{
                .key = COLOUR_KEY, .colour = colourNumber(alpha & 63), .weight = alpha >> 2, .alpha = alpha};
            Block a = block, b = block;
            c.fast(a.rows(), params);
            c.plain(b.rows(), params);
            EXPECT_EQ(a.d, b.d) << c.name << " alpha " << alpha;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Kernels,
                         ::testing::ValuesIn(KERNEL_PATHS),
                         [](const ::testing::TestParamInfo<KernelPath>& info) {
                             return std::string(kernelPathName(info.param));
                         });

// The vector kernels compute table entries in 16-bit lanes: the product of
// two values up to 255 kept to its low 16 bits, shifted logically, and
// 255 - v written as 255 ^ v; and they take an entry straight to a channel's
// own scale (>> 3 for red and blue, >> 2 for green) by shifting the product
// further. Over all 65,536 entries that arithmetic gives the tables' values.
TEST(KernelFormulas, SixteenBitArithmeticGivesEveryTableEntry)
{
    buildBlendTables();
    for (int k = 0; k < 256; ++k) {
        for (int i = 0; i < 256; ++i) {
            const auto inverse = static_cast<std::uint16_t>((255 ^ i) * (255 ^ k));
            const int screen = (inverse >> 8) ^ 255;
            const int dark = static_cast<std::uint16_t>(k * i) >> 7;
            const int light = (inverse >> 7) ^ 255;
            const int overlay = static_cast<std::int16_t>(i) < 128 ? dark : light;
            ASSERT_EQ(screen, screenTable[k * 256 + i]) << k << "," << i;
            ASSERT_EQ(screen, ref::screenEntry(k, i)) << k << "," << i;
            ASSERT_EQ(overlay, overlayTable[k * 256 + i]) << k << "," << i;
            ASSERT_EQ(overlay, ref::overlayEntry(k, i)) << k << "," << i;
            for (int shift : {2, 3}) {
                const int top = 255 >> shift;
                const int screenReduced = (inverse >> (8 + shift)) ^ top;
                const int overlayReduced = i < 128 ? static_cast<std::uint16_t>(k * i) >> (7 + shift)
                                                   : (inverse >> (7 + shift)) ^ top;
                ASSERT_EQ(screenReduced, screenTable[k * 256 + i] >> shift) << k << "," << i << " >> " << shift;
                ASSERT_EQ(overlayReduced, overlayTable[k * 256 + i] >> shift) << k << "," << i << " >> " << shift;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The choice of build.

TEST(KernelChoice, NamesRoundTripAndUnknownNamesAreRefused)
{
    for (KernelPath path : KERNEL_PATHS) {
        KernelPath parsed = KernelPath::scalar;
        ASSERT_TRUE(parseKernelPath(kernelPathName(path), parsed));
        EXPECT_EQ(parsed, path);
    }
    KernelPath kept = KernelPath::sse2;
    EXPECT_FALSE(parseKernelPath("avx512", kept));
    EXPECT_FALSE(parseKernelPath("", kept));
    EXPECT_FALSE(parseKernelPath("SSE2", kept));
    EXPECT_FALSE(parseKernelPath("neon ", kept));
    EXPECT_EQ(kept, KernelPath::sse2);
}

// The best path this build and CPU can run.
KernelPath bestPath()
{
    KernelPath best = KernelPath::scalar;
    for (KernelPath p : KERNEL_PATHS)
        if (kernelPathAvailable(p))
            best = p;
    return best;
}

// What TINSELBY_KERNELS does: a valid name is followed, as far as the CPU
// allows; anything else is named in one warning that lists every set.
TEST(KernelChoice, TheEnvironmentForcesASetOrIsNamedInAWarning)
{
    std::string allNames;
    for (KernelPath p : KERNEL_PATHS)
        allNames += std::string(allNames.empty() ? "" : ", ") + kernelPathName(p);
    allNames.replace(allNames.rfind(", "), 2, " and ");
    const struct {
        const char* forced;
        const char* buildDefault;
        KernelPath wanted;    // before the CPU's limit
        bool unknown;         // the warning says the name is no set
    } cases[] = {
        {nullptr, nullptr, bestPath(), false},
        {nullptr, "scalar", KernelPath::scalar, false},
        {"scalar", nullptr, KernelPath::scalar, false},
        {"sse2", nullptr, KernelPath::sse2, false},
        {"avx2", "scalar", KernelPath::avx2, false},
        {"garbage", nullptr, bestPath(), true},
        {"AVX2", "sse2", KernelPath::sse2, true},
        {"avx2x", nullptr, bestPath(), true},
        {"", "scalar", KernelPath::scalar, true},
        {" sse2", nullptr, bestPath(), true},
        {"neon", nullptr, KernelPath::neon, false},
        {"wasm", "sse2", KernelPath::wasm, false},
        {"NEON", "neon", KernelPath::neon, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forced != nullptr ? c.forced : "(unset)");
        char warning[256];
        const KernelPath got = chooseKernelPath(c.forced, c.buildDefault, warning, sizeof warning);
        KernelPath expected = c.wanted;
        // Down within the path's own family: AVX2 to SSE2, any other to scalar.
        while (!kernelPathAvailable(expected))
            expected = expected == KernelPath::avx2 ? KernelPath::sse2 : KernelPath::scalar;
        EXPECT_EQ(got, expected);
        const std::string line = warning;
        if (!c.unknown && expected == c.wanted) {
            EXPECT_TRUE(line.empty()) << line;
            continue;
        }
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_NE(line.find(std::string("TINSELBY_KERNELS=\"") + c.forced + "\""), std::string::npos) << line;
        EXPECT_NE(line.find(c.unknown ? "names no pixel kernel set" : "cannot run"), std::string::npos) << line;
        EXPECT_NE(line.find("the sets are " + allNames + "; using " + kernelPathName(expected)), std::string::npos)
            << line;
    }
    // A value that could upset a terminal, or a very long one, is shown tamed.
    char warning[256];
    chooseKernelPath("x\x1B[2J", nullptr, warning, sizeof warning);
    EXPECT_NE(std::string(warning).find("\"x\\x1B[2J\""), std::string::npos) << warning;
    const std::string longValue(500, 'z');
    chooseKernelPath(longValue.c_str(), nullptr, warning, sizeof warning);
    EXPECT_NE(std::string(warning).find("zzz...\""), std::string::npos) << warning;
    EXPECT_NE(std::string(warning).find("; using "), std::string::npos) << warning;
}

TEST(KernelChoice, ForcingAPathNeverGoesAboveWhatTheCpuHas)
{
    const KernelPath before = activeKernels().path;
    for (KernelPath path : KERNEL_PATHS) {
        const KernelPath now = useKernelPath(path);
        EXPECT_EQ(activeKernels().path, now);
        EXPECT_LE(static_cast<int>(now), static_cast<int>(path));
        EXPECT_TRUE(kernelPathAvailable(now));
        EXPECT_EQ(now == path, kernelPathAvailable(path));
        EXPECT_EQ(kernelSetFor(path).path, now);
        // A missing path falls back within its own family.
        EXPECT_TRUE(now == path || now == KernelPath::scalar || (path == KernelPath::avx2 && now == KernelPath::sse2))
            << kernelPathName(path) << " gave " << kernelPathName(now);
    }
    EXPECT_TRUE(kernelPathAvailable(KernelPath::scalar));
    useKernelPath(before);
}

// Each build has the vector set of its instruction set, and only that one,
// so that a build which lost its vector code (a flag or a guard gone wrong)
// fails here instead of quietly running the scalar loops.
TEST(KernelChoice, TheBuildsOwnVectorSetIsThere)
{
#if defined(__wasm_simd128__)
    const std::vector<KernelPath> own = {KernelPath::wasm};
#elif defined(__aarch64__)
    const std::vector<KernelPath> own = {KernelPath::neon};
#elif defined(__x86_64__)
    const std::vector<KernelPath> own = {KernelPath::sse2, KernelPath::avx2};
#else
    const std::vector<KernelPath> own = {};
#endif
    for (KernelPath path : KERNEL_PATHS) {
        const bool ownPath = std::find(own.begin(), own.end(), path) != own.end();
        if (path == KernelPath::scalar || (path == KernelPath::avx2 && ownPath))
            continue;  // the scalar set is everywhere; AVX2 depends on the CPU
        EXPECT_EQ(kernelPathAvailable(path), ownPath) << kernelPathName(path);
        EXPECT_EQ(kernelSetFor(path).path, ownPath ? path : KernelPath::scalar) << kernelPathName(path);
    }
}

// ---------------------------------------------------------------------------
// The snowflake's one pass against the two blits it stands for, under every
// build, with random Surfaces (sizes, clips, no storage), positions, modes
// and alphas, so that the one-pass path and the fallback both run.

TEST(BlitBlendThenMasked, EqualsBlendThenMaskedUnderEveryPath)
{
    buildBlendTables();
    const KernelPath before = activeKernels().path;
    constexpr int MAX_SIZE = 20;
    for (KernelPath path : KERNEL_PATHS) {
        if (!kernelPathAvailable(path))
            continue;
        useKernelPath(path);
        int onePass = 0;
        std::mt19937 rng(1000 + static_cast<int>(path));
        Surface destination, expected, glow, core, mask;
        for (int round = 0; round < 3000; ++round) {
            ref::randomSurface(destination, rng, MAX_SIZE, COLOUR_KEY);
            ref::randomSurface(glow, rng, MAX_SIZE, COLOUR_KEY);
            if (rng() % 2 == 0) {
                ref::copySurface(core, glow);
                core.fill(0xFFFF);
            } else {
                ref::randomSurface(core, rng, MAX_SIZE, COLOUR_KEY);
            }
            ref::randomSurface(mask, rng, MAX_SIZE, COLOUR_KEY);
            ref::copySurface(expected, destination);
            const ref::Request q = ref::randomRequest(rng, MAX_SIZE, destination, glow, &mask);
            const int mode = rng() % 4 == 0 ? ref::randomMode(rng) : BLEND_SCREEN;
            const int alpha = rng() % 2 ? 255 : ref::randomAlpha(rng);
            const int got = blitBlendThenMasked(destination, q.x, q.y, glow, core, q.sx, q.sy, q.w, q.h, mask, q.mx,
                                                q.my, mode, alpha);
            const int want = ref::blitBlend(expected, q.x, q.y, glow, q.sx, q.sy, q.w, q.h, mode) +
                             ref::blitMasked(expected, q.x, q.y, core, q.sx, q.sy, q.w, q.h, mask, q.mx, q.my, alpha);
            ASSERT_EQ(got, want) << kernelPathName(path) << " round " << round;
            ASSERT_TRUE(ref::samePixels(destination, expected)) << kernelPathName(path) << " round " << round;
            onePass += got == 2;
        }
        EXPECT_GT(onePass, 150) << kernelPathName(path) << ": too few rounds took the one pass";
    }
    useKernelPath(before);
}

} // namespace

} // namespace tinselby
