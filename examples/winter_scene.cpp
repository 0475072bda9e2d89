// A small animated scene with the Tinselby engine: stars loaded from a PNG
// with an alpha channel drift over a night landscape drawn once with shapes,
// snowflakes fall, and a greeting in the built-in font scrolls past. It
// writes some of its frames as PNG files:
//
//     winter_scene star.png frames/      # frames/frame-000.png, frame-015.png, ...
#include <tinselby/fixmath/fixmath.h>
#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/shapes.h>
#include <tinselby/image/png.h>
#include <tinselby/text/font.h>

#include <cstdint>
#include <cstdio>
#include <string>

using namespace tinselby;

namespace {

constexpr int WIDTH = 160;
constexpr int HEIGHT = 120;
constexpr int FRAMES = 60;       // the scene's length; every 15th is written
constexpr int FLAKES = 40;

constexpr std::uint16_t rgb(int r, int g, int b)
{
    return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// The still part, drawn once: sky, moon, hills and fir trees.
void drawLandscape(Surface& background)
{
    background.resize(WIDTH, HEIGHT);
    for (int y = 0; y < HEIGHT; ++y)  // night blue, lighter toward the horizon
        lineHorizontal(background, 0, y, WIDTH, rgb(10 + y / 3, 20 + y / 2, 60 + y), 255);
    for (int r = 12; r > 0; --r)      // the moon, a soft disc drawn from the rim in
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r)
                    background.setPixel(130 + x, 22 + y, mix565(background.getPixel(130 + x, 22 + y), 0xFFFF, 12));
    fillTriangle(background, -40, HEIGHT, 50, 72, 140, HEIGHT, rgb(200, 215, 240), 255);   // hills of snow
    fillTriangle(background, 60, HEIGHT, 150, 80, 240, HEIGHT, rgb(225, 235, 250), 255);
    const int trees[][2] = {{24, 88}, {44, 96}, {118, 92}};
    for (const auto& t : trees) {
        fillRect(background, t[0] - 2, t[1], 4, 8, rgb(80, 50, 30));
        for (int tier = 0; tier < 3; ++tier)
            fillTriangle(background, t[0], t[1] - 30 + tier * 9, t[0] - 10 + tier, t[1] - 12 + tier * 8,
                         t[0] + 10 - tier, t[1] - 12 + tier * 8, rgb(20, 90 + tier * 15, 50), 255);
    }
}

bool saveFrame(const Surface& frame, const std::string& folder, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%03d.png", number);
    const Error e = savePng(frame, (folder + name).c_str());
    if (!e.ok())
        std::fprintf(stderr, "winter_scene: %s%s: %s\n", folder.c_str(), name, describe(e).c_str());
    return e.ok();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: winter_scene STAR_PNG FOLDER\n");
        return 2;
    }
    // The sprite's colours, and its alpha as a mask for blitMasked.
    Surface star, starAlpha;
    if (const Error e = loadPng(star, argv[1], &starAlpha); !e.ok()) {
        std::fprintf(stderr, "winter_scene: %s: %s\n", argv[1], describe(e).c_str());
        return 1;
    }
    Surface background, frame;
    drawLandscape(background);
    frame.resize(WIDTH, HEIGHT);

    const char* greeting = "HAPPY NEW YEAR!";
    const BitmapFont& font = builtinFont();
    int status = 0;
    for (int f = 0; f < FRAMES; ++f) {
        blit(frame, 0, 0, background);
        // Three stars cross the sky, bobbing on a sine (angles in tenths of a degree).
        for (int i = 0; i < 3; ++i) {
            const int x = (f * 3 + i * 60) % (WIDTH + star.width) - star.width;
            const int y = 12 + i * 14 + ((6 * sinDeci(f * 120 + i * 1200)) >> 16);
            blitMasked(frame, x, y, star, starAlpha, 255);
        }
        // Snowflakes: 2 x 2 half-white dots falling at three speeds.
        for (int i = 0; i < FLAKES; ++i) {
            const int x = (i * 37 + f * (i % 3 - 1)) % WIDTH;
            const int y = (i * 53 + f * (1 + i % 3)) % HEIGHT;
            fillRectAlpha(frame, x < 0 ? x + WIDTH : x, y, 2, 2, 0xFFFF, 160 + 30 * (i % 3));
        }
        // The greeting scrolls in from the right, four pixels a frame.
        drawText(frame, font, greeting, WIDTH - f * 4, HEIGHT - 28);
        if (f % 15 == 0 && !saveFrame(frame, argv[2], f))
            status = 1;
    }
    return status;
}
