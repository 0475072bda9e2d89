// Draws with the installed engine: exits 0 when the pixels come out right.
#include <tinselby/gfx/surface.h>

int main()
{
    tinselby::Surface surface;
    surface.resize(8, 4);
    surface.fill(tinselby::COLOUR_KEY);
    surface.setPixel(3, 2, tinselby::mix565(0x0000, 0xFFFF, 32));
    const bool keyed = surface.getPixel(0, 0) == tinselby::COLOUR_KEY;
    const bool mixed = surface.getPixel(3, 2) == 0x7BEF;
    return keyed && mixed ? 0 : 1;
}
