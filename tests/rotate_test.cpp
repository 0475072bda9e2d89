/*
 * These GoogleTest cases check blitRotated and blitRotatedCover, which draw a source rectangle
 * turned about a centre point, with angles in hundredths of a degree and 18000 as upright. The
 * fixed examples paint a source whose pixels each encode their own position, draw it, and read
 * back from the destination which source pixel landed where. The random cases draw the same scene
 * twice, once with the blitter and once with a slow per-pixel reference, and compare return
 * values, pixels and cover tags. A return of 0 means the call was rejected, while 1 means it was
 * processed, even if clipping or the radius left nothing to store.
 */
#include <tinselby/gfx/rotate.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <tinselby/fixmath/fixmath.h>

namespace tinselby {

namespace {

// Source pixel (i, j) of a test sheet: distinct, never 0 or the key.
std::uint16_t tagOf(int i, int j) { return static_cast<std::uint16_t>(0x0100 + j * 64 + i + 1); }

// Tags step by 64 per row, so a sheet of several rows must be at most 64 wide: pixel (64, 0) would
// get the same tag as (0, 1). A wider sheet works only with a single row.
void paintSheet(Surface& s)
{
    for (int j = 0; j < s.height; ++j)
        for (int i = 0; i < s.width; ++i)
            s.pixels[j * s.width + i] = tagOf(i, j);
}

// Where each source pixel landed: destination (X, Y) -> source (i, j), or none.
struct Landing {
    int i, j;
};
// Packs each landing as j * 1000 + i, so 5003 is source row 5, column 3; dividing by 1000 gives
// the row back. A destination pixel that matches no tag stays -1, which is why undrawn pixels must
// not hold a tag value.
std::vector<std::vector<int>> landings(const Surface& d, const Surface& src)
{
    std::vector<std::vector<int>> out(d.height, std::vector<int>(d.width, -1));
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int j = 0; j < src.height; ++j)
                for (int i = 0; i < src.width; ++i)
                    if (d.pixels[y * d.width + x] == tagOf(i, j))
                        out[y][x] = j * 1000 + i;
    return out;
}

TEST(BlitRotated, UprightAndHalfTurnExamples)
{
    Surface src;
    src.resize(4, 6);
    paintSheet(src);
    // The blitter's radius is this result shifted right by 10: 3768 >> 10 is 3. The arguments are
    // twice the width and height, here 4 and 6. Around centre 6 the half-open square covers 3..8
    // on both axes, which just holds the upright picture.
    EXPECT_EQ(hypotApprox(8, 12), 3768);

    Surface d;
    d.resize(16, 16);
    EXPECT_EQ(blitRotated(d, 6, 6, src, 0, 0, 4, 6, 18000), 1);
    // Upright: source (i, j) at (6 - 2 + i, 6 - 3 + j), columns 4..7, rows 3..8.
    auto at = landings(d, src);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x <= 7 && y >= 3 && y <= 8;
            EXPECT_EQ(at[y][x], inside ? (y - 3) * 1000 + (x - 4) : -1) << x << "," << y;
        }

    Surface h;
    h.resize(16, 16);
    // With the cosine term at -1, the source position is u = 2 - px and v = 3 - py, where px and
    // py are offsets from the centre. Column 5 has px = -1 and so u = 3. Source row 0 would need
    // py = 3, which is row 9, one past the square.
    EXPECT_EQ(blitRotated(h, 6, 6, src, 0, 0, 4, 6, 0), 1);
    // Half a turn: columns 5..8, rows 4..8; the bottom row (j = 5) on row 4,
    // the rightmost column (i = 3) on column 5; the top row is not drawn.
    at = landings(h, src);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 5 && x <= 8 && y >= 4 && y <= 8;
            EXPECT_EQ(at[y][x], inside ? (5 - (y - 4)) * 1000 + (3 - (x - 5)) : -1) << x << "," << y;
        }
}

TEST(BlitRotated, RadiusLimitsWhatIsDrawn)
{
    Surface src;
    src.resize(100, 1);
    paintSheet(src);
    // 49404 >> 10 is 48, slightly less than half of the 100-pixel width, so the ends of the strip
    // are cut off.
    EXPECT_EQ(hypotApprox(200, 2), 49404);
    Surface d;
    d.resize(120, 5);
    EXPECT_EQ(blitRotated(d, 60, 2, src, 0, 0, 100, 1, 18000), 1);
    for (int x = 0; x < 120; ++x) {
        // The square spans 60 - 48 = 12 up to 107. Column 12 is 48 left of the centre and samples
        // source column 50 - 48 = 2, so source columns 0, 1, 98 and 99 do not appear.
        const bool inside = x >= 12 && x <= 107;
        EXPECT_EQ(d.pixels[2 * 120 + x], inside ? tagOf(x - 12 + 2, 0) : 0) << x;
    }

    Surface one;
    one.resize(1, 1);
    one.pixels[0] = 0x1234;
    Surface e;
    e.resize(8, 8);
    // A 1 x 1 source has radius 0, so its square is empty and the result depends only on the
    // centre. Both ends of the clip, 2 and 6, are accepted; 1 and 7 are rejected.
    e.clip = {2, 2, 6, 6};
    EXPECT_EQ(blitRotated(e, 3, 3, one, 0, 0, 1, 1, 18000), 1);
    EXPECT_EQ(blitRotated(e, 6, 6, one, 0, 0, 1, 1, 18000), 1);  // x = R, y = B still processed
    EXPECT_EQ(blitRotated(e, 7, 3, one, 0, 0, 1, 1, 18000), 0);
    EXPECT_EQ(blitRotated(e, 1, 3, one, 0, 0, 1, 1, 18000), 0);
    // Even the calls that returned 1 must leave the destination untouched, because a square of
    // radius 0 contains no pixels.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(e.pixels[k], 0);
}

TEST(BlitRotated, Rejections)
{
    Surface src;
    src.resize(10, 10);
    paintSheet(src);
    src.clip = {1, 1, 9, 9};
    Surface d;
    d.resize(32, 32);
    // This rectangle fills the source clip exactly, from 1 up to 9 on both axes, and is the
    // accepted baseline. The rejections below each change one thing about it.
    EXPECT_EQ(blitRotated(d, 16, 16, src, 1, 1, 8, 8, 1234), 1);
    // Wipes what the accepted call drew, so the loop further down proves that the rejected calls
    // stored nothing.
    d.fill(0);
    EXPECT_EQ(blitRotated(d, 16, 16, src, 0, 1, 8, 8, 1234), 0);  // one column left of the clip
    EXPECT_EQ(blitRotated(d, 16, 16, src, 1, 1, 9, 8, 1234), 0);  // one column past it
    EXPECT_EQ(blitRotated(d, 16, 16, src, 1, 2, 8, 8, 1234), 0);  // one row past it
    EXPECT_EQ(blitRotated(d, 16, 16, src, 1, 1, 0, 8, 1234), 0);  // empty rectangle
    EXPECT_EQ(blitRotated(d, 300, 16, src, 1, 1, 8, 8, 1234), 0);
    EXPECT_EQ(blitRotated(d, 16, -300, src, 1, 1, 8, 8, 1234), 0);
    // Only the low 16 bits of a position count: 65536 + 16 is 16.
    EXPECT_EQ(blitRotated(d, 65536 + 300, 16, src, 1, 1, 8, 8, 1234), 0);
    for (int k = 0; k < 32 * 32; ++k)
        ASSERT_EQ(d.pixels[k], 0);
    Surface none;
    EXPECT_EQ(blitRotated(none, 0, 0, src, 1, 1, 8, 8, 0), 1);  // the square only touches the empty clip
    EXPECT_EQ(blitRotated(none, 10, 0, src, 1, 1, 8, 8, 0), 0);
}

TEST(BlitRotated, QuarterTurnsPutTheTopEdgeAlongASide)
{
    Surface src;
    src.resize(4, 6);
    paintSheet(src);
    // With radius 3 around 8 the square covers columns 5..10. At 9000 the source row is 3 + px, so
    // column 5 shows row 0 and column 10 shows row 5. At 27000 it is 3 - px: column 6 shows row 5,
    // column 10 shows row 1, and row 0 would need column 11.
    for (const int angle : {9000, 27000}) {
        Surface d;
        d.resize(16, 16);
        blitRotated(d, 8, 8, src, 0, 0, 4, 6, angle);
        const auto at = landings(d, src);
        int minX = 99, maxX = -1, topMin = 99, topMax = -1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                if (at[y][x] < 0)
                    continue;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                // At 9000 the source's top row lies along the left side; at
                // 27000 it lies along the right, just outside the square, so
                // the bottom row lies along the left.
                if (at[y][x] / 1000 == (angle == 9000 ? 0 : 5)) {
                    topMin = std::min(topMin, x);
                    topMax = std::max(topMax, x);
                }
            }
        // Both start out crossed (99 and -1), so this fails if the expected row was never found,
        // before the equality checks below can mislead.
        ASSERT_LE(topMin, topMax) << angle;
        EXPECT_EQ(topMin, topMax) << angle;  // one column
        EXPECT_EQ(topMin, minX) << angle;
        EXPECT_EQ(at[8][maxX] / 1000, angle == 9000 ? 5 : 1) << angle;
    }
}

// Draws one fixed scene in which only the angle varies, so two results can be compared directly.
// The pixels are copied into a vector because d ends with this call.
std::vector<std::uint16_t> picture(int angle)
{
    Surface src;
    src.resize(7, 5);
    paintSheet(src);
    Surface d;
    d.resize(24, 24);
    blitRotated(d, 12, 12, src, 0, 0, 7, 5, angle);
    return std::vector<std::uint16_t>(d.pixels, d.pixels + 24 * 24);
}

TEST(BlitRotated, AnglesATurnApartGiveTheSamePicture)
{
    EXPECT_EQ(picture(-18000), picture(18000));
    EXPECT_EQ(picture(54000), picture(18000));
    EXPECT_EQ(picture(36000), picture(0));
    EXPECT_EQ(picture(-36000), picture(0));
    EXPECT_EQ(picture(72000), picture(0));
    // Guards the equalities around it: they would all hold if the angle were ignored.
    EXPECT_NE(picture(9000), picture(27000));
    // Beyond the folded range the angle is reduced modulo a turn.
    EXPECT_EQ(picture(18000 + 36000 * 50), picture(18000));
    EXPECT_EQ(picture(-18000 - 36000 * 50), picture(18000));
    // The largest value leaves 11647 after division by 36000. The smallest leaves -11648, since %
    // keeps the sign in C++, so a turn is added to reach 24352.
    EXPECT_EQ(picture(std::numeric_limits<std::int32_t>::max()), picture(std::numeric_limits<std::int32_t>::max() % 36000));
    EXPECT_EQ(picture(std::numeric_limits<std::int32_t>::min()),
              picture(std::numeric_limits<std::int32_t>::min() % 36000 + 36000));
}

TEST(BlitRotatedCover, KeyPixelsStayOutOfPictureAndTags)
{
    Surface src;
    src.resize(6, 6);
    paintSheet(src);
    // In a sheet 6 wide, every third pixel means columns 0 and 3 of each row become the key.
    for (int k = 0; k < 36; k += 3)
        src.pixels[k] = COLOUR_KEY;
    src.pixels[1] = 0;  // black is drawn like any colour
    Surface d, tags;
    d.resize(20, 20);
    tags.resize(20, 20);
    d.fill(0x5555);
    EXPECT_EQ(blitRotatedCover(d, 10, 10, src, 0, 0, 6, 6, 4500, tags), 1);
    Surface plain;
    plain.resize(20, 20);
    plain.fill(0x5555);
    // The plain blit of the same scene serves as the expected picture: asking for cover tags must
    // not change which pixels are drawn.
    blitRotated(plain, 10, 10, src, 0, 0, 6, 6, 4500);
    int drawn = 0;
    for (int k = 0; k < 400; ++k) {
        EXPECT_EQ(d.pixels[k], plain.pixels[k]);
        EXPECT_NE(d.pixels[k], COLOUR_KEY);
        // The tag plane must agree with the picture in both directions: a marked pixel has lost
        // the 0x5555 background, and an unmarked one still has it.
        if (tags.pixels[k] == 0xFFFF) {
            ++drawn;
            EXPECT_NE(d.pixels[k] == 0x5555 ? 1 : 0, 1) << k;
        } else {
            EXPECT_EQ(tags.pixels[k], 0);
            EXPECT_EQ(d.pixels[k], 0x5555) << k;
        }
    }
    // Makes sure the marked branch above really ran.
    EXPECT_GT(drawn, 10);

    Surface small;
    small.resize(20, 19);
    EXPECT_EQ(blitRotatedCover(d, 10, 10, src, 0, 0, 6, 6, 4500, small), 0);  // plane smaller than the destination
    for (int k = 0; k < 380; ++k)
        ASSERT_EQ(small.pixels[k], 0);
}

// Plain reference: every pixel of the clipped square sampled by the direct
// formula U = cu + c*px - s*py, V = cv + s*px + c*py.
int referenceRotated(Surface& d, int x, int y, const Surface& src, int sx, int sy, int w, int h, int angle,
                     Surface* tags)
{
    // A source rectangle that sticks out of its clip is refused as a whole, not trimmed.
    if (sx < src.clip.left || sy < src.clip.top || sx + w > src.clip.right || sy + h > src.clip.bottom)
        return 0;
    const std::int64_t r = hypotApprox(2 * w, 2 * h) >> 10;
    // One fold brings -36000..72000 into 0..36000; angles further out are not handled here, so
    // callers must stay in that range. Exactly 36000 is left as it is.
    int a = angle;
    if (a < 0)
        a += 36000;
    if (a > 36000)
        a -= 36000;
    // The division comes after the fold, when the angle is no longer negative, and it drops the
    // last digit: -5 becomes 35995 and then 3599, whereas dividing first would give 0.
    const std::int64_t s = sinDeci(a / 10), c = negCosDeci(a / 10);
    const int L = d.clip.left, T = d.clip.top, R = d.clip.right, B = d.clip.bottom;
    // The comparisons are strict, so a square that merely touches the clip goes on, draws nothing
    // in the empty loops below and still returns 1.
    if (x - r + 2 * r < L || x - r > R || y - r + 2 * r < T || y - r > B)
        return 0;
    if (w == 0 || h == 0)
        return 0;
    // The centre of the source rectangle in 16.16 fixed point. Multiplying by 32768 halves and
    // scales in one step, keeping the half pixel of odd sizes: width 5 at 0 gives 163840, which is
    // 2.5.
    const std::int64_t cu = (2 * sx + w) * 32768, cv = (2 * sy + h) * 32768;
    for (std::int64_t Y = std::max<std::int64_t>(y - r, T); Y < std::min<std::int64_t>(y + r, B); ++Y)
        for (std::int64_t X = std::max<std::int64_t>(x - r, L); X < std::min<std::int64_t>(x + r, R); ++X) {
            const std::int64_t px = X - x, py = Y - y;
            const std::int64_t U = cu + c * px - s * py, V = cv + s * px + c * py;
            // The shift rounds down, so a position just left of column 0 becomes -1 and is
            // skipped. Rounding towards zero would wrongly count it as column 0.
            const std::int64_t u = U >> 16, v = V >> 16;
            if (u < sx || u >= sx + w || v < sy || v >= sy + h)
                continue;
            const std::uint16_t p = src.getPixel(static_cast<int>(u), static_cast<int>(v));
            if (p == COLOUR_KEY)
                continue;
            d.pixels[Y * d.width + X] = p;
            if (tags)
                tags->pixels[Y * d.width + X] = 0xFFFF;
        }
    return 1;
}

TEST(BlitRotated, MatchesTheDirectFormulaOnRandomCases)
{
    // The fixed seed lets a failing iteration be repeated with the same build. Adding or removing
    // a draw from rng changes every case after it.
    std::mt19937 rng(4711);
    for (int iteration = 0; iteration < 1500; ++iteration) {
        Surface src;
        src.resize(static_cast<std::uint16_t>(1 + rng() % 40), static_cast<std::uint16_t>(1 + rng() % 40));
        for (int k = 0; k < src.width * src.height; ++k)
            src.pixels[k] = rng() % 5 == 0 ? COLOUR_KEY : static_cast<std::uint16_t>(rng());
        // The origin may equal the source size, which forces an empty rectangle, so the zero-size
        // rejection is exercised too.
        std::uniform_int_distribution<int> sxd(0, src.width), syd(0, src.height);
        const int sx = sxd(rng), sy = syd(rng);
        const int w = std::uniform_int_distribution<int>(0, src.width - sx)(rng);
        const int h = std::uniform_int_distribution<int>(0, src.height - sy)(rng);
        // Moves the clip one column past the origin, for example to 4 when sx is 3, which forces a
        // rejection.
        if (rng() % 8 == 0)
            src.clip.left = static_cast<std::uint16_t>(std::min<int>(src.width, 1 + sx));  // reject some
        Surface d, d2, tags, tags2;
        const std::uint16_t dw = static_cast<std::uint16_t>(1 + rng() % 50), dh = static_cast<std::uint16_t>(1 + rng() % 50);
        d.resize(dw, dh);
        d2.resize(dw, dh);
        tags.resize(dw, dh);
        tags2.resize(dw, dh);
        const int l = static_cast<int>(rng() % dw), t = static_cast<int>(rng() % dh);
        // The right and bottom edges may equal the left and top, so empty clips occur as well.
        // Values in a braced list are evaluated left to right, which keeps the order of the draws
        // fixed.
        d.clip = d2.clip = {static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(t),
                            static_cast<std::uint16_t>(l + rng() % (dw - l + 1)),
                            static_cast<std::uint16_t>(t + rng() % (dh - t + 1))};
        // Both destinations start with the same noise, so a pixel stored by only one side shows up
        // as a difference.
        for (int k = 0; k < dw * dh; ++k)
            d.pixels[k] = d2.pixels[k] = static_cast<std::uint16_t>(rng());
        // Positions reach beyond destinations of at most 50 x 50, so some squares miss them. The
        // angles span just what the reference's single fold can handle.
        std::uniform_int_distribution<int> pos(-30, 80), angles(-36000, 72000);
        const int x = pos(rng), y = pos(rng), angle = angles(rng);
        const bool cover = iteration % 2 == 0;
        const int got = cover ? blitRotatedCover(d, x, y, src, sx, sy, w, h, angle, tags)
                              : blitRotated(d, x, y, src, sx, sy, w, h, angle);
        const int want = referenceRotated(d2, x, y, src, sx, sy, w, h, angle, cover ? &tags2 : nullptr);
        ASSERT_EQ(got, want) << "iteration " << iteration;
        ASSERT_TRUE(std::equal(d.pixels, d.pixels + dw * dh, d2.pixels)) << "iteration " << iteration;
        // On iterations without cover neither plane is passed on, so both must still be as resize
        // left them.
        ASSERT_TRUE(std::equal(tags.pixels, tags.pixels + dw * dh, tags2.pixels)) << "iteration " << iteration;
    }
}

// Random cases that all draw: a source rectangle of at least 4 x 4 inside
// its clip, the centre inside the destination's clip, every angle to the
// hundredth of a degree. Each must store pixels, and store the very pixels
// the direct formula gives, so that how the hundredths become tenths
// (truncated, never rounded) and every clip edge show in the comparison.
TEST(BlitRotated, RandomCasesThatDrawMatchTheDirectFormula)
{
    std::mt19937 rng(2512);
    long drawnPixels = 0;
    for (int iteration = 0; iteration < 1500; ++iteration) {
        Surface src;
        src.resize(static_cast<std::uint16_t>(4 + rng() % 37), static_cast<std::uint16_t>(4 + rng() % 37));
        // The modulus keeps ordinary colours below 0xF81F, so none can equal the 0xFFFF that fills
        // the destinations.
        for (int k = 0; k < src.width * src.height; ++k)
            src.pixels[k] = rng() % 5 == 0 ? COLOUR_KEY : static_cast<std::uint16_t>(rng() % 0xF81F);
        const int w = std::uniform_int_distribution<int>(4, src.width)(rng);
        const int h = std::uniform_int_distribution<int>(4, src.height)(rng);
        const int sx = std::uniform_int_distribution<int>(0, src.width - w)(rng);
        const int sy = std::uniform_int_distribution<int>(0, src.height - h)(rng);

        const std::uint16_t dw = static_cast<std::uint16_t>(8 + rng() % 60), dh = static_cast<std::uint16_t>(8 + rng() % 60);
        Surface d, d2, tags, tags2;
        d.resize(dw, dh);
        d2.resize(dw, dh);
        tags.resize(dw, dh);
        tags2.resize(dw, dh);
        // A clip of at least 4 x 4 somewhere in the destination, the centre inside it.
        const int l = static_cast<int>(rng() % (dw - 3)), t = static_cast<int>(rng() % (dh - 3));
        const int r = std::uniform_int_distribution<int>(l + 4, dw)(rng);
        const int b = std::uniform_int_distribution<int>(t + 4, dh)(rng);
        d.clip = d2.clip = {static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(t), static_cast<std::uint16_t>(r),
                            static_cast<std::uint16_t>(b)};
        // Never the key or a source colour, so every store shows.
        for (int k = 0; k < dw * dh; ++k)
            d.pixels[k] = d2.pixels[k] = 0xFFFF;
        const int x = std::uniform_int_distribution<int>(l, r - 1)(rng);
        const int y = std::uniform_int_distribution<int>(t, b - 1)(rng);
        const int angle = std::uniform_int_distribution<int>(-36000, 72000)(rng);
        const bool cover = iteration % 2 == 0;
        const int got = cover ? blitRotatedCover(d, x, y, src, sx, sy, w, h, angle, tags)
                              : blitRotated(d, x, y, src, sx, sy, w, h, angle);
        const int want = referenceRotated(d2, x, y, src, sx, sy, w, h, angle, cover ? &tags2 : nullptr);
        // Counts on the reference's side, where any value other than the 0xFFFF fill must have
        // been stored.
        const long stored = std::count_if(d2.pixels, d2.pixels + dw * dh, [](std::uint16_t p) { return p != 0xFFFF; });
        ASSERT_EQ(want, 1) << "iteration " << iteration;
        // Depends on the seed and the ranges above: with other values, a small clip could meet
        // only key pixels and fail here although the blitter is right.
        ASSERT_GT(stored, 0) << "iteration " << iteration << ": the case draws nothing";
        drawnPixels += stored;
        ASSERT_EQ(got, want) << "iteration " << iteration;
        ASSERT_TRUE(std::equal(d.pixels, d.pixels + dw * dh, d2.pixels))
            << "iteration " << iteration << ", angle " << angle;
        ASSERT_TRUE(std::equal(tags.pixels, tags.pixels + dw * dh, tags2.pixels)) << "iteration " << iteration;
    }
    // Requires more than 16 stored pixels per case on average, so the comparisons cover more than
    // a few stray pixels.
    EXPECT_GT(drawnPixels, 1500L * 16);
}

}  // namespace

} // namespace tinselby
