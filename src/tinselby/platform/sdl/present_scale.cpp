#include <tinselby/platform/sdl/present_scale.h>

#include <cstring>

#include <tinselby/gfx/surface.h>  // red8, green8, blue8

namespace tinselby {

namespace platform::sdl {

std::uint32_t xrgbFrom565(std::uint16_t pixel)
{
    return 0xFF000000u | (std::uint32_t{red8(pixel)} << 16) | (std::uint32_t{green8(pixel)} << 8) | blue8(pixel);
}

void scaleTo8888(const std::uint16_t* source, int width, int height, int scale, std::uint32_t* out,
                 std::size_t outPitchBytes)
{
    const std::size_t pitch = outPitchBytes / sizeof(std::uint32_t);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * scale * sizeof(std::uint32_t);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* s = source + static_cast<std::size_t>(y) * width;
        std::uint32_t* first = out + static_cast<std::size_t>(y) * scale * pitch;
        std::uint32_t* d = first;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = xrgbFrom565(s[x]);
            for (int i = 0; i < scale; ++i)
                *d++ = c;
        }
        for (int i = 1; i < scale; ++i)
            std::memcpy(first + static_cast<std::size_t>(i) * pitch, first, rowBytes);
    }
}

void scaleTo8888Reference(const std::uint16_t* source, int width, int height, int scale, std::uint32_t* out,
                          std::size_t outPitchBytes)
{
    const std::size_t pitch = outPitchBytes / sizeof(std::uint32_t);
    for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x)
            out[static_cast<std::size_t>(y) * pitch + x] =
                xrgbFrom565(source[static_cast<std::size_t>(y / scale) * width + x / scale]);
}

} // namespace platform::sdl

} // namespace tinselby
