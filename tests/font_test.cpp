#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tinselby/card/card_text.h>
#include <tinselby/image/bitmap.h>
#include <tinselby/image/resource.h>
#include <tinselby/text/font.h>

namespace tinselby {

extern const ResourceTable programResourceTable;

namespace {

// A strip whose marker row follows `marks` ('#' marked, '.' COLOUR_KEY) and
// whose glyph rows are `rows` tall.
void makeStrip(Surface& strip, const std::string& marks, int rows = 4)
{
    strip.resize(static_cast<std::uint16_t>(marks.size()), static_cast<std::uint16_t>(rows + 1));
    strip.fill(COLOUR_KEY);
    for (std::size_t x = 0; x < marks.size(); ++x)
        if (marks[x] == '#')
            strip.pixels[x] = 0xFFFF;
}

struct GlyphRun {
    int offset;
    int width;
};

TEST(FontGlyphTables, MarkerRowRunsBecomeGlyphs)
{
    struct Case {
        const char* marks;
        std::vector<GlyphRun> runs;  // glyphs 0.. in order; the next glyph must stay 0 / 0
    };
    const Case cases[] = {
        {"##.###.#", {{0, 2}, {3, 3}, {7, 1}}},
        {"..###..#....##", {{2, 3}, {7, 1}, {12, 2}}},        // several keys in a row: no empty glyph
        {"#.##", {{0, 1}, {2, 2}}},                           // the last run reaches the edge
        {"#", {{0, 1}}},
        {"....", {}},
    };
    for (const Case& c : cases) {
        auto font = std::make_unique<BitmapFont>();
        makeStrip(font->surface, c.marks);
        buildGlyphTables(*font);
        for (std::size_t n = 0; n < c.runs.size(); ++n) {
            EXPECT_EQ(font->glyphOffset[n], c.runs[n].offset) << c.marks << " glyph " << n;
            EXPECT_EQ(font->glyphWidth[n], c.runs[n].width) << c.marks << " glyph " << n;
        }
        EXPECT_EQ(font->glyphOffset[c.runs.size()], 0) << c.marks;
        EXPECT_EQ(font->glyphWidth[c.runs.size()], 0) << c.marks;
    }
}

TEST(FontGlyphTables, StripOfMoreThan256RunsFillsOnlyTheTables)
{
    auto font = std::make_unique<BitmapFont>();
    std::string marks;
    for (int i = 0; i < 300; ++i)
        marks += i == 299 ? "###" : "#.";  // the last run is wider and ends at the edge
    makeStrip(font->surface, marks);
    font->spaceWidth = 12345;  // the field right after the tables
    buildGlyphTables(*font);
    for (int n = 0; n < 256; ++n) {
        ASSERT_EQ(font->glyphOffset[n], 2 * n) << n;
        ASSERT_EQ(font->glyphWidth[n], 1) << n;
    }
    EXPECT_EQ(font->spaceWidth, 12345);
}

TEST(FontGlyphTables, EmptyStripLeavesOffsetsAndWidthsAlone)
{
    auto font = std::make_unique<BitmapFont>();
    std::strcpy(font->characters, "AB");
    buildGlyphTables(*font);
    EXPECT_EQ(font->glyphIndex['A'], 0);
    EXPECT_EQ(font->glyphIndex['b'], 1);
    EXPECT_EQ(font->glyphIndex['c'], DEFAULT_GLYPH);
    for (int n = 0; n < 256; ++n) {
        ASSERT_EQ(font->glyphOffset[n], 0);
        ASSERT_EQ(font->glyphWidth[n], 0);
    }
}

TEST(FontGlyphTables, LettersSelectBothCasesAndLaterPositionsWin)
{
    struct Case {
        const char* characters;
        unsigned char code;
        int glyph;
    };
    const Case cases[] = {
        {"aA", 'a', 1}, {"aA", 'A', 1}, {"Aa", 'A', 1}, {"Ab", 'a', 0}, {"Ab", 'B', 1},
        {"1!1", '1', 2}, {"[", '[', 0}, {"[", '{', DEFAULT_GLYPH}, {"@", '`', DEFAULT_GLYPH},
        {"\xE9", 0xE9, 0}, {"\xE9", 0xC9, DEFAULT_GLYPH},  // only ASCII letters have twins
    };
    for (const Case& c : cases) {
        auto font = std::make_unique<BitmapFont>();
        std::strcpy(font->characters, c.characters);
        buildGlyphTables(*font);
        EXPECT_EQ(font->glyphIndex[c.code], c.glyph) << c.characters << " code " << int(c.code);
    }
}

TEST(FontGlyphTables, UnterminatedCharacterArrayStopsAtItsEnd)
{
    auto font = std::make_unique<BitmapFont>();
    std::memset(font->characters, 'x', sizeof font->characters);
    buildGlyphTables(*font);
    EXPECT_EQ(font->glyphIndex['x'], 255);
    EXPECT_EQ(font->glyphIndex['X'], 255);
}

TEST(FontGlyphTables, CardCharactersMapAsTheStripIsLaidOut)
{
    auto font = std::make_unique<BitmapFont>();
    std::strcpy(font->characters, CARD_CHARACTERS);
    buildGlyphTables(*font);
    const struct {
        unsigned char code;
        int glyph;
    } expected[] = {{'A', 0}, {'a', 0}, {'Z', 25}, {'z', 25}, {'0', 26}, {'9', 35}, {'!', 36}, {'-', 41},
                    {0x92, 42}, {'?', 47}, {0x27, 41}, {';', 41}, {' ', 41}, {0, 41}, {0xFF, 41}};
    for (const auto& e : expected)
        EXPECT_EQ(font->glyphIndex[e.code], e.glyph) << "code " << int(e.code);

    // Exactly the letters (both cases), the digits and the twelve punctuation
    // marks have glyphs of their own; everything else shows the hyphen.
    const std::string own = "!\"&()-\x92:,./?";
    for (int code = 0; code < 256; ++code) {
        const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
        const bool digit = code >= '0' && code <= '9';
        const bool punct = code != 0 && own.find(static_cast<char>(code)) != std::string::npos;
        if (!letter && !digit && !punct) {
            EXPECT_EQ(font->glyphIndex[code], DEFAULT_GLYPH) << "code " << code;
        } else if (code != '-') {
            EXPECT_NE(font->glyphIndex[code], DEFAULT_GLYPH) << "code " << code;
        }
    }
}

TEST(FontGlyphTables, CardStripYieldsItsFortyEightGlyphs)
{
    programModule = &programResourceTable;
    auto font = std::make_unique<BitmapFont>();
    loadBitmapResource(163, font->surface, nullptr);
    ASSERT_EQ(font->surface.width, 708);
    ASSERT_EQ(font->surface.height, 25);
    std::strcpy(font->characters, CARD_CHARACTERS);
    buildGlyphTables(*font);
    const GlyphRun runs[48] = {{0, 19},   {20, 16},  {37, 17},  {55, 16},  {72, 14},  {87, 13},  {101, 18}, {120, 16},
                          {137, 5},  {143, 14}, {158, 18}, {177, 13}, {191, 19}, {211, 16}, {228, 18}, {247, 14},
                          {262, 19}, {282, 17}, {300, 16}, {317, 15}, {333, 16}, {350, 19}, {370, 25}, {396, 19},
                          {416, 19}, {436, 15}, {452, 14}, {467, 10}, {478, 14}, {493, 14}, {508, 15}, {524, 14},
                          {539, 14}, {554, 14}, {569, 14}, {584, 14}, {599, 5},  {605, 11}, {617, 19}, {637, 7},
                          {645, 7},  {653, 6},  {660, 5},  {666, 5},  {672, 5},  {678, 5},  {684, 7},  {692, 13}};
    int total = 0;
    for (int n = 0; n < 48; ++n) {
        EXPECT_EQ(font->glyphOffset[n], runs[n].offset) << "glyph " << n;
        EXPECT_EQ(font->glyphWidth[n], runs[n].width) << "glyph " << n;
        total += font->glyphWidth[n];
    }
    EXPECT_EQ(total, 658);
    // Glyph 48 can only be a run in the two added columns, at the right edge.
    if (font->glyphWidth[48] != 0) {
        EXPECT_GE(font->glyphOffset[48], 706);
        EXPECT_EQ(font->glyphOffset[48] + font->glyphWidth[48], 708);
    }
}

// A two-glyph font: 'A' 40 wide in 0x1111, 'B' 30 wide in 0x2222, each with
// a transparent column 3; glyph rows are 4 tall; a space advances 7.
std::unique_ptr<BitmapFont> makeTestFont()
{
    auto font = std::make_unique<BitmapFont>();
    std::string marks = std::string(40, '#') + "." + std::string(30, '#');
    makeStrip(font->surface, marks);
    for (int y = 1; y < 5; ++y)
        for (int x = 0; x < 71; ++x) {
            std::uint16_t& p = font->surface.pixels[y * 71 + x];
            if (x < 40 && x != 3)
                p = 0x1111;
            else if (x > 40 && x != 44)
                p = 0x2222;
        }
    std::strcpy(font->characters, "AB");
    font->spaceWidth = 7;
    buildGlyphTables(*font);
    return font;
}

// The columns of row `y` that hold `colour`, as a string of '.' and 'o'.
std::string rowOf(const Surface& s, int y, std::uint16_t colour)
{
    std::string out;
    for (int x = 0; x < s.width; ++x)
        out += s.pixels[y * s.width + x] == colour ? 'o' : '.';
    return out;
}

// What a 256-wide row shows of a glyph of `width` starting at `x` with a
// transparent column 3.
std::string expectedRow(int x, int width)
{
    std::string out(256, '.');
    for (int i = 0; i < width; ++i)
        if (i != 3 && x + i >= 0 && x + i < 256)
            out[x + i] = 'o';
    return out;
}

TEST(FontDrawText, PenAdvancesByGlyphWidthPlusOneAndBySpaceWidth)
{
    auto font = makeTestFont();
    Surface dest;
    dest.resize(256, 12);
    EXPECT_EQ(drawText(dest, *font, "", 10, 2), 0);
    for (int i = 0; i < 256 * 12; ++i)
        ASSERT_EQ(dest.pixels[i], 0);

    EXPECT_EQ(drawText(dest, *font, "A B", 10, 2), 3);
    EXPECT_EQ(rowOf(dest, 2, 0x1111), expectedRow(10, 40));
    EXPECT_EQ(rowOf(dest, 5, 0x2222), expectedRow(10 + 41 + 7, 30));
    EXPECT_EQ(rowOf(dest, 1, 0), std::string(256, 'o'));  // glyphs start at y, from the strip's row 1
    EXPECT_EQ(rowOf(dest, 6, 0), std::string(256, 'o'));

    // An unknown character draws the default glyph, which this font lacks:
    // width 0, nothing drawn, one pixel of advance.
    dest.fill(0);
    EXPECT_EQ(drawText(dest, *font, "?B", 10, 2), 2);
    EXPECT_EQ(rowOf(dest, 2, 0x2222), expectedRow(11, 30));
}

TEST(FontDrawText, GlyphsAreDrawnForPenPositionsFromMinus30To179)
{
    auto font = makeTestFont();
    struct Case {
        int x;
        bool drawn;
    };
    const Case cases[] = {{-31, false}, {-30, true}, {0, true}, {179, true}, {180, false}, {200, false}};
    for (const Case& c : cases) {
        Surface dest;
        dest.resize(256, 8);
        // The second glyph always lands at x + 41, so the first's advance
        // shows whether or not the first was drawn.
        drawText(dest, *font, "AB", c.x, 0);
        EXPECT_EQ(rowOf(dest, 0, 0x1111), c.drawn ? expectedRow(c.x, 40) : std::string(256, '.')) << c.x;
        const int bx = c.x + 41;
        const bool bDrawn = bx >= -30 && bx < 180;
        EXPECT_EQ(rowOf(dest, 0, 0x2222), bDrawn ? expectedRow(bx, 30) : std::string(256, '.')) << c.x;
    }
    // At 179 on a 176-wide destination the glyph is clipped away entirely.
    Surface narrow;
    narrow.resize(176, 8);
    drawText(narrow, *font, "A", 179, 0);
    EXPECT_EQ(rowOf(narrow, 0, 0), std::string(176, 'o'));
}

} // namespace

} // namespace tinselby
