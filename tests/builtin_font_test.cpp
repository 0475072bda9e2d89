#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <tinselby/card/card_text.h>
#include <tinselby/image/bitmap.h>
#include <tinselby/image/resource.h>
#include <tinselby/text/font.h>

namespace tinselby {

extern const ResourceTable programResourceTable;

namespace {

TEST(BuiltinFont, IsTheCardsFontWithItsSpaceAndThePlainApostrophe)
{
    EXPECT_STREQ(BUILTIN_FONT_CHARACTERS, CARD_CHARACTERS);
    // The card's own font, made as the card's setup makes it.
    auto card = std::make_unique<BitmapFont>();
    loadBitmapResource(163, card->surface, &programResourceTable);
    std::strcpy(card->characters, CARD_CHARACTERS);
    buildGlyphTables(*card);

    const BitmapFont& font = builtinFont();
    EXPECT_EQ(&font, &builtinFont());  // made once
    ASSERT_EQ(font.surface.width, card->surface.width);
    ASSERT_EQ(font.surface.height, card->surface.height);
    EXPECT_EQ(std::memcmp(font.surface.pixels, card->surface.pixels, std::size_t{font.surface.width} * font.surface.height * 2), 0);
    EXPECT_STREQ(font.characters, CARD_CHARACTERS);
    EXPECT_EQ(font.spaceWidth, 16);
    for (int c = 0; c < 256; ++c) {
        if (c == '\'')
            EXPECT_EQ(font.glyphIndex[c], card->glyphIndex[0x92]);
        else
            EXPECT_EQ(font.glyphIndex[c], card->glyphIndex[c]) << "code " << c;
        EXPECT_EQ(font.glyphOffset[c], card->glyphOffset[c]) << "glyph " << c;
        EXPECT_EQ(font.glyphWidth[c], card->glyphWidth[c]) << "glyph " << c;
    }
}

// The columns of `s` that hold any pixel other than `background`.
std::string inkColumns(const Surface& s, std::uint16_t background)
{
    std::string columns(s.width, '.');
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.pixels[y * s.width + x] != background)
                columns[x] = '#';
    return columns;
}

TEST(BuiltinFont, DrawsTextWithItsWordGap)
{
    const BitmapFont& font = builtinFont();
    Surface screen;
    screen.resize(176, 30);
    screen.fill(0x0010);
    ASSERT_EQ(drawText(screen, font, "HNY 2026!", 0, 3), 9);
    const std::string ink = inkColumns(screen, 0x0010);
    // H N Y, then the space: the pen moves 16 pixels, so the gap after Y is
    // at least that wide; then 2 0 2 6 ! follow.
    const int afterY = font.glyphWidth[font.glyphIndex['H']] + font.glyphWidth[font.glyphIndex['N']] +
                       font.glyphWidth[font.glyphIndex['Y']] + 3;
    EXPECT_EQ(ink.substr(static_cast<std::size_t>(afterY), 16), std::string(16, '.'));
    EXPECT_NE(ink.find('#', static_cast<std::size_t>(afterY)), std::string::npos);
    // Nothing is drawn above the glyph top or below its 24 rows.
    for (int x = 0; x < 176; ++x) {
        EXPECT_EQ(screen.pixels[2 * 176 + x], 0x0010);
        EXPECT_EQ(screen.pixels[27 * 176 + x], 0x0010);
    }
    // The plain apostrophe draws the apostrophe glyph, not the hyphen.
    Surface a, b;
    a.resize(40, 30);
    b.resize(40, 30);
    drawText(a, font, "'", 5, 3);
    drawText(b, font, "\x92", 5, 3);
    EXPECT_EQ(std::memcmp(a.pixels, b.pixels, 40 * 30 * 2), 0);
    EXPECT_NE(font.glyphIndex['\''], DEFAULT_GLYPH);
}

// A strip whose marker row follows `marks` ('#' marked, '.' COLOUR_KEY), rows - 1 glyph rows.
Surface strip(const std::string& marks, int rows = 4)
{
    Surface s;
    s.resize(static_cast<std::uint16_t>(marks.size()), static_cast<std::uint16_t>(rows));
    s.fill(COLOUR_KEY);
    for (std::size_t x = 0; x < marks.size(); ++x)
        if (marks[x] == '#')
            s.pixels[x] = 0xFFFF;
    return s;
}

TEST(MakeFont, BuildsTheTablesAndSetsTheSpace)
{
    auto font = std::make_unique<BitmapFont>();
    // Tables left from an earlier font must not survive.
    font->glyphWidth[5] = 99;
    ASSERT_TRUE(makeFont(*font, strip("##.###..#"), "abc", 7).ok());
    EXPECT_EQ(font->spaceWidth, 7);
    EXPECT_STREQ(font->characters, "abc");
    EXPECT_EQ(font->surface.width, 9);
    EXPECT_EQ(font->glyphIndex['B'], 1);
    EXPECT_EQ(font->glyphOffset[1], 3);
    EXPECT_EQ(font->glyphWidth[1], 3);
    EXPECT_EQ(font->glyphOffset[2], 8);
    EXPECT_EQ(font->glyphWidth[2], 1);
    EXPECT_EQ(font->glyphWidth[5], 0);
    // A space advances by spaceWidth: c of "a c" starts at 2 + 1 + 7.
    Surface screen;
    screen.resize(20, 3);
    font->surface.pixels[1 * 9 + 8] = 0x1234;  // b's only column, first glyph row
    EXPECT_EQ(drawText(screen, *font, "a c", 0, 0), 3);
    EXPECT_EQ(screen.pixels[10], 0x1234);
}

TEST(MakeFont, RefusesWithAReasonAndLeavesTheFontAlone)
{
    const std::string long256(256, 'x');
    struct Case {
        const char* name;
        std::string marks;
        int rows;
        const char* characters;
        int space;
        ErrorCode code;
    };
    const Case cases[] = {
        {"no pixels", "", 0, "a", 4, ErrorCode::invalidArgument},
        {"one row", "#.#", 1, "ab", 4, ErrorCode::invalidArgument},
        {"no characters", "#.#", 4, nullptr, 4, ErrorCode::invalidArgument},
        {"256 characters", std::string(600, '#'), 4, long256.c_str(), 4, ErrorCode::invalidArgument},
        {"negative space", "#.#", 4, "ab", -1, ErrorCode::invalidArgument},
        {"fewer glyphs than characters", "#..#", 4, "abc", 4, ErrorCode::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto font = std::make_unique<BitmapFont>();
        ASSERT_TRUE(makeFont(*font, strip("#"), "z", 3).ok());
        Surface s = c.rows > 0 ? strip(c.marks, c.rows) : Surface();
        const std::uint16_t* pixels = s.pixels;
        const Error e = makeFont(*font, std::move(s), c.characters, c.space);
        EXPECT_EQ(e.code, c.code) << describe(e);
        EXPECT_NE(e.detail[0], '\0');
        EXPECT_EQ(s.pixels, pixels);  // the strip stays the caller's
        EXPECT_STREQ(font->characters, "z");
        EXPECT_EQ(font->spaceWidth, 3);
        EXPECT_EQ(font->surface.width, 1);
    }
}

} // namespace

} // namespace tinselby
