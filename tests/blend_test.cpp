// Blend tables and the blend-mode blitters: the tables' listed entries and
// every entry against its formula, the blend colour over all 65,536 pixel
// values, the modes' edge cases, and random requests against the reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <tinselby/gfx/blend.h>
#include "raster_reference.h"

namespace tinselby {

namespace {

// The tables are compile-time data: no test here prepares them.
using Blend = ::testing::Test;

// One row of expected values. The destination is listed first here, although the tables are
// indexed with the source first.
struct Entry {
    int destination, source, screen, overlay;
};

TEST_F(Blend, ListedTableEntries)
{
    // The screen values agree with 255 - ((255 - s) * (255 - d) >> 8): for 64 and 64 that is 191 *
    // 191 = 36481, shifted to 142, giving 113. The overlay values agree with 2 * s * d >> 8 for
    // destinations below 128 and with 255 - (2 * (255 - s) * (255 - d) >> 8) from 128 on, so the
    // rows at 127 and 128 sit on both sides of the switch.
    const Entry entries[] = {{0, 0, 1, 0},         {0, 255, 255, 0},     {255, 0, 255, 255},   {64, 64, 113, 32},
                             {127, 127, 191, 126}, {127, 255, 255, 253}, {128, 0, 129, 2},     {128, 127, 192, 128},
                             {128, 128, 192, 129}, {192, 192, 240, 224}};
    for (const Entry& e : entries) {
        // The source selects a run of 256 entries and the destination the place in it, so 64 over
        // 64 is entry 64 * 256 + 64 = 16448.
        EXPECT_EQ(screenTable[e.source * 256 + e.destination], e.screen) << e.destination << "," << e.source;
        EXPECT_EQ(overlayTable[e.source * 256 + e.destination], e.overlay) << e.destination << "," << e.source;
    }
}

TEST_F(Blend, EveryEntryFollowsItsFormula)
{
    // Here k is the source value and i the destination value, matching the table layout.
    for (int k = 0; k < 256; ++k) {
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(screenTable[k * 256 + i], ref::screenEntry(k, i)) << k << "," << i;
            ASSERT_EQ(overlayTable[k * 256 + i], ref::overlayEntry(k, i)) << k << "," << i;
        }
        // Screen is symmetric; overlay is 0 over a black base and 255 over white.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(screenTable[k * 256 + i], screenTable[i * 256 + k]);
        // The base is the destination, so these two checks fix the first and last entry of every
        // source's run.
        ASSERT_EQ(overlayTable[k * 256 + 0], 0);
        ASSERT_EQ(overlayTable[k * 256 + 255], 255);
        ASSERT_EQ(screenTable[k * 256 + 255], 255);
    }
    // Black over black is 1 and not 0, as 255 * 255 >> 8 is 254. The difference is lost in 5-6-5,
    // where ModeEdgeCases expects 0x0000.
    EXPECT_EQ(screenTable[0], 1);
}

// What a blend-mode blitter gives in a process in which nothing was set up:
// each pair of source and destination pixels through both modes, 0 when all
// match the per-channel reference and 1 otherwise.
[[maybe_unused]] int blendsWithoutSetUp()
{
    // Black, white, mid grey, the three pure channels and two mixed values make 64 pairs for each
    // mode.
    const std::uint16_t pixels[] = {0x0000, 0xFFFF, 0x8410, 0xF800, 0x07E0, 0x001F, 0x1234, 0xBDF7};
    Surface source, destination;
    source.resize(1, 1);
    destination.resize(1, 1);
    for (int mode = 1; mode <= 2; ++mode)
        for (std::uint16_t s : pixels)
            for (std::uint16_t d : pixels) {
                // Both pixels are set anew for every pair, because the blit overwrites the
                // destination.
                source.pixels[0] = s;
                destination.pixels[0] = d;
                // The expected pixel is the blend colour mixed into the old destination at weight
                // 63. The blit must also return 1, since the single pixel lies fully inside the
                // destination.
                if (blitBlend(destination, 0, 0, source, mode) != 1 ||
                    destination.pixels[0] != mix565(d, ref::blendColour(mode, s, d), 63))
                    return 1;
            }
    // The listed cases: white over black in screen mode, mid grey over
    // itself in both modes.
    source.pixels[0] = 0xFFFF;
    destination.pixels[0] = 0x0000;
    blitBlend(destination, 0, 0, source, BLEND_SCREEN);
    const bool white = destination.pixels[0] == 0xF7DE;
    // For channels of 128 the screen table gives 192, which is 24 in 5 bits and 48 in 6. Mixed at
    // weight 63 from 16 and 32, they end one step lower at 23 and 47, which is 0xBDF7.
    source.pixels[0] = 0x8410;
    destination.pixels[0] = 0x8410;
    blitBlend(destination, 0, 0, source, BLEND_SCREEN);
    const bool screenGrey = destination.pixels[0] == 0xBDF7;
    // The previous blit changed this pixel, so the grey is put back first. Overlay gives 129 for
    // 128 over 128, which packs to the same 16 and 32 and leaves the pixel as it was.
    destination.pixels[0] = 0x8410;
    blitBlend(destination, 0, 0, source, BLEND_OVERLAY);
    const bool overlayGrey = destination.pixels[0] == 0x8410;
    // The result becomes a process exit code, hence 0 for success.
    return white && screenGrey && overlayGrey ? 0 : 1;
}

TEST_F(Blend, BlitsGiveScreenAndOverlayWithNoSetUpCall)
{
    // "threadsafe" runs the check in a freshly started copy of this test
    // program, so no earlier test can have prepared anything for it.
#if GTEST_HAS_DEATH_TEST
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A mismatch in the child process reaches this test only as exit code 1, which the predicate
    // rejects.
    EXPECT_EXIT(std::exit(blendsWithoutSetUp()), ::testing::ExitedWithCode(0), "");
#else
    // On such targets nothing calls blendsWithoutSetUp, which is why it is marked as possibly
    // unused.
    GTEST_SKIP() << "this target cannot start a copy of the test program";
#endif
}

TEST_F(Blend, BuildingTheTablesChangesNothing)
{
    const std::uint8_t* screenEntries = screenTable;
    const std::uint8_t* overlayEntries = overlayTable;
    // Copies are taken before the first build call, as the tables themselves would already hold
    // any change by the time they are compared.
    std::vector<std::uint8_t> screen(screenEntries, screenEntries + 65536),
        overlay(overlayEntries, overlayEntries + 65536);
    // The second call checks that repeating the build is harmless too.
    buildBlendTables();
    buildBlendTables();
    EXPECT_EQ(std::memcmp(screen.data(), screenTable, 65536), 0);
    EXPECT_EQ(std::memcmp(overlay.data(), overlayTable, 65536), 0);
}

// Every 16-bit value as a source over every 16-bit value as a destination,
// paired 24 ways (the destination is the source shifted by an odd stride),
// through both modes, against the reference's per-channel blend.
TEST_F(Blend, BlendColourOverWholeDomain)
{
    // A 256 by 256 surface has exactly one pixel for each 16-bit value, so in the source the pixel
    // index equals the pixel value.
    Surface source, destination, expected;
    source.resize(256, 256);
    for (int v = 0; v < 65536; ++v)
        source.pixels[v] = static_cast<std::uint16_t>(v);
    for (int mode = 1; mode <= 2; ++mode) {
        for (int pairing = 0; pairing < 24; ++pairing) {
            destination.resize(256, 256);
            // An odd stride maps the 65,536 values onto themselves without repeats, so each
            // pairing covers every destination value once. Pairing 0 puts each value over itself;
            // pairing 1 uses stride 3 and offset 7919, so source 1 meets destination 7922.
            const unsigned stride = 2 * pairing + 1, offset = pairing * 7919u;
            for (unsigned v = 0; v < 65536; ++v)
                destination.pixels[v] = static_cast<std::uint16_t>(v * stride + offset);
            // The blit works in place, so the old destination values are kept here as input for
            // the reference.
            ref::copySurface(expected, destination);
            ASSERT_EQ(blitBlend(destination, 0, 0, source, mode), 1);
            for (int v = 0; v < 65536; ++v)
                ASSERT_EQ(destination.pixels[v],
                          ref::mix(expected.pixels[v], ref::blendColour(mode, source.pixels[v], expected.pixels[v]), 63))
                    << "mode " << mode << " s " << v << " d " << expected.pixels[v];
        }
    }
}

// One pixel of source s over destination d.
std::uint16_t blendOne(std::uint16_t s, std::uint16_t d, int mode, int* result = nullptr)
{
    Surface source, destination;
    source.resize(1, 1);
    destination.resize(1, 1);
    source.pixels[0] = s;
    destination.pixels[0] = d;
    // The return value is handed out only on request, as most callers need just the pixel.
    const int r = blitBlend(destination, 0, 0, source, mode);
    if (result != nullptr)
        *result = r;
    return destination.pixels[0];
}

TEST_F(Blend, ModeEdgeCases)
{
    EXPECT_EQ(blendOne(0xFFFF, 0x0000, 1), 0xF7DE);
    EXPECT_EQ(blendOne(0x0000, 0x0000, 1), 0x0000);
    EXPECT_EQ(blendOne(0x8410, 0x8410, 1), 0xBDF7);
    EXPECT_EQ(blendOne(0x8410, 0x8410, 2), 0x8410);
    EXPECT_EQ(blendOne(0x0000, 0xFFFF, 2), 0xF7DE);
    // 257 is 0x101, whose low byte 1 selects screen.
    EXPECT_EQ(blendOne(0x8410, 0x8410, 257), 0xBDF7);  // only the low byte of the mode counts
    // Overlay over a black base stays black whatever the source; a step of 13 samples about 5,000
    // source values.
    for (int s = 0; s < 65536; s += 13)
        ASSERT_EQ(blendOne(static_cast<std::uint16_t>(s), 0x0000, 2), 0x0000);
    // The low bytes are 0, 3, 255 and 0, none of them a blend mode. The destination stays as it
    // was, yet the call returns 1 because the rectangles overlap.
    for (int mode : {0, 3, 255, 256}) {
        int result = 0;
        EXPECT_EQ(blendOne(0xFFFF, 0x1234, mode, &result), 0x1234) << mode;
        EXPECT_EQ(result, 1) << mode;
        Surface source, destination;
        source.resize(2, 2);
        destination.resize(4, 4);
        // Column 4 is just past a destination 4 wide, and row -2 puts a source 2 high just above
        // it. Nothing is left after clipping, so the result is 0.
        EXPECT_EQ(blitBlend(destination, 4, 0, source, mode), 0);
        EXPECT_EQ(blitBlend(destination, 0, -2, source, mode), 0);
    }
}

TEST_F(Blend, ZeroMaskLeavesDestination)
{
    Surface destination, source, mask;
    destination.resize(5, 5);
    destination.fill(0x4208);
    source.resize(3, 3);
    source.fill(0xFFFF);
    mask.resize(3, 3);
    mask.fill(0x0000);
    for (int mode = 1; mode <= 2; ++mode) {
        // The result is 1 although no pixel changes: it reports that the rectangles overlap, not
        // that anything was altered.
        EXPECT_EQ(blitBlendMasked(destination, 1, 1, source, mask, mode), 1);
        EXPECT_EQ(washBlendMasked(destination, 1, 1, mask, 0xFFFF, mode), 1);
        for (int i = 0; i < 25; ++i)
            ASSERT_EQ(destination.pixels[i], 0x4208);
    }
    // A mask of 0xFFFF (weight 63) gives the plain blend.
    mask.fill(0xFFFF);
    // The destination is still 0x4208 throughout at this point, so one pixel can be compared with
    // a single blend over that value.
    EXPECT_EQ(blitBlendMasked(destination, 1, 1, source, mask, 1), 1);
    EXPECT_EQ(ref::at(destination, 1, 1), blendOne(0xFFFF, 0x4208, 1));
    // The blit above covered columns and rows 1 to 3, so of the two positions tested only (0, 0)
    // still holds 0x4208. Checking (1, 1) here would see a second blend on top of the first.
    EXPECT_EQ(washBlendMasked(destination, 0, 0, mask, 0xFFFF, 1), 1);
    EXPECT_EQ(ref::at(destination, 0, 0), blendOne(0xFFFF, 0x4208, 1));
}

TEST_F(Blend, KeyedBlendMatchesPlainBlendOffTheKey)
{
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(3);
    Surface source, keyed, plain;
    source.resize(16, 16);
    ref::fillRandom(source, rng, COLOUR_KEY);
    keyed.resize(16, 16);
    ref::fillRandom(keyed, rng, 0x0000);
    // Both blits must start from the same destination, and a third copy below keeps the values
    // that key pixels have to preserve.
    ref::copySurface(plain, keyed);
    Surface before;
    ref::copySurface(before, keyed);
    EXPECT_EQ(blitKeyedBlend(keyed, 0, 0, source, 0, 0, 16, 16, 2, COLOUR_KEY), 1);
    EXPECT_EQ(blitBlend(plain, 0, 0, source, 2), 1);
    int keys = 0;
    for (int i = 0; i < 256; ++i) {
        if (source.pixels[i] == COLOUR_KEY) {
            ++keys;
            ASSERT_EQ(keyed.pixels[i], before.pixels[i]);
        } else {
            ASSERT_EQ(keyed.pixels[i], plain.pixels[i]);
        }
    }
    // Makes sure the random source really held key pixels; otherwise the branch for skipped pixels
    // would go untested.
    EXPECT_GT(keys, 0);
}

// ---------------------------------------------------------------------------

constexpr int ROUNDS = 6000;
// Small surfaces keep thousands of rounds cheap and make clipping at the edges frequent.
constexpr int MAX_SIZE = 24;

TEST_F(Blend, RandomRequestsMatchReference)
{
    std::mt19937 rng(2412);
    Surface destination, expected, source, mask;
    int drawn = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        // About half the rounds use the usual key and the rest a random one, so a blitter that
        // ignored its key argument would be caught.
        const std::uint16_t key = rng() % 2 ? COLOUR_KEY : static_cast<std::uint16_t>(rng());
        ref::randomSurface(destination, rng, MAX_SIZE, key);
        ref::randomSurface(source, rng, MAX_SIZE, key);
        ref::randomSurface(mask, rng, MAX_SIZE, key);
        // The reference draws into its own copy, taken before the blit changes the destination.
        ref::copySurface(expected, destination);
        const int mode = ref::randomMode(rng);
        const auto colour = static_cast<std::uint16_t>(rng());
        int got = 0, want = 0;
        // The remainder of round by 7 picks the call under test: 0 to 4 are source blits, 5 and 6
        // washes, each getting 857 or 858 of the 6000 rounds.
        if (round % 7 >= 5) {
            // The wash clips the mask as its source.
            const ref::Request q = ref::randomRequest(rng, MAX_SIZE, destination, mask);
            if (round % 7 == 5) {
                got = washBlendMasked(destination, q.x, q.y, mask, q.sx, q.sy, q.w, q.h, colour, mode);
                want = ref::washBlendMasked(expected, q.x, q.y, mask, q.sx, q.sy, q.w, q.h, colour, mode);
            } else {
                // This overload takes no rectangle, so the reference is given the whole mask from
                // (0, 0).
                got = washBlendMasked(destination, q.x, q.y, mask, colour, mode);
                want = ref::washBlendMasked(expected, q.x, q.y, mask, 0, 0, mask.width, mask.height, colour, mode);
            }
        } else {
            // The mask goes in as well, because case 2 needs a mask origin, q.mx and q.my, besides
            // the source rectangle.
            const ref::Request q = ref::randomRequest(rng, MAX_SIZE, destination, source, &mask);
            switch (round % 7) {
            case 0:
                got = blitBlend(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h, mode);
                want = ref::blitBlend(expected, q.x, q.y, source, q.sx, q.sy, q.w, q.h, mode);
                break;
            case 1:
                got = blitBlend(destination, q.x, q.y, source, mode);
                want = ref::blitBlend(expected, q.x, q.y, source, 0, 0, source.width, source.height, mode);
                break;
            case 2:
                got = blitBlendMasked(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h, mask, q.mx, q.my, mode);
                want = ref::blitBlendMasked(expected, q.x, q.y, source, q.sx, q.sy, q.w, q.h, mask, q.mx, q.my, mode);
                break;
            case 3:
                // Without rectangles the source and mask both start at (0, 0), and the size comes
                // from the source.
                got = blitBlendMasked(destination, q.x, q.y, source, mask, mode);
                want = ref::blitBlendMasked(expected, q.x, q.y, source, 0, 0, source.width, source.height, mask, 0, 0,
                                            mode);
                break;
            default:
                got = blitKeyedBlend(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h, mode, key);
                want = ref::blitKeyedBlend(expected, q.x, q.y, source, q.sx, q.sy, q.w, q.h, mode, key);
                break;
            }
        }
        // The return values are compared first, so a clipping disagreement is reported as such
        // before the pixels are looked at.
        ASSERT_EQ(got, want) << "round " << round << " mode " << mode;
        ASSERT_TRUE(ref::samePixels(destination, expected)) << "round " << round << " mode " << mode;
        drawn += got;
    }
    // Requests that miss entirely add 0, so this demands more than 750 that drew; otherwise the
    // comparison could pass on untouched surfaces.
    EXPECT_GT(drawn, ROUNDS / 8);
}

} // namespace

} // namespace tinselby
