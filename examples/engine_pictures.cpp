// Draws the pictures of the engine's manual (docs/ENGINE.md): one picture per
// facility, each on the same backdrop with the same few sprites, saved three
// times enlarged as PNG files into the folder given:
//
//     engine_pictures docs/engine
//
// The lines between "// manual: NAME" and "// manual: end" are shown in the
// manual beside the picture NAME.png that they draw; a test checks that the
// manual shows exactly these lines and that the committed pictures are what
// this program draws.
#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/rotate.h>
#include <tinselby/gfx/runmask.h>
#include <tinselby/gfx/shapes.h>
#include <tinselby/image/png.h>
#include <tinselby/text/font.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace tinselby;

namespace {

constexpr int CANVAS_WIDTH = 128;
constexpr int CANVAS_HEIGHT = 64;
constexpr int ENLARGE = 3;

// An RGB565 colour from 8-bit channels (their top bits).
constexpr std::uint16_t rgb(int r, int g, int b)
{
    return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// What every picture draws with.
struct Sprites {
    Surface house;  // 32 x 32: a house with a chimney on the right, COLOUR_KEY around it
    Surface tile;   // 32 x 32, opaque: red grows to the right, green downwards
    Surface glow;   // 32 x 32: grey, a white disc fading to black at the rim
    Surface ramp;   // 112 x 16: grey from black on the left to white on the right
    OwnedRunMask houseRuns;  // the house's opaque pixels as runs, freed when it goes
    Surface tags;   // a tag plane the size of the canvas, for the shadow
};

// Eight bands of colour side by side, each dark at the top and light at the
// bottom, so that every kind of mixing shows against it.
void drawBackdrop(Surface& canvas)
{
    static const int hues[8][3] = {{255, 64, 64},  {255, 160, 32}, {240, 240, 64},  {64, 220, 64},
                                   {48, 220, 220}, {64, 96, 255},  {200, 80, 255}, {180, 180, 180}};
    canvas.resize(CANVAS_WIDTH, CANVAS_HEIGHT);
    for (int y = 0; y < CANVAS_HEIGHT; ++y)
        for (int x = 0; x < CANVAS_WIDTH; ++x) {
            const int* hue = hues[x * 8 / CANVAS_WIDTH];
            const int light = 40 + y * 215 / (CANVAS_HEIGHT - 1);  // 40 .. 255
            canvas.setPixel(x, y, rgb(hue[0] * light / 255, hue[1] * light / 255, hue[2] * light / 255));
        }
}

// The .msk bytes of a sprite's pixels that are not `key`: per row, runs of
// transparent (type 0) and opaque (type 1) pixels, then an end of row (2).
std::vector<std::uint8_t> runMaskBytes(const Surface& sprite, std::uint16_t key)
{
    std::vector<std::uint8_t> runs, table;
    const auto put24 = [](std::vector<std::uint8_t>& out, std::size_t v) {
        out.insert(out.end(), {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    };
    for (int y = 0; y < sprite.height; ++y) {
        for (int x = 0; x < sprite.width;) {
            const bool opaque = sprite.getPixel(x, y) != key;
            int length = 0;
            while (x < sprite.width && (sprite.getPixel(x, y) != key) == opaque) {
                ++x;
                ++length;
            }
            runs.insert(runs.end(), {std::uint8_t(opaque ? 1 : 0), std::uint8_t(length >> 8), std::uint8_t(length)});
        }
        runs.insert(runs.end(), {2, 0, 0});
        put24(table, runs.size());  // where the next row's records begin
    }
    put24(table, runs.size());  // the size of the run data, which follows
    table.insert(table.end(), runs.begin(), runs.end());
    return table;
}

Error makeSprites(Sprites& s)
{
    s.house.resize(32, 32);
    s.house.fill(COLOUR_KEY);
    fillRect(s.house, 22, 3, 5, 12, rgb(90, 90, 100));                    // chimney
    fillTriangle(s.house, 16, 1, 0, 17, 32, 17, rgb(150, 40, 30), 255);   // roof
    fillRect(s.house, 4, 16, 24, 15, rgb(230, 200, 150));                 // walls
    fillRect(s.house, 8, 20, 6, 11, rgb(110, 60, 30));                    // door
    fillRect(s.house, 18, 20, 7, 6, rgb(255, 230, 90));                   // lit window
    lineHorizontal(s.house, 4, 31, 28, rgb(60, 60, 60), 255);             // doorstep line

    s.tile.resize(32, 32);
    s.glow.resize(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            s.tile.setPixel(x, y, rgb(x * 8, y * 8, 96));
            const int dx = 2 * x - 31, dy = 2 * y - 31;  // twice the distance from the middle
            const int fall = 2 * (255 - (dx * dx + dy * dy) * 255 / (31 * 31));  // white out to 0.7 of the radius
            const int grey = fall < 0 ? 0 : fall > 255 ? 255 : fall;
            s.glow.setPixel(x, y, rgb(grey, grey, grey));
        }
    s.ramp.resize(112, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 112; ++x)
            s.ramp.setPixel(x, y, rgb(x * 255 / 111, x * 255 / 111, x * 255 / 111));

    s.tags.resize(CANVAS_WIDTH, CANVAS_HEIGHT);
    return tryLoadRunMaskBytes(s.houseRuns.mask, runMaskBytes(s.house, COLOUR_KEY), s.house);
}

// ---- the pictures, each drawn over the backdrop -------------------------------

void drawSources(Surface& canvas, Sprites& s)
{
    canvas.fill(rgb(64, 64, 64));
    blit(canvas, 4, 4, s.house);
    blit(canvas, 40, 4, s.tile);
    blit(canvas, 76, 4, s.glow);
    blit(canvas, 4, 44, s.ramp);
}

void drawCopy(Surface& canvas, Sprites& s)
{
    const Surface& house = s.house;
    // manual: copy
    blit(canvas, 8, 16, house);                  // the whole sprite, its magenta included
    blit(canvas, 48, 16, house, 16, 0, 16, 32);  // its right half: sx, sy, w, h
    blit(canvas, 104, 40, house);                // clipped by the canvas's edges
    // manual: end
}

void drawKey(Surface& canvas, Sprites& s)
{
    const Surface& house = s.house;
    // manual: key
    blitKeyed(canvas, 8, 16, house, COLOUR_KEY);                  // pixels equal to the key left out
    blitKeyed(canvas, 48, 16, house, 16, 0, 16, 32, COLOUR_KEY);  // the right half
    blitKeyed(canvas, 104, 40, house, COLOUR_KEY);                // clipped
    // manual: end
}

void drawAlpha(Surface& canvas, Sprites& s)
{
    const Surface& tile = s.tile;
    // manual: alpha
    blitAlpha(canvas, 4, 16, tile, 255);   // a copy
    blitAlpha(canvas, 48, 16, tile, 127);  // average565: half and half
    blitAlpha(canvas, 92, 16, tile, 64);   // a quarter of the way: weight 64 >> 2 = 16 of 64
    // manual: end
}

void drawMask(Surface& canvas, Sprites& s)
{
    const Surface& tile = s.tile;
    const Surface& glow = s.glow;
    // manual: mask
    blitMasked(canvas, 4, 16, tile, glow, 255);   // weight: the glow's green, 63 in the middle, 0 at the rim
    blitMasked(canvas, 48, 16, tile, glow, 128);  // the same weights halved
    blitMasked(canvas, 92, 16, tile, 0, 0, 32, 32, glow, 0, 0, 255);  // full form: sx, sy, w, h, mask, mx, my
    // manual: end
}

void drawTint(Surface& canvas, Sprites& s)
{
    const Surface& house = s.house;
    // manual: tint
    blitTinted(canvas, 4, 16, house, 0, 0, 32, 32, 0x001F, COLOUR_KEY, 2);    // 0-3: a keyed copy
    blitTinted(canvas, 48, 16, house, 0, 0, 32, 32, 0x001F, COLOUR_KEY, 127); // halfway to blue
    blitTinted(canvas, 92, 16, house, 0, 0, 32, 32, 0x001F, COLOUR_KEY, 255); // a blue silhouette
    // manual: end
}

void drawScreen(Surface& canvas, Sprites& s)
{
    const Surface& glow = s.glow;
    const Surface& house = s.house;
    // manual: screen
    blitBlend(canvas, 4, 16, glow, BLEND_SCREEN);                  // lightens; black changes nothing
    blitKeyedBlend(canvas, 48, 16, house, 0, 0, 32, 32, BLEND_SCREEN, COLOUR_KEY);  // the magenta left out
    washBlendMasked(canvas, 92, 16, glow, 0xFFE0, BLEND_SCREEN);   // yellow, through the glow's weights
    // manual: end
}

void drawOverlay(Surface& canvas, Sprites& s)
{
    const Surface& ramp = s.ramp;
    // manual: overlay
    blitBlend(canvas, 8, 6, ramp, BLEND_OVERLAY);   // over a dark base: darkens, at most doubles
    blitBlend(canvas, 8, 42, ramp, BLEND_OVERLAY);  // over a light base: light greys brighten
    // manual: end
}

void drawRotation(Surface& canvas, Sprites& s)
{
    const Surface& house = s.house;
    // manual: rotate
    blitRotated(canvas, 22, 32, house, 0, 0, 32, 32, 18000);          // upright: centred on (22, 32)
    blitRotated(canvas, 64, 32, house, 0, 0, 32, 32, 18000 + 4500);   // 45 degrees clockwise
    blitRotated(canvas, 106, 32, house, 0, 0, 32, 32, 18000 + 9000);  // 90 degrees clockwise
    // manual: end
}

void drawShapes(Surface& canvas, Sprites&)
{
    // manual: shapes
    fillRect(canvas, 4, 4, 36, 24, 0xF800);                     // red
    fillRectAlpha(canvas, 20, 16, 36, 24, 0xFFFF, 127);         // white, half and half
    lineHorizontal(canvas, 4, 52, 60, 0x0000, 255);             // x1, y, x2: columns 4 .. 59
    lineVertical(canvas, 66, 4, 60, 0x0000, 160);               // x, y1, y2: rows 4 .. 59, weight 40 of 64
    fillTriangle(canvas, 100, 4, 74, 58, 124, 48, 0x07E0, 255); // green
    // manual: end
}

void drawRunMasks(Surface& canvas, Sprites& s)
{
    const Surface& house = s.house;
    const RunMask& houseRuns = s.houseRuns;
    Surface& tags = s.tags;
    // manual: runmask
    blitRunMask(canvas, 4, 16, house, 0, 0, 32, 32, houseRuns);              // the opaque runs only
    blitRunMaskMirror(canvas, 48, 16, house, 0, 0, 32, 32, houseRuns, 1);    // mirrored left to right
    blitRunMask(canvas, 92, 4, house, 0, 0, 32, 32, houseRuns);
    shadeRunMask(canvas, 92, 36, 0, 0, 32, 32, houseRuns, 0, tags, 1, 160);  // its shadow, upside down
    // manual: end
}

void drawTextPicture(Surface& canvas, Sprites&)
{
    // manual: text
    const BitmapFont& font = builtinFont();         // 24 rows tall, no file needed
    drawText(canvas, font, "LET IT", 6, 6);         // a space is font.spaceWidth (16) wide
    drawText(canvas, font, "snow!", 6, 34);         // letters draw as capitals
    // manual: end
}

struct Picture {
    const char* name;
    void (*draw)(Surface& canvas, Sprites& sprites);
};

const Picture PICTURES[] = {
    {"sources", drawSources}, {"copy", drawCopy},       {"key", drawKey},         {"alpha", drawAlpha},
    {"mask", drawMask},       {"tint", drawTint},       {"screen", drawScreen},   {"overlay", drawOverlay},
    {"rotate", drawRotation}, {"shapes", drawShapes},   {"runmask", drawRunMasks}, {"text", drawTextPicture},
};

// Writes the canvas enlarged ENLARGE times (each pixel a square) as a PNG.
bool savePicture(const Surface& canvas, const std::string& path)
{
    Surface large;
    large.resize(static_cast<std::uint16_t>(canvas.width * ENLARGE), static_cast<std::uint16_t>(canvas.height * ENLARGE));
    for (int y = 0; y < large.height; ++y)
        for (int x = 0; x < large.width; ++x)
            large.pixels[y * large.width + x] = canvas.pixels[(y / ENLARGE) * canvas.width + x / ENLARGE];
    if (const Error e = savePng(large, path.c_str()); !e.ok()) {
        std::fprintf(stderr, "engine_pictures: %s: %s\n", path.c_str(), describe(e).c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: engine_pictures FOLDER\n");
        return 2;
    }
    Sprites sprites;
    if (const Error e = makeSprites(sprites); !e.ok()) {
        std::fprintf(stderr, "engine_pictures: the house's run mask: %s\n", describe(e).c_str());
        return 1;
    }
    int status = 0;
    for (const Picture& picture : PICTURES) {
        Surface canvas;
        drawBackdrop(canvas);
        sprites.tags.fill(0);
        picture.draw(canvas, sprites);
        const std::string path = std::string(argv[1]) + "/" + picture.name + ".png";
        if (!savePicture(canvas, path))
            status = 1;
    }
    return status;
}
