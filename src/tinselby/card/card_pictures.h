// The card's two built-in 176 x 220 RGB565 pictures, row-major, top row first.
#pragma once

#include <cstdint>

namespace tinselby {

inline constexpr int CARD_PICTURE_PIXELS = 176 * 220;
extern const std::uint16_t TITLE_PIXELS[CARD_PICTURE_PIXELS];
extern const std::uint16_t BACKGROUND_PIXELS[CARD_PICTURE_PIXELS];

} // namespace tinselby
