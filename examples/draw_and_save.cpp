// Draws with the Tinselby engine and saves the picture as a PNG.
#include <tinselby/gfx/alpha.h>
#include <tinselby/image/files.h>
#include <tinselby/image/png.h>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tinselby;
    // A 16 x 16 picture as a 16-bit TGA file in memory: 18 bytes of header, then
    // 5-5-5 pixels, bottom row first: red grows to the right, green upwards.
    std::vector<std::uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 16, 0};
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned pixel = (i % 16 * 2) << 10 | (i / 16 * 2) << 5 | 8;
        tga.insert(tga.end(), {std::uint8_t(pixel), std::uint8_t(pixel >> 8)});
    }
    Surface sprite, canvas;
    if (loadTgaBytes(sprite, tga) == 0)
        return 1;
    canvas.resize(64, 40);
    canvas.fill(0x0010);                          // RGB565 dark blue
    blitAlpha(canvas, 8, 8, sprite, 255);         // opaque
    blitAlpha(canvas, 52, 28, sprite, 128);       // half see-through, clipped at the corner

    const char* path = argc > 1 ? argv[1] : "drawing.png";
    if (const Error e = savePng(canvas, path); !e.ok()) {   // 8-bit RGB, 31 -> 255
        std::fprintf(stderr, "%s: %s\n", path, describe(e).c_str());
        return 1;
    }
    return 0;
}
