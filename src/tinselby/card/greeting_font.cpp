/*
 * Looks up the byte that draws a code point and loads the font those bytes index, both from the
 * same generated tables, so that text mapped by mapGreetingText matches the glyphs.
 */
#include <tinselby/card/greeting_font.h>

#include <algorithm>
#include <cstring>

#include <tinselby/card/greeting_font_tables.h>
#include <tinselby/image/bitmap.h>

namespace tinselby {

static_assert(generated::GREETING_GLYPH_COUNT == GREETING_FONT_GLYPHS);
static_assert(GREETING_FONT_GLYPHS <= 255, "one byte per glyph in a 256-byte character string");

const char* const GREETING_FONT_CHARACTERS = generated::GREETING_FONT_CHARACTERS;

unsigned char greetingFontByte(char32_t code)
{
    using generated::CODE_POINT_BYTES;
    const auto* end = CODE_POINT_BYTES + generated::CODE_POINT_BYTE_COUNT;
    // The binary search needs the table sorted by ascending code point.
    const auto* found = std::lower_bound(CODE_POINT_BYTES, end, code,
                                         [](const generated::CodePointByte& entry, char32_t c) { return entry.code < c; });
    if (found == end || found->code != code)
        return 0;
    return found->byte;
}

void loadGreetingFont(BitmapFont& font, std::int32_t spaceWidth)
{
    loadBitmapResource(GREETING_FONT_BITMAP, font.surface, nullptr);
    std::memset(font.characters, 0, sizeof font.characters);
    // The size is taken from the generated array; sizeof the pointer GREETING_FONT_CHARACTERS
    // would copy only a pointer's worth of bytes.
    std::memcpy(font.characters, generated::GREETING_FONT_CHARACTERS, sizeof generated::GREETING_FONT_CHARACTERS);
    font.spaceWidth = spaceWidth;
    buildGlyphTables(font);
}

} // namespace tinselby
