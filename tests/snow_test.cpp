#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <tinselby/app/app.h>
#include <tinselby/card/card.h>
#include <tinselby/card/snow.h>
#include <tinselby/fixmath/random.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/image/bitmap.h>
#include <tinselby/image/resource.h>
#include "raster_reference.h"

namespace tinselby {

extern const ResourceTable programResourceTable;

namespace {

TEST(Random, FollowsTheClassicRunTimeSequence)
{
    randomSeed(RANDOM_START_STATE);
    // The first outputs of the unseeded C run-time generator.
    const std::int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (std::int32_t e : expected)
        EXPECT_EQ(randomNext(), e);
    // The state wraps modulo 2^32 and the result keeps 15 bits.
    randomSeed(0xFFFFFFFFu);
    EXPECT_EQ(randomNext(), static_cast<std::int32_t>(((0xFFFFFFFFu * 214013u + 2531011u) >> 16) & 0x7FFF));
    for (int i = 0; i < 100000; ++i) {
        const std::int32_t v = randomNext();
        ASSERT_TRUE(v >= 0 && v <= RANDOM_MAX);
    }
}

// Many numbers at once are the same numbers as one call each, from any
// state and for counts around the four-at-a-time walk's edges, and leave
// the generator where the single calls leave it.
TEST(Random, ManyAtOnceAreTheSingleCallsNumbers)
{
    const std::uint32_t states[] = {RANDOM_START_STATE, 0u, 0xFFFFFFFFu, 0x80000000u, 123456789u};
    const int counts[] = {0, -5, 1, 2, 3, 4, 5, 7, 8, 9, 400, 1001};
    for (std::uint32_t start : states) {
        for (int count : counts) {
            SCOPED_TRACE("state " + std::to_string(start) + ", count " + std::to_string(count));
            std::vector<std::int32_t> expected;
            randomSeed(start);
            for (int i = 0; i < count; ++i)
                expected.push_back(randomNext());
            const std::uint32_t after = randomState();

            // One slot past the count shows that nothing is written beyond it.
            std::vector<std::int32_t> got(static_cast<std::size_t>(std::max(count, 0)) + 1, -7);
            randomSeed(start);
            randomNextMany(got.data(), count);
            EXPECT_EQ(randomState(), after);
            EXPECT_EQ(got.back(), -7);
            got.pop_back();
            EXPECT_EQ(got, expected);
        }
    }
}

// A 176 x 220 black back buffer and the card's snow sheets.
class Snow : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetProgramState();
        programModule = &programResourceTable;
        backBuffer.width = 176;
        backBuffer.height = 220;
        backBuffer.allocate();
        buildBlendTables();
        loadBitmapResource(180, snowMaskSheet, nullptr);
        snowWhite.resize(snowMaskSheet.width, snowMaskSheet.height);
        snowWhite.fill(0xFFFF);
        loadBitmapResource(182, snowColourSheet, nullptr);
        randomSeed(RANDOM_START_STATE);
    }
    void TearDown() override { resetProgramState(); }
};

TEST_F(Snow, InitScattersEveryFlakeOverTheScreen)
{
    initSnow();
    EXPECT_EQ(snowflakeCount, 400);
    // Flake 0 takes the first two numbers (41, 18467), flake 1 the next two.
    EXPECT_EQ(snowflakes[0].x, 41);
    EXPECT_EQ(snowflakes[0].y, 18467 % 880);
    EXPECT_EQ(snowflakes[1].x, 6334 % 704);
    EXPECT_EQ(snowflakes[1].y, 26500 % 880);
    int maxX = 0, maxY = 0;
    for (const Snowflake& f : snowflakes) {
        ASSERT_TRUE(f.x >= 0 && f.x <= 703);
        ASSERT_TRUE(f.y >= 0 && f.y <= 879);
        maxX = std::max(maxX, f.x);
        maxY = std::max(maxY, f.y);
    }
    EXPECT_GT(maxX, 690);  // spread over the whole width and height
    EXPECT_GT(maxY, 860);
    // 800 numbers drawn, none more.
    randomSeed(RANDOM_START_STATE);
    for (int i = 0; i < 800; ++i)
        randomNext();
    const std::uint32_t after800 = randomState();
    randomSeed(RANDOM_START_STATE);
    initSnow();
    EXPECT_EQ(randomState(), after800);
}

// A generator state whose number after `skip` others gives the drift
// (0 or -1) wanted.
std::uint32_t stateForDrift(int drift, int skip)
{
    for (std::uint32_t s = 1;; ++s) {
        randomSeed(s);
        for (int i = 0; i < skip; ++i)
            randomNext();
        if (randomNext() % 2 - 1 == drift)
            return s;
    }
}

TEST_F(Snow, FlakesFallByLayerDriftLeftAndWrap)
{
    struct Case {
        int index;  // the layer is index % 3
        std::int32_t x, y;
        int drift;  // what the flake's random number gives: 0 or -1
        std::int32_t endX, endY;
    };
    const Case cases[] = {
        {0, 100, 100, 0, 100, 101},    {1, 100, 100, -1, 99, 101},   {2, 100, 100, 0, 100, 102},
        {3, 100, 100, 0, 100, 101},    {399, 100, 100, 0, 100, 101}, {398, 100, 100, 0, 100, 102},
        {0, 100, 919, 0, 100, -20},    {0, 100, 918, 0, 100, 919},   {1, 100, 919, 0, 100, -20},
        {2, 100, 918, 0, 100, -20},    {2, 100, 919, 0, 100, -19},   {2, 100, 917, 0, 100, 919},
        {0, -50, 100, 0, -50, 101},    {0, -50, 100, -1, 703, 101},  {1, -49, 100, -1, -50, 101},
        {0, 703, -20, 0, 703, -19},    {2, -50, 919, -1, 703, -19},
    };
    for (const Case& c : cases) {
        for (Snowflake& f : snowflakes)
            f = Snowflake{300, 300};
        snowflakes[c.index] = Snowflake{c.x, c.y};
        snowflakeCount = c.index + 1;
        randomSeed(stateForDrift(c.drift, c.index));
        animateSnow();
        EXPECT_EQ(snowflakes[c.index].x, c.endX) << "flake " << c.index << " from " << c.x << "," << c.y;
        EXPECT_EQ(snowflakes[c.index].y, c.endY) << "flake " << c.index << " from " << c.x << "," << c.y;
    }
    // Flakes past the count are neither drawn nor moved.
    EXPECT_EQ(snowflakes[399].x, 300);
}

// Many frames of the whole snowfall from its scattered start, with flake
// counts that end on each layer, move every flake and take the numbers as
// the plain rules do, one flake at a time: number, drift, fall, wraps. The
// flakes are pushed to the edges first so that both wraps happen often.
TEST_F(Snow, EveryFlakeMovesAsThePlainRulesSayOverManyFrames)
{
    const int counts[] = {400, 399, 398, 1, 2, 3, 0};
    for (int count : counts) {
        SCOPED_TRACE("count " + std::to_string(count));
        randomSeed(RANDOM_START_STATE);
        initSnow();
        for (int i = 0; i < SNOWFLAKE_CAPACITY; ++i)
            snowflakes[i] = Snowflake{snowflakes[i].x % 60 - 50, snowflakes[i].y % 60 + 860};
        Snowflake expected[SNOWFLAKE_CAPACITY];
        std::copy(std::begin(snowflakes), std::end(snowflakes), expected);
        snowflakeCount = count;
        for (int frame = 0; frame < 150; ++frame) {
            const std::uint32_t state = randomState();
            animateSnow();
            const std::uint32_t after = randomState();
            randomSeed(state);
            for (int i = 0; i < count; ++i) {
                Snowflake& f = expected[i];
                f.x += randomNext() % 2 - 1;
                f.y += i % 3 == 2 ? 2 : 1;
                if (f.x < -50)
                    f.x += 754;
                if (f.y > 919)
                    f.y -= 940;
            }
            ASSERT_EQ(randomState(), after) << "frame " << frame;
            for (int i = 0; i < SNOWFLAKE_CAPACITY; ++i) {
                ASSERT_EQ(snowflakes[i].x, expected[i].x) << "frame " << frame << ", flake " << i;
                ASSERT_EQ(snowflakes[i].y, expected[i].y) << "frame " << frame << ", flake " << i;
            }
        }
    }
}

// The bounding box of the pixels that are not black.
struct Box {
    int left = 1000, top = 1000, right = -1, bottom = -1;
};
Box litBox()
{
    Box b;
    for (int y = 0; y < backBuffer.height; ++y)
        for (int x = 0; x < backBuffer.width; ++x)
            if (backBuffer.pixels[y * backBuffer.width + x] != 0) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

int brightness(std::uint16_t p)
{
    return (p >> 11) + ((p >> 5) & 63) / 2 + (p & 31);
}

TEST_F(Snow, EachLayerIsCentredOnTheSamePoint)
{
    struct Case {
        int index;
        std::int32_t x, y;
        int cellSize;
    };
    // Pixel (x >> 2, y >> 2) puts the sprite's centre at (x >> 2) + 4; shifts
    // round towards minus infinity, so -3 is pixel -1.
    const Case cases[] = {{0, 400, 400, 5}, {1, 401, 403, 5}, {2, 402, 400, 9}, {0, -3, 40, 5}, {2, 40, -3, 9}};
    for (const Case& c : cases) {
        backBuffer.fill(0);
        snowflakes[c.index] = Snowflake{c.x, c.y};
        snowflakeCount = c.index + 1;
        for (int i = 0; i < c.index; ++i)
            snowflakes[i] = Snowflake{-4000, -4000};  // far off the screen
        animateSnow();
        const int cx = (c.x >> 2) + 4, cy = (c.y >> 2) + 4;
        const int half = c.cellSize / 2;
        const Box b = litBox();
        EXPECT_GE(b.left, std::max(0, cx - half)) << c.index;
        EXPECT_LE(b.right, cx + half) << c.index;
        EXPECT_GE(b.top, std::max(0, cy - half)) << c.index;
        EXPECT_LE(b.bottom, cy + half) << c.index;
        // The centre carries the white core: the brightest pixel drawn.
        const std::uint16_t centre = backBuffer.getPixel(cx, cy);
        for (int i = 0; i < 176 * 220; ++i)
            ASSERT_LE(brightness(backBuffer.pixels[i]), brightness(centre)) << c.index;
        EXPECT_GE(brightness(centre), 85) << c.index;
    }
}

TEST_F(Snow, FlakesOffTheEdgesAreClipped)
{
    initSnow();
    snowflakes[0] = Snowflake{703, -20};
    snowflakes[1] = Snowflake{-50, 919};
    snowflakes[2] = Snowflake{-4000, 5000};
    animateSnow();  // must stay inside the back buffer (the sanitizers watch)

    // A layer-2 flake at pixel (-5, 100) is drawn at -5..3: only columns 0..3 show.
    backBuffer.fill(0);
    snowflakeCount = 3;
    snowflakes[0] = Snowflake{-4000, -4000};
    snowflakes[1] = Snowflake{-4000, -4000};
    snowflakes[2] = Snowflake{-20, 400};
    animateSnow();
    const Box b = litBox();
    EXPECT_EQ(b.left, 0);
    EXPECT_LE(b.right, 3);
    EXPECT_GE(b.top, 100);
    EXPECT_LE(b.bottom, 108);
    EXPECT_NE(backBuffer.getPixel(0, 104), 0);  // the core's right column; its centre is at -1
}

// Each layer's flake is its cell of the glow sheet blended in screen mode at
// the layer's offset from the flake's pixel, then white through the same
// cell of the mask sheet at full strength. The reference blitters compute
// the expected pixels over a background that is not black, where screen and
// overlay, and one cell and another, differ.
TEST_F(Snow, EachLayerDrawsItsCellAsAScreenGlowWithAMaskedWhiteCore)
{
    struct Layer {
        int cellX, cellY, size, offset;
    };
    const Layer layers[] = {{2, 3, 5, 2}, {8, 3, 5, 2}, {14, 1, 9, 0}};
    struct Case {
        int index;
        std::int32_t x, y;
    };
    const Case cases[] = {{0, 400, 400}, {1, 401, 403}, {2, 402, 400}, {4, 0, 800}, {5, 690, -10}, {3, -8, 8}};
    Surface background;
    background.resize(176, 220);
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 176; ++x)
            ref::at(background, x, y) = ref::pack(x * 31 / 175, y * 63 / 219, (x + y) % 32);
    for (const Case& c : cases) {
        SCOPED_TRACE("flake " + std::to_string(c.index));
        const Layer& l = layers[c.index % 3];
        Surface expected;
        ref::copySurface(expected, background);
        const int x = (c.x >> 2) + l.offset, y = (c.y >> 2) + l.offset;
        ref::blitBlend(expected, x, y, snowColourSheet, l.cellX, l.cellY, l.size, l.size, 1);
        ref::blitMasked(expected, x, y, snowWhite, l.cellX, l.cellY, l.size, l.size, snowMaskSheet, l.cellX, l.cellY,
                        255);

        ref::copySurface(backBuffer, background);
        for (int i = 0; i < c.index; ++i)
            snowflakes[i] = Snowflake{-4000, -4000};  // far off the screen
        snowflakes[c.index] = Snowflake{c.x, c.y};
        snowflakeCount = c.index + 1;
        animateSnow();
        ASSERT_FALSE(ref::samePixels(expected, background)) << "the flake shows";
        EXPECT_TRUE(ref::samePixels(backBuffer, expected));
    }
}

} // namespace

} // namespace tinselby
