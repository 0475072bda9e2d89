// Draws with the installed engine: exits 0 when the pixels come out right.
// It uses what a program relies on first: a Surface that can be returned and
// kept in a container, the pixel mix, a blend-mode blit with no set-up, and a
// picture loaded from memory through a header that needs C++20 (std::span).
// It is built with the compiler's default standard: the engine must bring C++20.
#include <tinselby/gfx/blend.h>
#include <tinselby/gfx/surface.h>
#include <tinselby/image/files.h>

#include <cstdint>
#include <vector>

namespace {

tinselby::Surface filled(std::uint16_t colour)
{
    tinselby::Surface surface;
    surface.resize(8, 4);
    surface.fill(colour);
    return surface;
}

} // namespace

int main()
{
    std::vector<tinselby::Surface> surfaces;
    surfaces.push_back(filled(tinselby::COLOUR_KEY));
    surfaces.push_back(filled(0xFFFF));
    tinselby::Surface& surface = surfaces[0];
    surface.setPixel(3, 2, tinselby::mix565(0x0000, 0xFFFF, 32));
    const bool keyed = surface.getPixel(0, 0) == tinselby::COLOUR_KEY;
    const bool mixed = surface.getPixel(3, 2) == 0x7BEF;

    // White screened over black: blend colour white, mixed in at weight 63.
    tinselby::Surface black = filled(0x0000);
    const bool blended = tinselby::blitBlend(black, 0, 0, surfaces[1], tinselby::BLEND_SCREEN) == 1 &&
                         black.getPixel(5, 1) == 0xF7DE;

    // A 2 x 1 16-bit TGA: pure red (5-5-5 0x7C00) then pure blue (0x001F).
    const std::uint8_t tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 16, 0, 0x00, 0x7C, 0x1F, 0x00};
    tinselby::Surface picture;
    const bool loaded = tinselby::loadTgaBytes(picture, tga) == 1 && picture.width == 2 &&
                        picture.getPixel(0, 0) == 0xF800 && picture.getPixel(1, 0) == 0x001F;
    return keyed && mixed && blended && loaded ? 0 : 1;
}
