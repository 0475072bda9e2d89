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
    // every flake before moving any.
    int layerIndex = 0;
    for (int i = 0; i < count; ++i) {
        Snowflake& flake = snowflakes[i];
        const SnowLayer& layer = SNOW_LAYERS[layerIndex];
        layerIndex = layerIndex + 1 == SNOW_LAYER_COUNT ? 0 : layerIndex + 1;  // i % SNOW_LAYER_COUNT
        snowSprites[i] = {(flake.x >> 2) + layer.drawOffset, (flake.y >> 2) + layer.drawOffset, layer.cellX,
                          layer.cellY, layer.cellWidth, layer.cellHeight};
        flake.x += randomNext() % 2 - 1;  // stays or moves one quarter pixel left
        flake.y += layer.fallQuarters;
        if (flake.x < LEFT_WRAP_LIMIT)
            flake.x += leftWrapDistance;
        if (flake.y > BOTTOM_WRAP_LIMIT)
            flake.y -= BOTTOM_WRAP_DISTANCE;
    }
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
