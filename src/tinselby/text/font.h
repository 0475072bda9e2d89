// Proportional bitmap fonts cut from one strip: glyphs side by side, the
// strip's top row marking each glyph's columns with a run of pixels that are
// not COLOUR_KEY. Glyph images are rows 1 .. height-1.
//
// The engine has one font built in, ready to draw with:
//
//     drawText(screen, builtinFont(), "HAPPY NEW YEAR 2027!", 10, 100);
//
// A font of one's own, from any strip (loaded by any loader of a Surface):
//
//     BitmapFont font;
//     Surface strip;
//     loadPng(strip, "digits.png");
//     if (const Error e = makeFont(font, std::move(strip), "0123456789", 6); !e.ok()) { ... }
//     drawText(screen, font, "2027", 10, 100);
#pragma once

#include <cstdint>

#include <tinselby/gfx/error.h>
#include <tinselby/gfx/surface.h>

namespace tinselby {

// The glyph every character code gets before the character string is applied.
inline constexpr int DEFAULT_GLYPH = 41;

struct BitmapFont {
    Surface surface;                    // the strip, owned
    char characters[256] = {};          // NUL-terminated, the glyphs' characters in strip order
    std::int32_t glyphIndex[256] = {};  // glyph number per character code (unsigned byte)
    std::int32_t glyphOffset[256] = {}; // strip column of each glyph's first column
    std::int32_t glyphWidth[256] = {};  // each glyph's width in pixels
    std::int32_t spaceWidth = 0;        // pen advance of a space, in pixels
};

// Makes `font` from `strip` (taken over), its `characters` (glyph n shows
// characters[n]; at most 255 of them) and the pen advance of a space, in
// pixels: the tables are cleared, then built by buildGlyphTables. Refused,
// with `font` and `strip` unchanged: invalidArgument for a strip without
// pixels or under 2 rows, a null or over-long character string, or a negative
// space width; malformed when the strip's top row marks fewer glyphs than
// there are characters.
Error makeFont(BitmapFont& font, Surface&& strip, const char* characters, int spaceWidth);

// The built-in font's characters in strip order: A-Z, 0-9, then
// ! " & ( ) - 0x92 : , . / ? (0x92 is the apostrophe). Letters draw as
// capitals in either case; any other character draws as the hyphen.
inline constexpr char BUILTIN_FONT_CHARACTERS[49] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"&()-\x92:,./?";
// The built-in font's space, in pixels; its glyphs are 24 rows tall.
inline constexpr std::int32_t BUILTIN_FONT_SPACE_WIDTH = 16;

// The engine's built-in font: silver capitals shaded top to bottom, 24 rows
// tall, the strip compiled into the engine (no file is read). Made on the
// first call (35 KB of storage, kept until the program ends); besides
// BUILTIN_FONT_CHARACTERS, the plain apostrophe ' draws as the apostrophe.
const BitmapFont& builtinFont();

// Fills glyphIndex, glyphOffset and glyphWidth from `characters` and row 0 of
// the strip. Runs after the 256th are ignored.
void buildGlyphTables(BitmapFont& font);

// Draws `text` with its left edge at x and glyph tops at y, colour-keyed;
// glyphs one pixel apart. Returns the number of characters in `text`.
// Made for a 176-pixel-wide screen: a glyph is drawn only when its pen
// position is -30 .. 179 (then clipped like any blitKeyed), whatever the
// destination's width; y is narrowed to signed 16 bits by blitKeyed.
int drawText(Surface& destination, const BitmapFont& font, const char* text, int x, int y);

} // namespace tinselby
