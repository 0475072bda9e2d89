#include <tinselby/card/snow.h>

#include <tinselby/card/card.h>
#include <tinselby/fixmath/random.h>
#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/shell/state.h>

namespace tinselby {

Snowflake snowflakes[SNOWFLAKE_CAPACITY];
std::int32_t snowflakeCount = 0;

namespace {

// The sprites of one frame's flakes, kept here rather than on the stack so
// that a frame neither clears nor allocates them.
SpriteBlit snowSprites[SNOWFLAKE_CAPACITY];

// A flake that has fallen this far below the screen (quarter pixels) moves
// back up by BOTTOM_WRAP_DISTANCE, five pixels above the top.
constexpr std::int32_t BOTTOM_WRAP_LIMIT = 919;
constexpr std::int32_t BOTTOM_WRAP_DISTANCE = 940;
// A flake left of this (quarter pixels) reappears at the right edge.
constexpr std::int32_t LEFT_WRAP_LIMIT = -50;
constexpr std::int32_t START_Y_RANGE = 880;

// A flake of layer L: its sprite where it stands, then the flake drifted by
// its random number (0 .. 32767), dropped and wrapped.
template <int L>
[[gnu::always_inline]] inline void takeAndMove(Snowflake& flake, SpriteBlit& sprite, std::int32_t number,
                                               std::int32_t leftWrapDistance)
{
    constexpr SnowLayer layer = SNOW_LAYERS[L];
    const std::int32_t x = flake.x, y = flake.y;
    sprite = {(x >> 2) + layer.drawOffset, (y >> 2) + layer.drawOffset, layer.cellX, layer.cellY, layer.cellWidth,
              layer.cellHeight};
    // number % 2 - 1 for a number >= 0: stays or moves one quarter pixel left.
    const std::int32_t movedX = x + (number & 1) - 1;
    const std::int32_t movedY = y + layer.fallQuarters;
    flake.x = movedX < LEFT_WRAP_LIMIT ? movedX + leftWrapDistance : movedX;
    flake.y = movedY > BOTTOM_WRAP_LIMIT ? movedY - BOTTOM_WRAP_DISTANCE : movedY;
}

} // namespace

void initSnow()
{
    const std::int32_t xRange = 4 * std::int32_t{backBuffer.width};
    for (Snowflake& flake : snowflakes) {
        // A back buffer without columns (never the card's) puts every flake
        // at 0 rather than dividing by zero; the sequence is drawn the same.
        const std::int32_t r = randomNext();
        flake.x = xRange > 0 ? r % xRange : 0;
        flake.y = randomNext() % START_Y_RANGE;
    }
    snowflakeCount = SNOWFLAKE_CAPACITY;
}

void animateSnow()
{
    const std::int32_t leftWrapDistance = 4 * std::int32_t{backBuffer.width} - LEFT_WRAP_LIMIT;
    const int count = snowflakeCount < SNOWFLAKE_CAPACITY ? snowflakeCount : SNOWFLAKE_CAPACITY;

    // Every flake where it stands, in index order, as one batch: for each,
    // the glow screen-blended and then the white core through the mask, in
    // one pass per pixel. Drawing takes no random numbers, so each flake's
    // sprite is taken where it stands and the flake moved at once, and the
    // batch drawn after: the same frames and the same sequence as drawing
    // every flake before moving any. The flakes' numbers, one each in index
    // order, are drawn together first; the layers repeat every three flakes,
    // so the walk takes three at a time with each one's layer fixed.
    std::int32_t numbers[SNOWFLAKE_CAPACITY];
    randomNextMany(numbers, count);
    int i = 0;
    for (; i + SNOW_LAYER_COUNT <= count; i += SNOW_LAYER_COUNT) {
        takeAndMove<0>(snowflakes[i], snowSprites[i], numbers[i], leftWrapDistance);
        takeAndMove<1>(snowflakes[i + 1], snowSprites[i + 1], numbers[i + 1], leftWrapDistance);
        takeAndMove<2>(snowflakes[i + 2], snowSprites[i + 2], numbers[i + 2], leftWrapDistance);
    }
    static_assert(SNOW_LAYER_COUNT == 3);
    if (i < count)
        takeAndMove<0>(snowflakes[i], snowSprites[i], numbers[i], leftWrapDistance);
    if (i + 1 < count)
        takeAndMove<1>(snowflakes[i + 1], snowSprites[i + 1], numbers[i + 1], leftWrapDistance);
    blitBlendThenMaskedBatch(backBuffer, snowColourSheet, snowWhite, snowMaskSheet, snowSprites, count, BLEND_SCREEN,
                             255);
}

void resetSnow()
{
    for (Snowflake& flake : snowflakes)
        flake = Snowflake{};
    snowflakeCount = 0;
}

} // namespace tinselby
