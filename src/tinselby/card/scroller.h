// The greeting text scrolling right to left along a sine wave, and the
// bouncing colour that tints it.
#pragma once

#include <cstdint>

#include <tinselby/gfx/surface.h>
#include <tinselby/text/font.h>

namespace tinselby {

inline constexpr int SCROLL_TEXT_CAPACITY = 5000;  // bytes, terminator included

// Tint state: three channels (0..255 whenever the text is drawn) and their
// per-frame steps, which change at each bounce.
struct ColourCycle {
    std::int16_t red = 255;
    std::int16_t green = 255;
    std::int16_t blue = 255;
    std::int16_t redStep = -5;
    std::int16_t greenStep = -2;
    std::int16_t blueStep = -20;
};

extern std::int32_t scrollX;            // screen x of the text's first character, pixels
extern std::int32_t wavePhase;          // wave phase of the first glyph, tenths of a degree, 0..3599
extern char scrollText[SCROLL_TEXT_CAPACITY];  // NUL-terminated greeting text
extern std::uint16_t keyColour;         // transparent colour of the glyphs
extern ColourCycle colourCycle;

// The RGB565 packing of the three channels.
std::uint16_t tintColour(const ColourCycle& cycle);

// Draws `text` from scrollX, each glyph tinted at half strength and lifted by
// sinDeci(phase) >> 12 pixels off baseY, glyphs 45 degrees apart on the wave.
// When no glyph fell inside x = -20 .. 179 and scrollX < -200, scrollX
// becomes 0 (the text starts again from the right).
// Walks only the characters near the screen: those left of it are summed
// through a table of advances, those after the first one past its right
// edge are not read, and the glyphs go to blitTintedBatch together. The
// table, and how far the text lay left of the screen, are kept from one call
// to the next while the font's tables and the text's characters they came
// from compare equal (so a frame sums only what left the screen since the
// last). Same pixels and state as drawWaveTextPlain.
void drawWaveText(Surface& destination, const BitmapFont& font, const char* text, int baseY);
// The same drawing by the plain walk over every character of the text, one
// blitTinted call per glyph: the reference drawWaveText is tested against.
void drawWaveTextPlain(Surface& destination, const BitmapFont& font, const char* text, int baseY);
// scrollX - 4; wavePhase + 300, kept in 0..3599.
void advanceScroller();
// Adds each step to its channel, then bounces a channel that left 0..255.
void stepColourCycle();
// Start values: scrollX 0, wavePhase 0, the initial cycle, empty text, key 0.
void resetScroller();

} // namespace tinselby
