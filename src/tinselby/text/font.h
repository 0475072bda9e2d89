// Proportional bitmap fonts cut from one strip: glyphs side by side, the
// strip's top row marking each glyph's columns with a run of pixels that are
// not COLOUR_KEY. Glyph images are rows 1 .. height-1.
//
//     BitmapFont font;
//     loadTgaBytes(font.surface, stripBytes);           // or any loader of a Surface
//     std::strcpy(font.characters, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
//     buildGlyphTables(font);
//     drawText(screen, font, "HELLO", 10, 100);
#pragma once

#include <cstdint>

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

// Fills glyphIndex, glyphOffset and glyphWidth from `characters` and row 0 of
// the strip. Runs after the 256th are ignored.
void buildGlyphTables(BitmapFont& font);

// Draws `text` with its left edge at x and glyph tops at y, colour-keyed;
// glyphs one pixel apart. Returns the number of characters in `text`.
int drawText(Surface& destination, const BitmapFont& font, const char* text, int x, int y);

} // namespace tinselby
