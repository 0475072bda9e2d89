// Copy, keyed and tag-plane blitters: the edge cases that matter, then random
// requests compared pixel for pixel with the plain reference loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include <tinselby/gfx/blit.h>
#include "raster_reference.h"

namespace tinselby {

namespace {

// A w x h Surface whose pixel (x, y) is (y << 8 | x) + base: every pixel distinct.
void numbered(Surface& s, int w, int h, int base = 1)
{
    // Values stay distinct only while both sizes are at most 256, since x takes the low byte and y
    // the high one. The largest picture here, 176 x 220, ends at (219 << 8 | 175) + 1 = 56240,
    // which still fits 16 bits. With base 1 no pixel of it is 0, so a copied pixel can't be
    // mistaken for one of a freshly sized destination.
    s.resize(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ref::at(s, x, y) = static_cast<std::uint16_t>(((y << 8) | x) + base);
}

TEST(Blit, FullScreenCopyAndOffScreenPlacements)
{
    Surface screen, picture;
    screen.resize(176, 220);
    numbered(picture, 176, 220);
    EXPECT_EQ(blit(screen, 0, 0, picture), 1);
    EXPECT_TRUE(ref::samePixels(screen, picture));
    screen.fill(0x1234);
    // At x = -176 the picture covers columns -176 to -1 and at x = 176 it starts one past the last
    // column, so both miss the screen by the smallest possible amount. A clipping test off by one
    // would draw a column here.
    EXPECT_EQ(blit(screen, -176, 0, picture), 0);
    EXPECT_EQ(blit(screen, 176, 0, picture), 0);
    EXPECT_EQ(blit(screen, 0, 220, picture), 0);
    for (int i = 0; i < 176 * 220; ++i)
        ASSERT_EQ(screen.pixels[i], 0x1234);
    // Whole rows between equally wide Surfaces, a band from the middle and
    // one cut by the bottom edge.
    Surface expected;
    // The copy is taken before the two bands are drawn, so the screen and the reference start from
    // the same pixels and may differ only by what the calls draw.
    ref::copySurface(expected, screen);
    EXPECT_EQ(blit(screen, 0, 5, picture, 0, 3, 176, 10), 1);
    // Rows 200 to 239 are asked for but the screen ends at 219, so only 20 rows survive, taken
    // from source rows 100 to 119.
    EXPECT_EQ(blit(screen, 0, 200, picture, 0, 100, 176, 40), 1);
    ref::blit(expected, 0, 5, picture, 0, 3, 176, 10);
    ref::blit(expected, 0, 200, picture, 0, 100, 176, 40);
    EXPECT_TRUE(ref::samePixels(screen, expected));
}

// Cases of the clipping rule, each as: destination clip, source clip,
// request, expected result, and which source pixel lands on the first drawn
// destination pixel.
struct ClipCase {
    const char* name;
    // Clips are left, top, right, bottom, with right and bottom exclusive: {0, 0, 30, 30} covers
    // columns and rows 0 to 29.
    ClipRect destinationClip;
    ClipRect sourceClip;
    // Kept as int, not 16 bits, so that a case can pass values such as 65535 or 65536 + 3 and
    // check how the call narrows them.
    int x, y, sx, sy, w, h;
    // 1 where something is left to draw after clipping, 0 where the request is refused or falls
    // wholly outside.
    int result;
    // Read only when the result is 1; cases that draw nothing leave both at 0.
    int firstSourceX, firstSourceY;
};

class BlitClipping : public ::testing::TestWithParam<ClipCase> {};

// Each case goes to the library and to the reference loop, and both must return the result written
// in the table. A wrong table entry therefore fails as well, instead of being taken for the
// library's behaviour.
TEST_P(BlitClipping, ResultAndPlacement)
{
    const ClipCase& c = GetParam();
    Surface destination, source;
    destination.resize(30, 30);
    destination.clip = c.destinationClip;
    numbered(source, 20, 20);
    source.clip = c.sourceClip;
    Surface expected;
    // The copy has to carry the clip along with the pixels, because the reference clips against
    // the clip of its own destination.
    ref::copySurface(expected, destination);
    EXPECT_EQ(blit(destination, c.x, c.y, source, c.sx, c.sy, c.w, c.h), c.result);
    EXPECT_EQ(ref::blit(expected, c.x, c.y, source, c.sx, c.sy, c.w, c.h), c.result);
    EXPECT_TRUE(ref::samePixels(destination, expected));
    if (c.result == 1) {
        // The first drawn pixel: the request's position, moved inside the clip.
        const int left = std::max<int>(ref::s16(c.x), c.destinationClip.left);
        // Narrowing comes before the clamp, as in the call itself. For quarterAtMinusTen, max(-10,
        // 0) gives 0 on both axes, so destination (0, 0) must hold source pixel (10, 10). For
        // positionWraps, 65535 narrows to -1 and clamps to 0, so source column 1 lands there.
        const int top = std::max<int>(ref::s16(c.y), c.destinationClip.top);
        EXPECT_EQ(ref::at(destination, left, top), ref::at(source, c.firstSourceX, c.firstSourceY));
    } else {
        // The destination was never filled and still holds zeros, while the numbered source has no
        // zero pixel, so even one stray write shows up.
        for (int i = 0; i < 30 * 30; ++i)
            ASSERT_EQ(destination.pixels[i], 0);
    }
}

constexpr ClipRect WHOLE30{0, 0, 30, 30};
constexpr ClipRect WHOLE20{0, 0, 20, 20};

// The destination cuts the request first, and what survives must then lie inside both the source's
// clip and its storage, or the whole call returns 0. In sourceRectPastStorage, 10 + 11 = 21 passes
// the 20 columns and nothing cuts it. In sourceClipPastStorage the clip would allow 21 columns but
// the storage does not. A destination clip larger than its storage is merely limited to it: at
// (25, 25) a 5 x 5 corner is drawn.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlitClipping,
    ::testing::Values(
        ClipCase{"quarterAtMinusTen", WHOLE30, WHOLE20, -10, -10, 0, 0, 20, 20, 1, 10, 10},
        ClipCase{"leftOverhangDrops5", WHOLE30, WHOLE20, -5, 0, 0, 0, 20, 20, 1, 5, 0},
        ClipCase{"atRightEdge", {0, 0, 10, 10}, WHOLE20, 10, 0, 0, 0, 5, 5, 0, 0, 0},
        ClipCase{"endsAtLeftEdge", {5, 0, 30, 30}, WHOLE20, 0, 0, 0, 0, 5, 5, 0, 0, 0},
        ClipCase{"zeroWidth", WHOLE30, WHOLE20, 0, 0, 0, 0, 0, 5, 0, 0, 0},
        ClipCase{"zeroHeight", WHOLE30, WHOLE20, 0, 0, 0, 0, 5, 0, 0, 0, 0},
        // Source clip starting at column 4: the overhang is cut by the
        // destination at x = -5 (survivors start at column 5) but not at x = -2.
        ClipCase{"sourceOverhangCut", WHOLE30, {4, 0, 20, 20}, -5, 0, 0, 0, 20, 20, 1, 5, 0},
        ClipCase{"sourceOverhangKept", WHOLE30, {4, 0, 20, 20}, -2, 0, 0, 0, 20, 20, 0, 0, 0},
        ClipCase{"sourceRectPastStorage", WHOLE30, WHOLE20, 0, 0, 10, 0, 11, 5, 0, 0, 0},
        ClipCase{"sourceClipPastStorage", WHOLE30, {0, 0, 40, 40}, 0, 0, 0, 0, 21, 5, 0, 0, 0},
        ClipCase{"destinationClipPastStorage", {0, 0, 50, 50}, WHOLE20, 25, 25, 0, 0, 20, 20, 1, 0, 0},
        ClipCase{"invertedDestinationClip", {20, 20, 10, 10}, WHOLE20, 0, 0, 0, 0, 20, 20, 0, 0, 0},
        // Only the low 16 bits of a position or size count: 65536 + 3 is 3,
        // 65535 as x is -1.
        ClipCase{"positionWraps", WHOLE30, WHOLE20, 65535, 0, 0, 0, 20, 20, 1, 1, 0},
        ClipCase{"sizeWraps", WHOLE30, WHOLE20, 0, 0, 0, 0, 65536 + 3, 3, 1, 0, 0},
        ClipCase{"hugePositionOffscreen", WHOLE30, WHOLE20, 32767, 0, 0, 0, 20, 20, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Blit, WholeSourceFormUsesSourceSizeAndClipSteps)
{
    Surface destination, source;
    destination.resize(30, 30);
    numbered(source, 20, 20);
    source.clip = {4, 0, 20, 20};
    // The whole-source form asks for columns 0..19; at x = -5 the destination
    // cuts columns 0..4, leaving only columns inside the source clip.
    EXPECT_EQ(blit(destination, -5, 0, source), 1);
    EXPECT_EQ(ref::at(destination, 0, 0), ref::at(source, 5, 0));
    // At x = 0 nothing is cut, so columns 0 to 3, which lie outside the source clip, survive. The
    // call is then refused as a whole; it does not trim the picture to columns 4 to 19.
    EXPECT_EQ(blit(destination, 0, 0, source), 0);
}

// A Surface that was never resized has no storage. It must be refused as destination at positions
// left of, on and right of the origin, and as source too.
TEST(Blit, DestinationWithoutStorageRejectsEverywhere)
{
    Surface empty, source;
    numbered(source, 4, 4);
    for (int x : {-4, 0, 3, 100})
        EXPECT_EQ(blit(empty, x, 0, source), 0);
    EXPECT_EQ(blit(source, 0, 0, empty), 0);
}

// The row moves one pixel to the right onto itself, so pixel x must end with the value pixel x - 1
// had before the call. A plain left-to-right loop would read pixels it had just written and spread
// the first value, 1, over the whole row.
TEST(Blit, OverlappingRowsWithinOneSurfaceAreCopiedAsBlocks)
{
    Surface s;
    numbered(s, 10, 1);
    EXPECT_EQ(blit(s, 1, 0, s, 0, 0, 9, 1), 1);
    for (int x = 1; x < 10; ++x)
        EXPECT_EQ(ref::at(s, x, 0), ((0 << 8) | (x - 1)) + 1);
}

TEST(BlitKeyed, AllKeySourceLeavesDestination)
{
    Surface destination, source;
    destination.resize(8, 8);
    destination.fill(0x0841);
    source.resize(4, 4);
    source.fill(COLOUR_KEY);
    // The result is 1 although no pixel changes: it reports that a rectangle was left after
    // clipping, not that anything was written.
    EXPECT_EQ(blitKeyed(destination, 2, 2, source, COLOUR_KEY), 1);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(destination.pixels[i], 0x0841);
}

TEST(BlitKeyedTag, HoleLeavesDestinationAndPlane)
{
    Surface destination, plane, sprite;
    destination.resize(8, 8);
    destination.fill(0x0101);
    plane.resize(8, 8);
    sprite.resize(3, 3);
    sprite.fill(0xABCD);
    ref::at(sprite, 1, 1) = COLOUR_KEY;
    EXPECT_EQ(blitKeyedTag(destination, plane, 2, 3, sprite, 0, 0, 3, 3, COLOUR_KEY, 7), 1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The 3 x 3 sprite at (2, 3) covers columns 2 to 4 and rows 3 to 5, and its key pixel
            // (1, 1) lands on (3, 4). There, both the destination and the plane must keep their
            // old values.
            const bool drawn = x >= 2 && x < 5 && y >= 3 && y < 6 && !(x == 3 && y == 4);
            EXPECT_EQ(ref::at(destination, x, y), drawn ? 0xABCD : 0x0101) << x << "," << y;
            EXPECT_EQ(ref::at(plane, x, y), drawn ? 7 : 0) << x << "," << y;
        }
    }
}

TEST(BlitKeyedTag, PlaneSmallerThanDestinationIsRejected)
{
    Surface destination, plane, sprite, noPlane;
    destination.resize(8, 8);
    // 8 x 7 gives 56 pixels, fewer than the 64 of the destination, so the tag and cover calls must
    // refuse before they draw anything, even though this sprite would only touch the first two
    // rows.
    plane.resize(8, 7);
    sprite.resize(2, 2);
    sprite.fill(1);
    EXPECT_EQ(blitKeyedTag(destination, plane, 0, 0, sprite, 0, 0, 2, 2, COLOUR_KEY, 7), 0);
    EXPECT_EQ(blitKeyedCover(destination, 0, 0, sprite, 0, 0, 2, 2, COLOUR_KEY, plane), 0);
    EXPECT_EQ(blitKeyedCover(destination, 0, 0, sprite, 0, 0, 2, 2, COLOUR_KEY, noPlane), 0);
    EXPECT_EQ(ref::at(destination, 0, 0), 0);
    // Same pixel count with another shape is enough: the plane is addressed
    // with the destination's width.
    Surface longPlane;
    longPlane.resize(64, 1);
    EXPECT_EQ(blitKeyedTag(destination, longPlane, 1, 1, sprite, 0, 0, 2, 2, COLOUR_KEY, 9), 1);
    // Destination pixel (1, 1) is index 1 * 8 + 1 = 9 in the plane. Using the plane's own width of
    // 64 would give index 65, past its storage.
    EXPECT_EQ(longPlane.pixels[1 * 8 + 1], 9);
    EXPECT_EQ(longPlane.pixels[2 * 8 + 2], 9);
}

TEST(ProbeOverlap, EmptyPlaneTopmostLeftmostAndStrictSourceTest)
{
    Surface plane, sprite;
    plane.resize(16, 16);
    sprite.resize(4, 4);
    sprite.fill(0x1111);
    ref::at(sprite, 0, 0) = COLOUR_KEY;

    // Starting values no result would give by chance: a probe that finds nothing still returns 1
    // and sets the hit to 0, but must leave both coordinates as they were.
    std::uint16_t hit = 99;
    int hx = -7, hy = -8;
    EXPECT_EQ(probeOverlap(plane, 5, 5, sprite, 0, 0, 4, 4, hit, hx, hy, COLOUR_KEY), 1);
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(hx, -7);
    EXPECT_EQ(hy, -8);

    ref::at(plane, 5, 5) = 3;  // under the sprite's key pixel: ignored
    ref::at(plane, 8, 7) = 4;
    ref::at(plane, 6, 7) = 5;  // same row, further left: found first
    ref::at(plane, 5, 8) = 6;  // lower row
    EXPECT_EQ(probeOverlap(plane, 5, 5, sprite, 0, 0, 4, 4, hit, hx, hy, COLOUR_KEY), 1);
    // The search goes row by row from the top and left to right within a row, so (6, 7) wins over
    // (8, 7) and over (5, 8), which lies further left but lower.
    EXPECT_EQ(hit, 5);
    EXPECT_EQ(hx, 6);
    EXPECT_EQ(hy, 7);

    // The source rectangle must lie inside the source clip before clipping,
    // even where the plane clip would cut the overhang.
    sprite.clip = {1, 0, 4, 4};
    hit = 42;
    // At x = -1 the plane would cut away column 0, the only one outside the sprite's clip, and a
    // blit would accept such a request. The probe checks the full rectangle first and returns 0,
    // yet it still resets the hit from 42 to 0.
    EXPECT_EQ(probeOverlap(plane, -1, 5, sprite, 0, 0, 4, 4, hit, hx, hy, COLOUR_KEY), 0);
    EXPECT_EQ(hit, 0);
}

// The cover call marks the plane with 0xFFFF under non-key pixels only, here (2, 1) and (0, 2) of
// the sprite, which land on (6, 5) and (4, 6). The probe must report (6, 5), since the higher row
// counts before the further left column.
TEST(ProbeOverlap, FindsCoverOfTheSameSprite)
{
    Surface destination, plane, sprite;
    destination.resize(12, 12);
    plane.resize(12, 12);
    sprite.resize(3, 3);
    sprite.fill(COLOUR_KEY);
    ref::at(sprite, 2, 1) = 0x0F0F;
    ref::at(sprite, 0, 2) = 0x0F0F;
    EXPECT_EQ(blitKeyedCover(destination, 4, 4, sprite, 0, 0, 3, 3, COLOUR_KEY, plane), 1);
    std::uint16_t hit = 0;
    int hx = 0, hy = 0;
    EXPECT_EQ(probeOverlap(plane, 4, 4, sprite, 0, 0, 3, 3, hit, hx, hy, COLOUR_KEY), 1);
    EXPECT_EQ(hit, 0xFFFF);
    EXPECT_EQ(hx, 6);
    EXPECT_EQ(hy, 5);
}

TEST(CopyTile16, CopiesExactlyTheBlock)
{
    Surface destination, source;
    destination.resize(40, 40);
    destination.fill(0x5555);
    // The block read is columns 18 to 33 and rows 2 to 17, so it ends exactly at the source's
    // right edge. Source values stay below 0x1400 and never equal the 0x5555 fill, so a pixel
    // written outside the block is noticed.
    numbered(source, 34, 20);
    copyTile16(destination, 6, 3, source, 18, 2);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 6 && x < 22 && y >= 3 && y < 19;
            ASSERT_EQ(ref::at(destination, x, y), inside ? ref::at(source, x - 6 + 18, y - 3 + 2) : 0x5555);
        }
}

// ---------------------------------------------------------------------------
// Random requests against the reference.

constexpr int ROUNDS = 6000;
constexpr int MAX_SIZE = 24;

TEST(BlitRandom, CopyAndKeyedMatchReference)
{
    // A fixed seed makes each run go through the same requests, so the round number printed on a
    // failure is enough to find the case again.
    std::mt19937 rng(20261222);
    Surface destination, expected, source;
    int drawn = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::uint16_t key = rng() % 2 ? COLOUR_KEY : static_cast<std::uint16_t>(rng());
        ref::randomSurface(destination, rng, MAX_SIZE, key);
        ref::randomSurface(source, rng, MAX_SIZE, key);
        ref::copySurface(expected, destination);
        const ref::Request q = ref::randomRequest(rng, MAX_SIZE, destination, source);
        int got, want;
        if (round % 2 == 0) {
            got = blit(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h);
            want = ref::blit(expected, q.x, q.y, source, q.sx, q.sy, q.w, q.h);
        } else {
            got = blitKeyed(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h, key);
            want = ref::blitKeyed(expected, q.x, q.y, source, q.sx, q.sy, q.w, q.h, key);
        }
        ASSERT_EQ(got, want) << "round " << round;
        ASSERT_TRUE(ref::samePixels(destination, expected)) << "round " << round;
        drawn += got;
    }
    // At least 751 of the 6000 calls must return 1. Without this bound the test could pass with
    // both sides refusing nearly every request.
    EXPECT_GT(drawn, ROUNDS / 8);  // the cases reach the pixel loops often
}

TEST(BlitRandom, WholeSourceFormsMatchReference)
{
    std::mt19937 rng(7);
    Surface destination, expected, source;
    int drawn = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        ref::randomSurface(destination, rng, MAX_SIZE, COLOUR_KEY);
        ref::randomSurface(source, rng, MAX_SIZE, COLOUR_KEY);
        ref::copySurface(expected, destination);
        // Only the position of the request is used; the reference is given the source's full size
        // explicitly, which is what the short forms must stand for.
        const ref::Request q = ref::randomRequest(rng, MAX_SIZE, destination, source);
        int got, want;
        if (round % 2 == 0) {
            got = blit(destination, q.x, q.y, source);
            want = ref::blit(expected, q.x, q.y, source, 0, 0, source.width, source.height);
        } else {
            got = blitKeyed(destination, q.x, q.y, source, COLOUR_KEY);
            want = ref::blitKeyed(expected, q.x, q.y, source, 0, 0, source.width, source.height, COLOUR_KEY);
        }
        ASSERT_EQ(got, want) << "round " << round;
        ASSERT_TRUE(ref::samePixels(destination, expected)) << "round " << round;
        drawn += got;
    }
    EXPECT_GT(drawn, ROUNDS / 8);  // the cases reach the pixel loops often
}

TEST(BlitRandom, TagPlaneAndProbeMatchReference)
{
    std::mt19937 rng(99);
    Surface destination, expected, plane, expectedPlane, source;
    int drawn = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::uint16_t key = COLOUR_KEY;
        ref::randomSurface(destination, rng, MAX_SIZE, key);
        ref::randomSurface(source, rng, MAX_SIZE, key);
        // Mostly a plane the destination's size, sometimes another.
        if (rng() % 4 == 0) {
            // Such a plane can have too few pixels, where both sides must refuse, or enough pixels
            // in another shape, where both address it with the destination's width.
            ref::randomSurface(plane, rng, MAX_SIZE, key);
        } else {
            plane.release();
            plane.resize(destination.width, destination.height);
            if (rng() % 2)
                ref::fillRandom(plane, rng, 0);
        }
        ref::copySurface(expected, destination);
        ref::copySurface(expectedPlane, plane);
        const ref::Request q = ref::randomRequest(rng, MAX_SIZE, destination, source);
        const std::uint16_t tag = static_cast<std::uint16_t>(rng());
        int got, want;
        // Every fourth round goes to each call: tag, cover, probe (the default, remainder 2) and
        // tag with the destination as its own source.
        switch (round % 4) {
        case 0:
            got = blitKeyedTag(destination, plane, q.x, q.y, source, q.sx, q.sy, q.w, q.h, key, tag);
            want = ref::blitKeyedTag(expected, expectedPlane, q.x, q.y, source, q.sx, q.sy, q.w, q.h, key, tag);
            break;
        case 3:
            // The destination as its own source: pixel by pixel in walk order.
            got = blitKeyedTag(destination, plane, q.x, q.y, destination, q.sx, q.sy, q.w, q.h, key, tag);
            // The reference reads from its own copy, not from the destination, which the call
            // above has already changed.
            want = ref::blitKeyedTag(expected, expectedPlane, q.x, q.y, expected, q.sx, q.sy, q.w, q.h, key, tag);
            break;
        case 1:
            got = blitKeyedCover(destination, q.x, q.y, source, q.sx, q.sy, q.w, q.h, key, plane);
            // Cover has no reference loop of its own: it must equal a tag blit with the tag
            // 0xFFFF.
            want = ref::blitKeyedTag(expected, expectedPlane, q.x, q.y, source, q.sx, q.sy, q.w, q.h, key, 0xFFFF);
            break;
        default: {
            // The two hits start out different, so they can only match if both sides write one.
            // The coordinates start equal because a probe without a find leaves them alone.
            std::uint16_t hit = 1, wantHit = 2;
            int hx = -1, hy = -2, wantX = -1, wantY = -2;
            got = probeOverlap(plane, q.x, q.y, source, q.sx, q.sy, q.w, q.h, hit, hx, hy, key);
            want = ref::probeOverlap(plane, q.x, q.y, source, q.sx, q.sy, q.w, q.h, wantHit, wantX, wantY, key);
            ASSERT_EQ(hit, wantHit) << "round " << round;
            ASSERT_EQ(hx, wantX) << "round " << round;
            ASSERT_EQ(hy, wantY) << "round " << round;
            break;
        }
        }
        ASSERT_EQ(got, want) << "round " << round;
        ASSERT_TRUE(ref::samePixels(destination, expected)) << "round " << round;
        // Checked after probes as well, where neither the destination nor the plane may have
        // changed.
        ASSERT_TRUE(ref::samePixels(plane, expectedPlane)) << "round " << round;
        drawn += got;
    }
    EXPECT_GT(drawn, ROUNDS / 8);
}

} // namespace

} // namespace tinselby
