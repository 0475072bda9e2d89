// The display's RGB565 frame enlarged by a whole number into 32-bit
// XRGB8888 pixels, for a window shown without a graphics card's help.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tinselby {

namespace platform::sdl {

// RGB565 to XRGB8888, each channel widened by repeating its top bits (31 and
// 63 become 255), the unused top byte 0xFF.
std::uint32_t xrgbFrom565(std::uint16_t pixel);

// Writes `width` x `height` pixels of `source` (rows `width` apart) enlarged
// `scale` times into `out`, whose rows are `outPitchBytes` apart (at least
// width * scale * 4; a multiple of 4). The fast form: each source row is
// widened once and copied to its other rows.
void scaleTo8888(const std::uint16_t* source, int width, int height, int scale, std::uint32_t* out,
                 std::size_t outPitchBytes);

// The same, pixel by pixel: the reference the fast form is tested against.
void scaleTo8888Reference(const std::uint16_t* source, int width, int height, int scale, std::uint32_t* out,
                          std::size_t outPitchBytes);

} // namespace platform::sdl

} // namespace tinselby
