#include <tinselby/card/scroller.h>

#include <cstring>

#include <tinselby/fixmath/fixmath.h>
#include <tinselby/gfx/alpha.h>

namespace tinselby {

std::int32_t scrollX = 0;
std::int32_t wavePhase = 0;
char scrollText[SCROLL_TEXT_CAPACITY] = {};
std::uint16_t keyColour = 0;
ColourCycle colourCycle;

namespace {

constexpr int TURN = 3600;               // tenths of a degree
constexpr int GLYPH_PHASE_STEP = 450;    // 45 degrees between neighbouring glyphs
constexpr int FRAME_PHASE_STEP = 300;    // 30 degrees per frame
constexpr int SCROLL_STEP = 4;           // pixels per frame
constexpr std::int32_t DRAW_LEFT = -20;
constexpr std::int32_t DRAW_RIGHT = 180;  // exclusive
constexpr std::int32_t RESTART_BELOW = -200;
constexpr int TINT_ALPHA = 127;          // half glyph, half tint

// A step that left 0..255 clamps the channel and takes the step of the other
// direction; landing exactly on 0 or 255 is not a bounce.
void bounce(std::int16_t& channel, std::int16_t& step, std::int16_t riseStep, std::int16_t fallStep)
{
    if (channel < 0) {
        channel = 0;
        step = riseStep;
    } else if (channel > 255) {
        channel = 255;
        step = fallStep;
    }
}

} // namespace

std::uint16_t tintColour(const ColourCycle& cycle)
{
    return static_cast<std::uint16_t>(((cycle.red >> 3) << 11) | ((cycle.green >> 2) << 5) | (cycle.blue >> 3));
}

void drawWaveText(Surface& destination, const BitmapFont& font, const char* text, int baseY)
{
    // The pen is kept wide so that no text, however long, can overflow it.
    std::int64_t x = scrollX;
    int phase = wavePhase;
    bool drew = false;
    const std::uint16_t tint = tintColour(colourCycle);
    const int glyphHeight = font.surface.height - 1;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        const int c = static_cast<unsigned char>(*p);
        if (c == ' ') {
            x += font.spaceWidth;
            continue;
        }
        const std::int32_t g = font.glyphIndex[c];
        if (g < 0 || g > 255)
            continue;  // only a table filled by hand can hold such an index
        if (x >= DRAW_LEFT && x < DRAW_RIGHT) {
            // Arithmetic shift: -16 .. +16 pixels off the base line.
            const int lift = sinDeci(phase) >> 12;
            blitTinted(destination, static_cast<int>(x), baseY + lift, font.surface, font.glyphOffset[g], 1,
                       font.glyphWidth[g], glyphHeight, tint, keyColour, TINT_ALPHA);
            drew = true;
        }
        phase += GLYPH_PHASE_STEP;
        if (phase >= TURN)
            phase -= TURN;
        x += font.glyphWidth[g] + 1;
    }
    if (!drew && scrollX < RESTART_BELOW)
        scrollX = 0;
}

void advanceScroller()
{
    scrollX -= SCROLL_STEP;
    wavePhase += FRAME_PHASE_STEP;
    if (wavePhase >= TURN)
        wavePhase -= TURN;
}

void stepColourCycle()
{
    ColourCycle& c = colourCycle;
    // All three channels move before any bounces; the sums stay far inside
    // 16 bits (|step| <= 20).
    c.red = static_cast<std::int16_t>(c.red + c.redStep);
    c.green = static_cast<std::int16_t>(c.green + c.greenStep);
    c.blue = static_cast<std::int16_t>(c.blue + c.blueStep);
    bounce(c.red, c.redStep, 5, -20);
    bounce(c.green, c.greenStep, 2, -2);
    bounce(c.blue, c.blueStep, 20, -5);
}

void resetScroller()
{
    scrollX = 0;
    wavePhase = 0;
    std::memset(scrollText, 0, sizeof scrollText);
    keyColour = 0;
    colourCycle = ColourCycle{};
}

} // namespace tinselby
