// Draws with the Tinselby engine and saves the picture as a PNG with libpng.
#include <tinselby/gfx/alpha.h>
#include <tinselby/image/files.h>
#include <png.h>
#include <cstdint>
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

    std::vector<std::uint8_t> rgb;                // RGB565 to 8-bit red, green, blue
    for (int i = 0; i < canvas.width * canvas.height; ++i) {
        const std::uint16_t p = canvas.pixels[i];
        rgb.insert(rgb.end(), {red8(p), green8(p), blue8(p)});
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = canvas.width;
    image.height = canvas.height;
    image.format = PNG_FORMAT_RGB;
    const char* path = argc > 1 ? argv[1] : "drawing.png";
    return png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) ? 0 : 1;
}
