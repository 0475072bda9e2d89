// The font of personal greetings: the card's strip grown by the letters of
// the European languages, Greek and Cyrillic capitals, more punctuation and
// a few small pictures.
//
// Its strip (bitmap 164) holds the card's 48 glyphs first, with the card's
// bytes, columns and pixels, then the new ones; it has GREETING_FONT_ROWS_ABOVE
// more rows above the card's glyph rows (for the marks over capitals) and
// more below (cedillas, ogoneks, descenders). A text drawn with it
// GREETING_FONT_ROWS_ABOVE pixels higher than with the card's font puts every
// card glyph on the same pixels.
//
// The byte of every glyph, and the look-alikes that share a glyph (Latin A,
// Greek Alpha and Cyrillic A), are listed in greeting_font_tables.h, which
// tools/art/greeting_tables.py generates from Unicode's character database.
#pragma once

#include <cstdint>

#include <tinselby/text/font.h>

namespace tinselby {

inline constexpr std::uint16_t GREETING_FONT_BITMAP = 164;
inline constexpr int GREETING_FONT_ROWS_ABOVE = 5;  // pixels the text is drawn higher
inline constexpr int GREETING_FONT_GLYPHS = 203;    // glyphs its character string names

// The character string of the greeting font: one byte per glyph, strip order,
// NUL-terminated; its first 48 bytes are CARD_CHARACTERS.
extern const char* const GREETING_FONT_CHARACTERS;

// The byte the greeting font draws for the code point `code` from U+0080
// on, or 0 when it has no glyph for it: a letter in either case draws as its
// capital, a Greek letter without its accents (as Greek capitals are set),
// a letter the font lacks as the nearest one its canonical decomposition
// gives (at worst its base letter), and a space separator (no-break, thin,
// ...) as the space ' '. Below U+0080 it always answers 0 (ASCII is the
// caller's: the strip keeps its bytes).
unsigned char greetingFontByte(char32_t code);

// Loads the greeting font into `font`: the strip of bitmap 164 from the
// program's resources, GREETING_FONT_CHARACTERS, space width `spaceWidth`
// pixels, glyph tables built.
void loadGreetingFont(BitmapFont& font, std::int32_t spaceWidth);

} // namespace tinselby
