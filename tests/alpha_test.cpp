// Pixel mixing and the translucent blitters: mix565 and average565 over whole
// domains, the alpha rules' edge cases, and random requests against the
// reference loops.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/blit_rows.h>
#include "raster_reference.h"

namespace tinselby {

namespace {

// ref::mix is the yardstick: mix565 has to agree with it bit for bit on 65536 x 8 pixel pairs at
// 64 weights, each pair in both orders. ASSERT stops at the first mismatch, so a broken mix565
// does not print millions of failures.
TEST(Mix565, LaneFormEqualsPerChannelArithmetic)
{
    // Every d against 8 partners t (chosen from d so that all channel
    // differences come up) at every weight, in both orders.
    for (int d = 0; d < 65536; ++d) {
        for (int k = 0; k < 8; ++k) {
            // 0x9E37 is 40503, so t is (d + k) * 40503 cut to 16 bits. The factor is odd, so for a
            // fixed k the partner takes each 16-bit value exactly once as d runs. With d = 0, k =
            // 0 gives t = 0 and k = 1 gives t = 0x9E37. The unsigned constants make the products
            // wrap instead of overflowing an int.
            const auto t = static_cast<std::uint16_t>((d * 40503u + k * 0x9E37u) & 0xFFFF);
            for (int w = 0; w < 64; ++w) {
                ASSERT_EQ(mix565(static_cast<std::uint16_t>(d), t, w), ref::mix(static_cast<std::uint16_t>(d), t, w))
                    << std::hex << d << " " << t << " " << std::dec << w;
                // Swapping the operands turns the sign of every channel difference. The two orders
                // are not mirror images, because a negative step rounds differently from a
                // positive one, so each needs its own check.
                ASSERT_EQ(mix565(t, static_cast<std::uint16_t>(d), w), ref::mix(t, static_cast<std::uint16_t>(d), w));
            }
        }
    }
}

// Here each channel is driven through all its value pairs while its neighbours sit at their
// limits, which is where a carry or borrow leaking from one channel into the next would show.
TEST(Mix565, ChannelExtremesEveryPair)
{
    // All 32 x 32 red/blue and 64 x 64 green channel pairs at every weight,
    // with the other channels at 0 and at their maximum.
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b)
            for (int w = 0; w < 64; ++w)
                for (std::uint16_t rest : {std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
                    // Green goes from a to b. Red and blue start at the value in rest and end at
                    // its complement, so they cross their full range during the same mix: with
                    // rest 0 they rise from 0 to 31, with rest 0xFFFF they fall from 31 to 0.
                    const auto d1 = static_cast<std::uint16_t>((rest & 0xF81F) | (a << 5));
                    const auto t1 = static_cast<std::uint16_t>((~rest & 0xF81F) | (b << 5));
                    ASSERT_EQ(mix565(d1, t1, w), ref::mix(d1, t1, w));
                    // Red and blue have 5 bits. From 32 on, a << 11 would leave the 16-bit pixel
                    // and b would spill into green.
                    if (a < 32 && b < 32) {
                        // Red holds a here and b in t2, blue the other way round, so the two
                        // always move in opposite directions: with a = 31 and b = 0, red falls
                        // from 31 to 0 while blue rises from 0 to 31.
                        const auto d2 = static_cast<std::uint16_t>((rest & 0x07E0) | (a << 11) | b);
                        const auto t2 = static_cast<std::uint16_t>((~rest & 0x07E0) | (b << 11) | a);
                        ASSERT_EQ(mix565(d2, t2, w), ref::mix(d2, t2, w));
                    }
                }
}

TEST(Mix565, ListedValues)
{
    // These two values pin the rounding, which is downwards. From 31 to 0 at weight 63 the step is
    // -31 * 63 / 64 = -30.5, taken as -31, and the channel reaches 0. From 0 to 31 the step is
    // 30.5, taken as 30, and green gets 62 of 63, which together make 0xF7DE. Weight 63 therefore
    // does not always reach t.
    EXPECT_EQ(mix565(0xFFFF, 0x0000, 63), 0x0000);
    EXPECT_EQ(mix565(0x0000, 0xFFFF, 63), 0xF7DE);
    for (int v = 0; v < 65536; v += 97) {
        const auto p = static_cast<std::uint16_t>(v);
        // Weight 0 must return the first pixel whatever the second one is; the complement differs
        // from p in every bit. The cast drops the upper bits that ~ sets when p is promoted to
        // int.
        EXPECT_EQ(mix565(p, static_cast<std::uint16_t>(~p), 0), p);
        for (int w = 0; w < 64; ++w)
            ASSERT_EQ(mix565(p, p, w), p);
    }
}

TEST(Average565, EqualsPerChannelHalvesOverWholeDomain)
{
    // Each channel is halved before the sum, so both odd bits are lost: 31 / 2 + 31 / 2 is 15 + 15
    // = 30 and green gives 31 + 31 = 62. White averaged with white thus comes out as 0xF7DE, not
    // 0xFFFF.
    EXPECT_EQ(average565(0xFFFF, 0xFFFF), 0xF7DE);
    EXPECT_EQ(average565(0x0000, 0xFFFF), 0x7BEF);
    for (int a = 0; a < 65536; ++a)
        for (int k = 0; k < 64; ++k) {
            // Every a meets 64 partners. The unsigned product wraps at 32 bits and the result
            // keeps its bits 7 to 22, so the partners are scattered but the same on every run.
            const auto b = static_cast<std::uint16_t>((a * 2654435761u + k * 0x3C6Fu) >> 7);
            ASSERT_EQ(average565(static_cast<std::uint16_t>(a), b), ref::average(static_cast<std::uint16_t>(a), b));
        }
}

// Small fixture: a 6 x 6 destination and a 4 x 4 source of single colours.
struct Scene {
    Surface destination, source, mask;
    // The destination is larger than the source on purpose: a 4 x 4 source drawn at 1, 1 covers
    // columns and rows 1 to 4 and leaves a border of one pixel that has to stay as it was.
    Scene(std::uint16_t under, std::uint16_t over, std::uint16_t maskValue = 0xFFFF)
    {
        destination.resize(6, 6);
        destination.fill(under);
        source.resize(4, 4);
        source.fill(over);
        mask.resize(4, 4);
        mask.fill(maskValue);
    }
    // Position 2, 2 lies under the drawn square and 0, 0 on the untouched border. As each surface
    // has a single colour, one pixel stands for the whole covered area.
    std::uint16_t inside() const { return ref::at(destination, 2, 2); }
    std::uint16_t outside() const { return ref::at(destination, 0, 0); }
};

// One row per rule of the tables: which blitter, the colours, the alpha and
// what the covered pixel (and the result) must be.
enum class Op { Alpha, Masked, KeyedAlpha, Tinted };
// The fields under, over and mask fill the three surfaces of a Scene. The field result is the
// blitter's return value and expected is the covered pixel afterwards. They are separate because a
// call can return 1 and still leave the pixel alone.
struct AlphaCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    Op op;
    std::uint16_t under, over, mask, colour;
    int alpha;
    int result;
    std::uint16_t expected;
};

class AlphaRules : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(AlphaRules, CoveredPixel)
{
    const AlphaCase& c = GetParam();
    Scene s(c.under, c.over, c.mask);
    int got = 0;
    switch (c.op) {
    // Only the low byte of alpha counts: 256 acts as 0, -1 as 255 and -16 as 240. 255 copies, 127
    // averages, and the mixing cases use alpha / 4 as weight, so 64 gives 16 and -16 gives 60.
    // Alpha 3 comes to weight 0: the pixel stays, yet the call returns 1.
    case Op::Alpha: got = blitAlpha(s.destination, 1, 1, s.source, 0, 0, 4, 4, c.alpha); break;
    // The mask's green alone sets the weight: 0xF81F has none and leaves the pixel, while 0x07E0
    // works like white. Under full green, alpha 255 gives weight 63, 254 gives 62, and both 128
    // and 127 give 31, without averaging. Alphas 0, 3 and 256 return 0, unlike in blitAlpha; 4
    // returns 1 although its weight is 0.
    case Op::Masked: got = blitMasked(s.destination, 1, 1, s.source, 0, 0, 4, 4, s.mask, 0, 0, c.alpha); break;
    // Alpha 0 is refused with 0 here, where blitAlpha returns 1. Alpha 200 mixes at weight 50, and
    // 127 averages, so white on white darkens to 0xF7DE. A source pixel equal to the key is
    // skipped, but the call still returns 1.
    case Op::KeyedAlpha: got = blitKeyedAlpha(s.destination, 1, 1, s.source, 0, 0, 4, 4, COLOUR_KEY, c.alpha); break;
    // The colour is mixed into the source pixel, not into the destination: white with black at
    // alpha 128 gives mix565(0xFFFF, 0, 32) whatever lies under it. 255 stores the plain colour,
    // 127 averages, and 0 and 2 store the source pixel unchanged. Key pixels are skipped at 255
    // too.
    case Op::Tinted: got = blitTinted(s.destination, 1, 1, s.source, 0, 0, 4, 4, c.colour, COLOUR_KEY, c.alpha); break;
    }
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(s.inside(), c.expected);
    EXPECT_EQ(s.outside(), c.under);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlphaRules,
    ::testing::Values(
        AlphaCase{"alpha0Unchanged", Op::Alpha, 0x1234, 0xFFFF, 0, 0, 0, 1, 0x1234},
        AlphaCase{"alpha3Unchanged", Op::Alpha, 0x1234, 0xFFFF, 0, 0, 3, 1, 0x1234},
        AlphaCase{"alpha256IsZero", Op::Alpha, 0x1234, 0xFFFF, 0, 0, 256, 1, 0x1234},
        AlphaCase{"alpha255Copies", Op::Alpha, 0x1234, 0xABCD, 0, 0, 255, 1, 0xABCD},
        AlphaCase{"alphaMinus1Copies", Op::Alpha, 0x1234, 0xABCD, 0, 0, -1, 1, 0xABCD},
        AlphaCase{"alpha127WhiteOnWhite", Op::Alpha, 0xFFFF, 0xFFFF, 0, 0, 127, 1, 0xF7DE},
        AlphaCase{"alpha128WhiteOnWhite", Op::Alpha, 0xFFFF, 0xFFFF, 0, 0, 128, 1, 0xFFFF},
        AlphaCase{"alphaMinus16Is240", Op::Alpha, 0x0000, 0xFFFF, 0, 0, -16, 1, mix565(0, 0xFFFF, 60)},
        AlphaCase{"alpha64", Op::Alpha, 0xF800, 0x001F, 0, 0, 64, 1, mix565(0xF800, 0x001F, 16)},
        AlphaCase{"masked0Rejected", Op::Masked, 0x1234, 0xFFFF, 0xFFFF, 0, 0, 0, 0x1234},
        AlphaCase{"masked3Rejected", Op::Masked, 0x1234, 0xFFFF, 0xFFFF, 0, 3, 0, 0x1234},
        AlphaCase{"masked256Rejected", Op::Masked, 0x1234, 0xFFFF, 0xFFFF, 0, 256, 0, 0x1234},
        AlphaCase{"masked255BlackMask", Op::Masked, 0x1234, 0xFFFF, 0x0000, 0, 255, 1, 0x1234},
        AlphaCase{"masked255WhiteMask", Op::Masked, 0x1234, 0xFFFF, 0xFFFF, 0, 255, 1, mix565(0x1234, 0xFFFF, 63)},
        AlphaCase{"masked255GreenOnly", Op::Masked, 0x0000, 0xFFFF, 0x07E0, 0, 255, 1, mix565(0, 0xFFFF, 63)},
        AlphaCase{"masked255RedBlueIgnored", Op::Masked, 0x0000, 0xFFFF, 0xF81F, 0, 255, 1, 0x0000},
        AlphaCase{"masked254Weight62", Op::Masked, 0x0000, 0xFFFF, 0xFFFF, 0, 254, 1, mix565(0, 0xFFFF, 62)},
        AlphaCase{"masked128Weight31", Op::Masked, 0x0000, 0xFFFF, 0xFFFF, 0, 128, 1, mix565(0, 0xFFFF, 31)},
        AlphaCase{"masked127NoAverage", Op::Masked, 0x0000, 0xFFFF, 0xFFFF, 0, 127, 1, mix565(0, 0xFFFF, 31)},
        AlphaCase{"masked4Weight0", Op::Masked, 0x0000, 0xFFFF, 0xFFFF, 0, 4, 1, 0x0000},
        AlphaCase{"keyedAlpha0Rejected", Op::KeyedAlpha, 0x1234, 0xFFFF, 0, 0, 0, 0, 0x1234},
        AlphaCase{"keyedAlpha255Stores", Op::KeyedAlpha, 0x1234, 0xABCD, 0, 0, 255, 1, 0xABCD},
        AlphaCase{"keyedAlpha127Average", Op::KeyedAlpha, 0xFFFF, 0xFFFF, 0, 0, 127, 1, 0xF7DE},
        AlphaCase{"keyedAlpha200Mix", Op::KeyedAlpha, 0x0000, 0xFFFF, 0, 0, 200, 1, mix565(0, 0xFFFF, 50)},
        AlphaCase{"keyedAlphaKeySkipped", Op::KeyedAlpha, 0x1234, COLOUR_KEY, 0, 0, 200, 1, 0x1234},
        AlphaCase{"tinted255Solid", Op::Tinted, 0x1234, 0xFFFF, 0, 0x07E0, 255, 1, 0x07E0},
        AlphaCase{"tinted2KeyedCopy", Op::Tinted, 0x1234, 0xABCD, 0, 0x07E0, 2, 1, 0xABCD},
        AlphaCase{"tinted0KeyedCopy", Op::Tinted, 0x1234, 0xABCD, 0, 0x07E0, 0, 1, 0xABCD},
        AlphaCase{"tinted127WhiteToBlack", Op::Tinted, 0x1234, 0xFFFF, 0, 0x0000, 127, 1, 0x7BEF},
        AlphaCase{"tinted128Mix", Op::Tinted, 0x1234, 0xFFFF, 0, 0x0000, 128, 1, mix565(0xFFFF, 0, 32)},
        AlphaCase{"tintedKeySkipped", Op::Tinted, 0x1234, COLOUR_KEY, 0, 0x0000, 255, 1, 0x1234}),
    [](const auto& info) { return std::string(info.param.name); });

// Two of the library's own blitters are compared here, not one with its reference. Their return
// values must agree as well, so a request that blit refuses has to be refused by blitAlpha.
TEST(BlitAlpha, Alpha255IsExactlyBlitEvenWhenRejected)
{
    std::mt19937 rng(5);
    Surface a, b, source;
    for (int round = 0; round < 500; ++round) {
        ref::randomSurface(a, rng, 16, COLOUR_KEY);
        ref::randomSurface(source, rng, 16, COLOUR_KEY);
        // The copy has to be taken before either call draws, so that both start from the same
        // pixels. The fixed seed repeats the same requests on every run.
        ref::copySurface(b, a);
        const ref::Request q = ref::randomRequest(rng, 16, a, source);
        ASSERT_EQ(blitAlpha(a, q.x, q.y, source, q.sx, q.sy, q.w, q.h, 255),
                  blit(b, q.x, q.y, source, q.sx, q.sy, q.w, q.h));
        ASSERT_TRUE(ref::samePixels(a, b));
    }
}

TEST(BlitKeyedAlpha, Alpha255IsBlitKeyed)
{
    std::mt19937 rng(6);
    Surface a, b, source;
    for (int round = 0; round < 500; ++round) {
        ref::randomSurface(a, rng, 16, COLOUR_KEY);
        ref::randomSurface(source, rng, 16, COLOUR_KEY);
        ref::copySurface(b, a);
        const ref::Request q = ref::randomRequest(rng, 16, a, source);
        // Both get the same key, so the pixels left out must match as well as those stored.
        ASSERT_EQ(blitKeyedAlpha(a, q.x, q.y, source, q.sx, q.sy, q.w, q.h, COLOUR_KEY, 255),
                  blitKeyed(b, q.x, q.y, source, q.sx, q.sy, q.w, q.h, COLOUR_KEY));
        ASSERT_TRUE(ref::samePixels(a, b));
    }
}

TEST(BlitMasked, MaskSmallerThanClippedAreaIsRejected)
{
    Scene s(0x1234, 0xFFFF);
    Surface small;
    small.resize(3, 4);
    small.fill(0xFFFF);
    // The whole 4 x 4 source is visible at 1, 1, but the mask has only 3 columns. The call must
    // return 0 and draw nothing, rather than draw the 3 columns that have a mask.
    EXPECT_EQ(blitMasked(s.destination, 1, 1, s.source, small, 255), 0);
    EXPECT_EQ(blitMasked(s.destination, 1, 1, s.source, 0, 0, 4, 4, small, 0, 0, 255), 0);
    EXPECT_EQ(s.inside(), 0x1234);
    // Cut at the left, the mask moves with the source (mx becomes 1) and
    // still overhangs; cut at the right, the 3 columns left fit.
    EXPECT_EQ(blitMasked(s.destination, -1, 1, s.source, 0, 0, 4, 4, small, 0, 0, 255), 0);
    // At x = 3 only destination columns 3 to 5 are left, so mask columns 0 to 2 are enough. At x =
    // -1 columns 1 to 3 would be needed, and the mask ends at 2.
    EXPECT_EQ(blitMasked(s.destination, 3, 1, s.source, 0, 0, 4, 4, small, 0, 0, 255), 1);
    // A narrowed mask clip counts the same way as a source clip.
    s.mask.clip = {1, 0, 4, 4};
    // The clip leaves mask columns 1 to 3. Drawn at 0, 0 the source needs column 0 too and is
    // refused; at x = -1 the cut removes just that column.
    EXPECT_EQ(blitMasked(s.destination, 0, 0, s.source, s.mask, 255), 0);
    EXPECT_EQ(blitMasked(s.destination, -1, 0, s.source, s.mask, 255), 1);
}

// ---------------------------------------------------------------------------
// Whole-width blits between Surfaces of one width walk their rows as one.

// The rows join only when every pitch equals the width and the pixel count
// fits an int; otherwise they come back untouched.
TEST(AsOneRow, JoinsOnlyRowsThatLieEndToEnd)
{
    // All rows point at this single pixel while the sizes claim up to 65535 x 65535, so asOneRow
    // may only calculate with the fields and must not walk the pixels.
    std::uint16_t pixel = 0;
    struct Case {
        const char* name;
        std::ptrdiff_t dPitch, sPitch, mPitch;
        // Decides whether the mask pointer is set. Without a mask, mPitch plays no part: the first
        // case joins although its mPitch is 0.
        bool mask;
        int w, h;
        bool joins;
    };
    const Case cases[] = {
        {"equal pitches", 176, 176, 0, false, 176, 220, true},
        {"with a mask of the same pitch", 9, 9, 9, true, 9, 3, true},
        {"a narrower rectangle", 176, 176, 0, false, 175, 220, false},
        {"a wider source", 176, 177, 0, false, 176, 220, false},
        {"a mask of another pitch", 9, 9, 10, true, 9, 3, false},
        {"one row already", 176, 176, 0, false, 176, 1, false},
        {"more pixels than an int counts", 65535, 65535, 0, false, 65535, 65535, false},
    };
    for (const Case& c : cases) {
        PixelRows rows;
        rows.d = &pixel;
        rows.s = &pixel;
        rows.m = c.mask ? &pixel : nullptr;
        rows.dPitch = c.dPitch;
        rows.sPitch = c.sPitch;
        rows.mPitch = c.mPitch;
        rows.w = c.w;
        rows.h = c.h;
        const PixelRows got = gfx_rows::asOneRow(rows);
        // The product is formed only for cases that join. For the last one, 65535 * 65535 is
        // 4294836225, which would overflow an int in the test itself.
        EXPECT_EQ(got.w, c.joins ? c.w * c.h : c.w) << c.name;
        EXPECT_EQ(got.h, c.joins ? 1 : c.h) << c.name;
        EXPECT_EQ(got.d, rows.d) << c.name;
        EXPECT_EQ(got.dPitch, rows.dPitch) << c.name;
    }
}

// Joined rows draw what the row-by-row reference draws, for widths whose rows
// end inside a vector (37, 5) or on one (176), under each rule of blitAlpha,
// with the rectangle clipped at the top and bottom.
TEST(BlitAlpha, WholeWidthRowsOfOneWidthMatchReference)
{
    std::mt19937 rng(1912);
    for (const int w : {176, 37, 5}) {
        // One alpha or more for each rule that mixes: 4 is the lowest with a weight above 0 (4 / 4
        // = 1), 127 averages, and 252 gives the highest weight, 63.
        for (const int alpha : {4, 127, 128, 200, 252}) {
            Surface destination, expected, source;
            destination.resize(static_cast<std::uint16_t>(w), 23);
            source.resize(static_cast<std::uint16_t>(w), 23);
            ref::fillRandom(destination, rng, COLOUR_KEY);
            ref::fillRandom(source, rng, COLOUR_KEY);
            ref::copySurface(expected, destination);
            // On 23 rows, -4 leaves source rows 4 to 22 and 6 leaves rows 0 to 16. The surfaces
            // are not refilled in between, so each draw works on the result of the one before.
            for (const int y : {0, -4, 6}) {
                ASSERT_EQ(blitAlpha(destination, 0, y, source, alpha), 1);
                ASSERT_EQ(ref::blitAlpha(expected, 0, y, source, 0, 0, source.width, source.height, alpha), 1);
                ASSERT_TRUE(ref::samePixels(destination, expected)) << "width " << w << " alpha " << alpha << " y " << y;
            }
        }
    }
}

// Rectangles narrower than a vector are drawn by blit, blitKeyed and
// blitAlpha themselves, without a kernel call; at width 4 and more the
// kernels take over. Each shape, at every edge of a clip rectangle narrower
// than the storage and wholly outside it, under each call (blitAlpha at
// every alpha rule), from another Surface and from the destination itself
// (its source rectangle overlapping where it draws).
TEST(OneSpriteCalls, SmallRectanglesAtEveryEdgeMatchReference)
{
    struct Shape {
        int w, h;
    };
    constexpr Shape SHAPES[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 7}, {4, 2}, {7, 3}};
    // Where the rectangle goes, relative to a clip of {2, 1, 10, 9}: the
    // offsets put it inside, across each edge, and past each edge; drawn
    // from its own Surface, one place overlaps its source rectangle (at 2, 2)
    // in the same rows, where each pixel reads the one just written.
    struct Place {
        const char* name;
        int x, y;
    };
    // The clip leaves columns 2 to 9 and rows 1 to 8. At the right edge, x = 8, a width of 3 keeps
    // columns 8 and 9 and loses one; at the left edge, x = 0, it keeps only column 2, and widths 1
    // and 2 vanish entirely.
    constexpr Place PLACES[] = {{"inside", 3, 3},       {"one right of the source", 3, 2}, {"left edge", 0, 3},
                                {"right edge", 8, 3},   {"top edge", 3, -1},               {"bottom edge", 3, 7},
                                {"corner", 0, -2},      {"past the right", 10, 3},         {"past the bottom", 3, 9}};
    using Blitter = std::function<int(Surface&, int, int, const Surface&, int, int, int, int)>;
    struct Call {
        std::string name;
        bool pixelByPixel;  // onto itself; blit and alpha 255 copy rows as blocks instead
        Blitter ours, reference;
    };
    // Each lambda appends its own last argument, so that all calls share one signature. It also
    // lets the arguments choose the overload, which the bare name of an overloaded function such
    // as blitAlpha could not do for std::function.
    std::vector<Call> calls = {
        {"blit", false, [](auto&&... a) { return blit(a...); }, [](auto&&... a) { return ref::blit(a...); }},
        {"blitKeyed", true, [](auto&&... a) { return blitKeyed(a..., COLOUR_KEY); },
         [](auto&&... a) { return ref::blitKeyed(a..., COLOUR_KEY); }},
    };
    // The lambdas run after this loop has ended, so they must capture alpha by value.
    for (const int alpha : {0, 1, 3, 4, 127, 128, 200, 254, 255})
        calls.push_back({"blitAlpha " + std::to_string(alpha), alpha != 255,
                         [alpha](auto&&... a) { return blitAlpha(a..., alpha); },
                         [alpha](auto&&... a) { return ref::blitAlpha(a..., alpha); }});
    std::mt19937 rng(517);
    Surface source;
    source.resize(9, 9);
    ref::fillRandom(source, rng, COLOUR_KEY);
    for (const Shape& shape : SHAPES) {
        for (const Place& place : PLACES) {
            for (const Call& call : calls) {
                for (const bool ontoItself : {false, true}) {
                    if (ontoItself && !call.pixelByPixel)
                        continue;
                    Surface destination, expected;
                    destination.resize(12, 11);
                    ref::fillRandom(destination, rng, COLOUR_KEY);
                    // Set before copySurface, because expected is given no clip of its own here.
                    destination.clip = {2, 1, 10, 9};
                    ref::copySurface(expected, destination);
                    const Surface& from = ontoItself ? destination : source;
                    // When drawing onto itself, the reference has to read from its own copy.
                    // Reading destination would show it pixels that the call under test has
                    // already changed.
                    const Surface& fromExpected = ontoItself ? expected : source;
                    const int got = call.ours(destination, place.x, place.y, from, 2, 2, shape.w, shape.h);
                    const int want = call.reference(expected, place.x, place.y, fromExpected, 2, 2, shape.w, shape.h);
                    const auto where = ::testing::Message() << call.name << " " << shape.w << "x" << shape.h << " "
                                                            << place.name << (ontoItself ? " onto itself" : "");
                    ASSERT_EQ(got, want) << where;
                    ASSERT_TRUE(ref::samePixels(destination, expected)) << where;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Random requests against the reference.

constexpr int ROUNDS = 6000;
constexpr int MAX_SIZE = 24;

TEST(AlphaRandom, EveryTranslucentBlitterMatchesReference)
{
    std::mt19937 rng(1222);
    Surface destination, expected, source, mask;
    int drawn = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        // Half of the rounds use an arbitrary key, so a blitter that compared with COLOUR_KEY
        // instead of its key argument would be caught.
        const std::uint16_t key = rng() % 2 ? COLOUR_KEY : static_cast<std::uint16_t>(rng());
        ref::randomSurface(destination, rng, MAX_SIZE, key);
        ref::randomSurface(source, rng, MAX_SIZE, key);
        ref::randomSurface(mask, rng, MAX_SIZE, key);
        ref::copySurface(expected, destination);
        const ref::Request q = ref::randomRequest(rng, MAX_SIZE, destination, source, &mask);
        // Alpha and colour are drawn in every round, even where the chosen blitter ignores them,
        // so the random sequence does not depend on the switch.
        const int alpha = ref::randomAlpha(rng);
        const auto colour = static_cast<std::uint16_t>(rng());
        int got = 0, want = 0;
        // Each of the six calls gets 1000 rounds. Cases 1 and 3 take the short overloads, which
        // must equal the full source rectangle starting at 0, 0.
        switch (round % 6) {
        case 0:
            got = blitAlpha(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h, alpha);
            want = ref::blitAlpha(expected, q.x, q.y, source, q.sx, q.sy, q.w, q.h, alpha);
            break;
        case 1:
            got = blitAlpha(destination, q.x, q.y, source, alpha);
            want = ref::blitAlpha(expected, q.x, q.y, source, 0, 0, source.width, source.height, alpha);
            break;
        case 2:
            got = blitMasked(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h, mask, q.mx, q.my, alpha);
            want = ref::blitMasked(expected, q.x, q.y, source, q.sx, q.sy, q.w, q.h, mask, q.mx, q.my, alpha);
            break;
        case 3:
            got = blitMasked(destination, q.x, q.y, source, mask, alpha);
            want = ref::blitMasked(expected, q.x, q.y, source, 0, 0, source.width, source.height, mask, 0, 0, alpha);
            break;
        case 4:
            got = blitKeyedAlpha(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h, key, alpha);
            want = ref::blitKeyedAlpha(expected, q.x, q.y, source, q.sx, q.sy, q.w, q.h, key, alpha);
            break;
        default:
            got = blitTinted(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h, colour, key, alpha);
            want = ref::blitTinted(expected, q.x, q.y, source, q.sx, q.sy, q.w, q.h, colour, key, alpha);
            break;
        }
        ASSERT_EQ(got, want) << "round " << round << " alpha " << alpha;
        ASSERT_TRUE(ref::samePixels(destination, expected)) << "round " << round << " alpha " << alpha;
        drawn += got;
    }
    // The return values are summed, so this asks for at least 751 accepted requests in 6000.
    // Without it the test could pass on refusals alone, where nothing is drawn and the surfaces
    // match trivially.
    EXPECT_GT(drawn, ROUNDS / 8);
}

// A Surface drawn onto itself (source, and mask, the destination) takes
// the pixel-by-pixel order: each pixel reads its source after every earlier
// pixel of the walk was written. (A plain blit copies rows as blocks instead.)
TEST(PixelRandom, SurfaceOntoItselfMatchesReference)
{
    // The blend calls of cases 5 to 8 occur in no other test here, so the tables are built once
    // before the loop.
    buildBlendTables();
    std::mt19937 rng(4242);
    Surface surface, expected;
    int drawn = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::uint16_t key = COLOUR_KEY;
        ref::randomSurface(surface, rng, MAX_SIZE, key);
        ref::copySurface(expected, surface);
        const ref::Request q = ref::randomRequest(rng, MAX_SIZE, surface, surface, &surface);
        const int alpha = ref::randomAlpha(rng);
        const int mode = 1 + static_cast<int>(rng() % 2);
        const auto colour = static_cast<std::uint16_t>(rng());
        // Stands for destination, source and mask in the reference calls, so that the reference
        // also reads back what it has just written.
        Surface& e = expected;
        int got = 0, want = 0;
        switch (round % 9) {
        case 0:
            got = blitKeyed(surface, q.x, q.y, surface, q.sx, q.sy, q.w, q.h, key);
            want = ref::blitKeyed(e, q.x, q.y, e, q.sx, q.sy, q.w, q.h, key);
            break;
        case 1:
        {
            // The low byte is tested because -1 or 511 copies just as 255 does. 254 takes its
            // place, which keeps the round in the mixing rule at weight 63.
            const int mixing = (alpha & 0xFF) == 255 ? 254 : alpha;  // 255 copies rows as blocks
            got = blitAlpha(surface, q.x, q.y, surface, q.sx, q.sy, q.w, q.h, mixing);
            want = ref::blitAlpha(e, q.x, q.y, e, q.sx, q.sy, q.w, q.h, mixing);
        }
            break;
        case 2:
            got = blitMasked(surface, q.x, q.y, surface, q.sx, q.sy, q.w, q.h, surface, q.mx, q.my, alpha);
            want = ref::blitMasked(e, q.x, q.y, e, q.sx, q.sy, q.w, q.h, e, q.mx, q.my, alpha);
            break;
        case 3:
            // Alpha 255 needs no replacement here: with a key, blitKeyedAlpha acts as blitKeyed,
            // which goes pixel by pixel.
            got = blitKeyedAlpha(surface, q.x, q.y, surface, q.sx, q.sy, q.w, q.h, key, alpha);
            want = ref::blitKeyedAlpha(e, q.x, q.y, e, q.sx, q.sy, q.w, q.h, key, alpha);
            break;
        case 4:
            got = blitTinted(surface, q.x, q.y, surface, q.sx, q.sy, q.w, q.h, colour, key, alpha);
            want = ref::blitTinted(e, q.x, q.y, e, q.sx, q.sy, q.w, q.h, colour, key, alpha);
            break;
        case 5:
            got = blitBlend(surface, q.x, q.y, surface, q.sx, q.sy, q.w, q.h, mode);
            want = ref::blitBlend(e, q.x, q.y, e, q.sx, q.sy, q.w, q.h, mode);
            break;
        case 6:
            got = blitBlendMasked(surface, q.x, q.y, surface, q.sx, q.sy, q.w, q.h, surface, q.mx, q.my, mode);
            want = ref::blitBlendMasked(e, q.x, q.y, e, q.sx, q.sy, q.w, q.h, e, q.mx, q.my, mode);
            break;
        case 7:
            got = washBlendMasked(surface, q.x, q.y, surface, q.sx, q.sy, q.w, q.h, colour, mode);
            want = ref::washBlendMasked(e, q.x, q.y, e, q.sx, q.sy, q.w, q.h, colour, mode);
            break;
        default:
            got = blitKeyedBlend(surface, q.x, q.y, surface, q.sx, q.sy, q.w, q.h, mode, key);
            want = ref::blitKeyedBlend(e, q.x, q.y, e, q.sx, q.sy, q.w, q.h, mode, key);
            break;
        }
        ASSERT_EQ(got, want) << "round " << round;
        ASSERT_TRUE(ref::samePixels(surface, expected)) << "round " << round;
        drawn += got;
    }
    EXPECT_GT(drawn, ROUNDS / 8);
}

} // namespace

} // namespace tinselby
