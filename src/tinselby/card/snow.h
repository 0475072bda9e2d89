// The snowfall: 400 flakes in three depth layers, each a screen-blended glow
// with a masked white core, falling and drifting left in quarter pixels.
#pragma once

#include <cstdint>

namespace tinselby {

// One flake, in quarter pixels (pixel = value >> 2, arithmetic).
struct Snowflake {
    std::int32_t x = 0;  // grows to the right
    std::int32_t y = 0;  // grows downwards
};

inline constexpr int SNOWFLAKE_CAPACITY = 400;
inline constexpr int SNOW_LAYER_COUNT = 3;  // flake i belongs to layer i % 3

// Where a layer's sprite lies in both sheets, where it is drawn relative to
// the flake's pixel, and how far it falls per frame.
struct SnowLayer {
    std::int32_t cellX, cellY, cellWidth, cellHeight;  // cell in the colour and mask sheets
    std::int32_t drawOffset;                            // pixels added to both x >> 2 and y >> 2
    std::int32_t fallQuarters;                          // quarter pixels per frame
};
inline constexpr SnowLayer SNOW_LAYERS[SNOW_LAYER_COUNT] = {
    {2, 3, 5, 5, 2, 1},
    {8, 3, 5, 5, 2, 1},
    {14, 1, 9, 9, 0, 2},
};

extern Snowflake snowflakes[SNOWFLAKE_CAPACITY];
extern std::int32_t snowflakeCount;  // flakes animateSnow processes; 0 until initSnow

// Scatters all 400 flakes over backBuffer (two random numbers per flake, x
// first) and sets snowflakeCount to 400.
void initSnow();
// Draws every flake into backBuffer where it stands, then drifts, drops and
// wraps it (one random number per flake).
void animateSnow();
// No flakes, all positions 0.
void resetSnow();

} // namespace tinselby
