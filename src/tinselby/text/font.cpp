#include <tinselby/text/font.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include <tinselby/gfx/blit.h>
#include <tinselby/image/bitmap.h>

namespace tinselby {

// The built-in font's strip as a bitmap resource, generated at build time.
extern const ResourceTable builtinFontResources;

namespace {

constexpr int GLYPH_TABLE_SIZE = 256;
// Pen positions at which a glyph is drawn: made for a 176-pixel-wide screen,
// with room for a glyph partly off either edge.
constexpr std::int64_t DRAW_LEFT = -30;
constexpr std::int64_t DRAW_RIGHT = 180;  // exclusive

// The number of glyph runs in the strip's top row, counted as buildGlyphTables
// cuts them (at most 256).
int countGlyphRuns(const Surface& strip)
{
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < strip.width && runs < GLYPH_TABLE_SIZE; ++x) {
        const bool marked = strip.pixels[x] != COLOUR_KEY;
        if (marked && !inRun)
            ++runs;
        inRun = marked;
    }
    return runs;
}

constexpr std::uint32_t BUILTIN_FONT_RESOURCE = 1;

} // namespace

Error makeFont(BitmapFont& font, Surface&& strip, const char* characters, int spaceWidth)
{
    if (strip.pixels == nullptr || strip.width == 0 || strip.height < 2)
        return makeError(ErrorCode::invalidArgument, "the strip needs pixels and at least 2 rows");
    if (characters == nullptr)
        return makeError(ErrorCode::invalidArgument, "no character string");
    const std::size_t length = strnlen(characters, sizeof font.characters);
    if (length >= sizeof font.characters)
        return makeError(ErrorCode::invalidArgument, "more than 255 characters");
    if (spaceWidth < 0)
        return makeError(ErrorCode::invalidArgument, "a negative space width");
    if (static_cast<std::size_t>(countGlyphRuns(strip)) < length)
        return makeError(ErrorCode::malformed, "the strip's top row marks fewer glyphs than there are characters");

    font.surface = std::move(strip);
    std::memset(font.characters, 0, sizeof font.characters);
    std::memcpy(font.characters, characters, length);
    std::memset(font.glyphOffset, 0, sizeof font.glyphOffset);
    std::memset(font.glyphWidth, 0, sizeof font.glyphWidth);
    font.spaceWidth = spaceWidth;
    buildGlyphTables(font);
    return Error{};
}

const BitmapFont& builtinFont()
{
    static const BitmapFont font = [] {
        BitmapFont made;
        Surface strip;
        loadBitmapResource(BUILTIN_FONT_RESOURCE, strip, &builtinFontResources);
        makeFont(made, std::move(strip), BUILTIN_FONT_CHARACTERS, BUILTIN_FONT_SPACE_WIDTH);
        // The strip's apostrophe stands at 0x92; the plain one is what people type.
        made.glyphIndex[static_cast<unsigned char>('\'')] = made.glyphIndex[0x92];
        return made;
    }();
    return font;
}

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
