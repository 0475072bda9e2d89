#include <tinselby/text/font.h>

#include <cstdint>

#include <tinselby/gfx/blit.h>

namespace tinselby {

namespace {

constexpr int GLYPH_TABLE_SIZE = 256;
// Pen positions at which a glyph is drawn: made for a 176-pixel-wide screen,
// with room for a glyph partly off either edge.
constexpr std::int64_t DRAW_LEFT = -30;
constexpr std::int64_t DRAW_RIGHT = 180;  // exclusive

} // namespace

void buildGlyphTables(BitmapFont& font)
{
    for (std::int32_t& g : font.glyphIndex)
        g = DEFAULT_GLYPH;

    // A letter selects its glyph in both cases; a later position wins over an
    // earlier one for the same code. The loop stops at the terminator or at
    // the end of the array, whichever comes first.
    for (int i = 0; i < GLYPH_TABLE_SIZE && font.characters[i] != '\0'; ++i) {
        const int c = static_cast<unsigned char>(font.characters[i]);
        if (c >= 'A' && c <= 'Z')
            font.glyphIndex[c + 32] = i;
        else if (c >= 'a' && c <= 'z')
            font.glyphIndex[c - 32] = i;
        font.glyphIndex[c] = i;
    }

    const Surface& strip = font.surface;
    if (strip.width == 0 || strip.pixels == nullptr)
        return;

    // Row 0 marks each glyph with a run of non-key pixels. Runs past the
    // 256th have no table entry and are skipped.
    int glyph = 0;
    bool inRun = false;
    std::int32_t runLength = 0;
    for (int x = 0; x < strip.width && glyph < GLYPH_TABLE_SIZE; ++x) {
        const bool marked = strip.pixels[x] != COLOUR_KEY;
        if (marked) {
            if (!inRun) {
                font.glyphOffset[glyph] = x;
                runLength = 1;
                inRun = true;
            } else {
                ++runLength;
            }
        } else if (inRun) {
            font.glyphWidth[glyph] = runLength;
            ++glyph;
            inRun = false;
        }
    }
    // A run that reaches the right edge is a glyph too.
    if (inRun)
        font.glyphWidth[glyph] = runLength;
}

int drawText(Surface& destination, const BitmapFont& font, const char* text, int x, int y)
{
    if (text == nullptr)
        return 0;
    // The pen is kept wide so that no text, however long, can overflow it.
    std::int64_t pen = x;
    const int glyphHeight = font.surface.height - 1;
    int count = 0;
    for (; text[count] != '\0'; ++count) {
        const int c = static_cast<unsigned char>(text[count]);
        if (c == ' ') {
            pen += font.spaceWidth;
            continue;
        }
        const std::int32_t g = font.glyphIndex[c];
        if (g < 0 || g >= GLYPH_TABLE_SIZE)
            continue;  // only a table filled by hand can hold such an index
        if (pen >= DRAW_LEFT && pen < DRAW_RIGHT)
            blitKeyed(destination, static_cast<int>(pen), y, font.surface, font.glyphOffset[g], 1,
                      font.glyphWidth[g], glyphHeight, COLOUR_KEY);
        pen += font.glyphWidth[g] + 1;
    }
    return count;
}

} // namespace tinselby
