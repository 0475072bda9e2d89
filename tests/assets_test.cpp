// The card's built-in assets: the bitmaps, icons and pictures embedded in the
// program, and the texts.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tinselby/card/card_pictures.h>
#include <tinselby/card/card_text.h>
#include <tinselby/image/bitmap.h>
#include <tinselby/image/resource.h>

namespace tinselby {

// Compares the embedded bitmaps, pictures, icons and texts with values written out here or with
// the PNG files under assets. Bitmaps come through loadProgramBitmap and are read as rows of
// 16-bit pixels, indexed y * width + x. Pictures are compared with what readPng returns once pack
// has reduced it to RGB565, and icon bytes are decoded in place with le and be32. Sizes are
// asserted before pixels are indexed, because a wrong size would send the later reads out of
// range.
extern const ResourceTable programResourceTable;

namespace {

// Keeps the top 5 bits of red, 6 of green and 5 of blue. Arguments must be 0 to 255. For example
// (147, 193, 214) gives 0x9000 | 0x0600 | 0x1A = 0x961A.
constexpr std::uint16_t pack(unsigned r, unsigned g, unsigned b)
{
    return static_cast<std::uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// Reports nothing itself: a load that went wrong shows up in the size assertion that each caller
// makes right afterwards.
void loadProgramBitmap(std::uint16_t number, Surface& s)
{
    loadBitmapResource(number, s, &programResourceTable);
}

// Covers the columns from start up to but not including start + width.
struct MarkerRun {
    int start, width;
};

// Runs of pixels that are not COLOUR_KEY in row 0, left to right; a run that
// reaches the right edge counts too.
std::vector<MarkerRun> markerRuns(const Surface& strip)
{
    std::vector<MarkerRun> runs;
    bool inside = false;
    for (int x = 0; x < strip.width; ++x) {
        const bool marked = strip.pixels[x] != COLOUR_KEY;
        // A run opens with width 0 because the next test counts this same pixel. That order also
        // means runs.back() always exists when it is incremented.
        if (marked && !inside)
            runs.push_back({x, 0});
        if (marked)
            ++runs.back().width;
        inside = marked;
    }
    return runs;
}

// Start column and width of each glyph, with one separator column between neighbours: {0, 19}
// fills columns 0 to 18, column 19 is the gap and the next glyph starts at 20.
const MarkerRun FONT_RUNS[48] = {
    {0, 19}, {20, 16}, {37, 17}, {55, 16}, {72, 14}, {87, 13}, {101, 18}, {120, 16}, {137, 5}, {143, 14},
    {158, 18}, {177, 13}, {191, 19}, {211, 16}, {228, 18}, {247, 14}, {262, 19}, {282, 17}, {300, 16},
    {317, 15}, {333, 16}, {350, 19}, {370, 25}, {396, 19}, {416, 19}, {436, 15}, {452, 14}, {467, 10},
    {478, 14}, {493, 14}, {508, 15}, {524, 14}, {539, 14}, {554, 14}, {569, 14}, {584, 14}, {599, 5},
    {605, 11}, {617, 19}, {637, 7}, {645, 7}, {653, 6}, {660, 5}, {666, 5}, {672, 5}, {678, 5}, {684, 7},
    {692, 13}};

TEST(FontStrip, MarkerRowMatchesTheGlyphTable)
{
    Surface strip;
    loadProgramBitmap(163, strip);
    // Fatal on purpose: the loops below index row 0 up to column 705 and would read outside a
    // smaller strip.
    ASSERT_EQ(strip.width, 708);
    ASSERT_EQ(strip.height, 25);
    int total = 0;
    for (int g = 0; g < 48; ++g) {
        const MarkerRun& r = FONT_RUNS[g];
        total += r.width;
        for (int x = r.start; x < r.start + r.width; ++x)
            EXPECT_EQ(strip.pixels[x], 0xFFFF) << "glyph " << g << " column " << x;
        // One COLOUR_KEY pixel after every run; the last one is column 705.
        EXPECT_EQ(strip.pixels[r.start + r.width], COLOUR_KEY) << "after glyph " << g;
        // The table must agree with itself as well as with the bitmap, for example 0 + 19 + 1 = 20
        // for the second glyph. The first glyph has no predecessor to compare with.
        if (g > 0) {
            EXPECT_EQ(FONT_RUNS[g - 1].start + FONT_RUNS[g - 1].width + 1, r.start);
        }
    }
    // The widths and the 47 gaps between glyphs together give the end of the last one: 658 + 47 =
    // 705.
    EXPECT_EQ(total, 658);
    EXPECT_EQ(FONT_RUNS[47].start + FONT_RUNS[47].width, 705);

    // The scan finds the 48 glyphs, then the two black columns the load adds.
    const std::vector<MarkerRun> runs = markerRuns(strip);
    // 49 and not 50, because the two added columns, 706 and 707, touch and so form a single run.
    // The separator in column 705 keeps them apart from the last glyph.
    ASSERT_EQ(runs.size(), 49u);
    for (int g = 0; g < 48; ++g) {
        EXPECT_EQ(runs[g].start, FONT_RUNS[g].start) << g;
        EXPECT_EQ(runs[g].width, FONT_RUNS[g].width) << g;
    }
    EXPECT_EQ(runs[48].start, 706);
    EXPECT_EQ(runs[48].width, 2);
}

TEST(FontStrip, GlyphsAreGreyAndFillTheirColumns)
{
    Surface strip;
    loadProgramBitmap(163, strip);
    ASSERT_EQ(strip.width, 708);
    // 706 columns, so the two that the load adds are left out; their black pixels would otherwise
    // count as ink between glyphs.
    std::vector<bool> glyphColumn(706, false);
    for (const MarkerRun& r : FONT_RUNS)
        for (int x = r.start; x < r.start + r.width; ++x)
            glyphColumn[x] = true;
    // Indexed by bitmap row. Entry 0 stays false, since row 0 holds the markers and is not
    // scanned.
    bool rowUsed[25] = {};
    for (int x = 0; x < 706; ++x) {
        int ink = 0;
        for (int y = 1; y < 25; ++y) {
            const std::uint16_t p = strip.pixels[y * strip.width + x];
            if (p == COLOUR_KEY)
                continue;
            ++ink;
            rowUsed[y] = true;
            // Ink in a separator column fails here, so the check after the inner loop has to look
            // at glyph columns only.
            EXPECT_TRUE(glyphColumn[x]) << "ink between glyphs at " << x << "," << y;
            // Grey: equal red and blue, green the same level on its 6 bits.
            const int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            EXPECT_EQ(r, b) << x << "," << y;
            // Green has one bit more than red and blue, so the same grey is either twice their
            // level or one above that. Grey 100 in 8 bits becomes red 12, green 25, blue 12, and
            // 25 = 2 * 12 + 1.
            EXPECT_TRUE(g == 2 * r || g == 2 * r + 1) << x << "," << y;
        }
        if (glyphColumn[x]) {
            EXPECT_GT(ink, 0) << "empty column " << x << " inside a glyph";
        }
    }
    // The glyphs use the whole 24 rows (the parentheses reach both ends).
    for (int y = 1; y < 25; ++y)
        EXPECT_TRUE(rowUsed[y]) << "row " << y;
}

TEST(SnowSheets, MaskHoldsExactlyTheCores)
{
    Surface mask;
    loadProgramBitmap(180, mask);
    ASSERT_EQ(mask.width, 28);
    ASSERT_EQ(mask.height, 11);
    // Two single white pixels and one 3 x 3 block, centred on (4, 5), (10, 5) and (18, 5). These
    // are also the centres of the three cells in the colour sheet test below, so the two sheets
    // line up.
    auto expected = [](int x, int y) -> std::uint16_t {
        if ((x == 4 || x == 10) && y == 5)
            return 0xFFFF;
        if (x >= 17 && x <= 19 && y >= 4 && y <= 6) {
            // Counts the axes on which the pixel is off the block's centre: 0 for the centre, 1
            // for a side, 2 for a corner. (17, 5) gives 1 and expects 0xE71C; (17, 4) gives 2 and
            // expects the darker 0x738E.
            const int edges = (x != 18) + (y != 5);
            return edges == 0 ? 0xFFFF : edges == 1 ? 0xE71C : 0x738E;
        }
        return 0x0000;
    };
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 28; ++x)
            EXPECT_EQ(mask.pixels[y * 28 + x], expected(x, y)) << x << "," << y;
}

TEST(SnowSheets, ColourSheetHoldsRoundGlowsOnBlack)
{
    Surface sheet;
    loadProgramBitmap(182, sheet);
    ASSERT_EQ(sheet.width, 28);
    ASSERT_EQ(sheet.height, 11);
    struct Cell { int x, y, size; unsigned r, g, b; };
    // Top left corner, side length and centre colour of each square cell. The sides are odd, so a
    // cell has one exact centre pixel: 14 + 9 / 2 = 18.
    const Cell cells[] = {{2, 3, 5, 147, 193, 214}, {8, 3, 5, 174, 199, 211}, {14, 1, 9, 54, 125, 139}};
    auto inCell = [&cells](int x, int y) {
        for (const Cell& c : cells)
            if (x >= c.x && x < c.x + c.size && y >= c.y && y < c.y + c.size)
                return true;
        return false;
    };
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 28; ++x)
            if (!inCell(x, y)) {
                EXPECT_EQ(sheet.pixels[y * 28 + x], 0) << "outside the cells at " << x << "," << y;
            }
    // Brightness from 0 to 93. Green is halved to bring its 6 bits to the 5-bit scale of the
    // others. The first cell's centre, 0x961A, gives 18 + 24 + 26 = 68.
    auto level = [](std::uint16_t p) { return (p >> 11) + ((p >> 5) & 63) / 2 + (p & 31); };
    for (const Cell& c : cells) {
        const int cx = c.x + c.size / 2, cy = c.y + c.size / 2;
        EXPECT_EQ(sheet.pixels[cy * 28 + cx], pack(c.r, c.g, c.b)) << "centre of the cell at " << c.x;
        // Brightness never rises going outwards along a row or column from the centre.
        for (int d = 1; d <= c.size / 2; ++d) {
            EXPECT_LE(level(sheet.pixels[cy * 28 + cx + d]), level(sheet.pixels[cy * 28 + cx + d - 1]));
            EXPECT_LE(level(sheet.pixels[cy * 28 + cx - d]), level(sheet.pixels[cy * 28 + cx - d + 1]));
            EXPECT_LE(level(sheet.pixels[(cy + d) * 28 + cx]), level(sheet.pixels[(cy + d - 1) * 28 + cx]));
            EXPECT_LE(level(sheet.pixels[(cy - d) * 28 + cx]), level(sheet.pixels[(cy - d + 1) * 28 + cx]));
        }
        // Near black at the rim: the corners and the middles of the edges.
        const int rim[][2] = {{c.x, c.y}, {c.x + c.size - 1, c.y + c.size - 1}, {c.x, cy}, {cx, c.y + c.size - 1}};
        for (const auto& p : rim)
            EXPECT_LT(level(sheet.pixels[p[1] * 28 + p[0]]), level(pack(c.r, c.g, c.b)) / 4)
                << "rim " << p[0] << "," << p[1];
    }
}

// Three bytes per pixel, rows packed without padding. A width of 0 means the file could not be
// read.
struct Png {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

Png readPng(const std::string& path)
{
    Png png;
    png_image image;
    // libpng's simplified interface needs the structure zeroed and the version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return png;
    // Must come before PNG_IMAGE_SIZE, which works out the buffer size from this format and the
    // dimensions that the first call filled in.
    image.format = PNG_FORMAT_RGB;
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    // The zero row stride asks for tightly packed rows. This call also releases libpng's state, so
    // no separate free follows.
    if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
        png.rgb.clear();
        return png;
    }
    // Set last, so a nonzero size implies that the pixels were read completely.
    png.width = static_cast<int>(image.width);
    png.height = static_cast<int>(image.height);
    return png;
}

TEST(CardPictures, AreTheirPngsPackedToRgb565)
{
    struct Picture { const char* file; const std::uint16_t* pixels; };
    const Picture pictures[] = {{"title.png", TITLE_PIXELS}, {"background.png", BACKGROUND_PIXELS}};
    for (const Picture& p : pictures) {
        const Png png = readPng(std::string(TINSELBY_SOURCE_DIR) + "/assets/" + p.file);
        // Also catches an unreadable file, whose width is 0, before the loop indexes its empty
        // pixel vector.
        ASSERT_EQ(png.width, 176) << p.file;
        ASSERT_EQ(png.height, 220) << p.file;
        int inexact = 0, mismatched = 0;
        for (int i = 0; i < CARD_PICTURE_PIXELS; ++i) {
            const unsigned r = png.rgb[i * 3], g = png.rgb[i * 3 + 1], b = png.rgb[i * 3 + 2];
            // pack drops the low 3 bits of red and blue and the low 2 of green, so a pixel with
            // any of them set would lose detail. Red 144 passes; red 147 is counted.
            inexact += (r & 7) != 0 || (g & 3) != 0 || (b & 7) != 0;
            mismatched += p.pixels[i] != pack(r, g, b);
        }
        EXPECT_EQ(inexact, 0) << p.file << " has pixels that RGB565 cannot hold";
        EXPECT_EQ(mismatched, 0) << p.file;
        EXPECT_EQ(p.pixels[0], pack(png.rgb[0], png.rgb[1], png.rgb[2])) << p.file;
        // Byte offset of the last pixel's red value.
        const int last = (CARD_PICTURE_PIXELS - 1) * 3;
        EXPECT_EQ(p.pixels[CARD_PICTURE_PIXELS - 1], pack(png.rgb[last], png.rgb[last + 1], png.rgb[last + 2])) << p.file;
    }
    // The title is on a black field; the background is a night scene, not black.
    EXPECT_EQ(TITLE_PIXELS[0], 0);
    EXPECT_EQ(TITLE_PIXELS[CARD_PICTURE_PIXELS - 1], 0);
    EXPECT_NE(BACKGROUND_PIXELS[0], 0);
}

std::uint32_t be32(const unsigned char* p)
{
    // Each byte is widened before its shift; as a plain int, a first byte of 128 or more would
    // overflow when shifted by 24.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Reads 1 to 4 bytes, least significant first, starting from the last one: the bytes 06 01 give
// 0x0106. Working bytewise, it needs no alignment.
std::uint32_t le(const unsigned char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

TEST(ProgramIcons, GroupListsTwoPngImages)
{
    const Resource* group = findResource(&programResourceTable, "GROUP_ICON", 101);
    ASSERT_NE(group, nullptr);
    // A 6-byte header and two 14-byte entries, 34 bytes in all, so the field reads below stay
    // inside the resource.
    ASSERT_EQ(group->size, 6u + 2 * 14);
    const unsigned char* d = group->data;
    EXPECT_EQ(le(d, 2), 0u);
    EXPECT_EQ(le(d + 2, 2), 1u);  // icons
    ASSERT_EQ(le(d + 4, 2), 2u);
    const int sizes[] = {16, 32};
    for (int i = 0; i < 2; ++i) {
        const unsigned char* e = d + 6 + i * 14;
        // The entry names its image by resource number, which leads to the separate ICON resource.
        const std::uint32_t number = le(e + 12, 2);
        EXPECT_EQ(number, static_cast<std::uint32_t>(i + 1));
        const Resource* icon = findResource(&programResourceTable, "ICON", number);
        ASSERT_NE(icon, nullptr) << number;
        EXPECT_EQ(e[0], sizes[i]);
        EXPECT_EQ(e[1], sizes[i]);
        EXPECT_EQ(le(e + 4, 2), 1u);   // planes
        EXPECT_EQ(le(e + 6, 2), 32u);  // bits per pixel
        EXPECT_EQ(le(e + 8, 4), icon->size) << "byte count of icon " << number;
        // PNG data: the signature, then IHDR with the width and height.
        ASSERT_GT(icon->size, 24u);
        EXPECT_EQ(std::memcmp(icon->data, "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ(std::memcmp(icon->data + 12, "IHDR", 4), 0);
        EXPECT_EQ(be32(icon->data + 16), static_cast<std::uint32_t>(sizes[i]));
        EXPECT_EQ(be32(icon->data + 20), static_cast<std::uint32_t>(sizes[i]));
    }
    const Png desktop = readPng(std::string(TINSELBY_SOURCE_DIR) + "/assets/icon-48.png");
    EXPECT_EQ(desktop.width, 48);
    EXPECT_EQ(desktop.height, 48);
}

TEST(CardCharacters, AreTheStripOrder)
{
    // As many characters as FONT_RUNS has glyphs: 36 letters and digits, then 12 punctuation
    // marks.
    ASSERT_EQ(std::strlen(CARD_CHARACTERS), 48u);
    EXPECT_EQ(std::string(CARD_CHARACTERS, 36), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    // Compared as unsigned char because 0x92 would be negative where plain char is signed.
    const unsigned char punctuation[] = {0x21, 0x22, 0x26, 0x28, 0x29, 0x2D, 0x92, 0x3A, 0x2C, 0x2E, 0x2F, 0x3F};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(static_cast<unsigned char>(CARD_CHARACTERS[36 + i]), punctuation[i]) << 36 + i;
    EXPECT_EQ(CARD_CHARACTERS[48], '\0');
}

TEST(GreetingText, HasItsFixedStructure)
{
    EXPECT_EQ(std::string(LEAD_IN), std::string(15, ' '));
    // One length per piece, so a piece added to the greeting needs an entry here, or the loop
    // reads past the array.
    const std::size_t lengths[] = {134, 130, 136, 137, 139, 144, 113, 144, 142, 145, 143, 142, 148, 148, 147, 44};
    std::string text = LEAD_IN;
    for (int i = 0; i < GREETING_PIECE_COUNT; ++i) {
        const std::string piece = GREETING_PIECES[i];
        EXPECT_EQ(piece.size(), lengths[i]) << "piece " << i;
        // Counts the spaces at the end. For a piece made of nothing but spaces the search returns
        // npos, npos + 1 wraps to 0, and the whole length counts as trailing.
        const std::size_t trailing = piece.size() - (piece.find_last_not_of(' ') + 1);
        EXPECT_GE(trailing, 1u) << "piece " << i << " ends between words";
        if (i == 0) {
            EXPECT_EQ(trailing, 4u);
        }
        if (i == GREETING_PIECE_COUNT - 1) {
            EXPECT_EQ(trailing, 3u);
        }
        // With a space at the end of each piece and none at its start, joined pieces neither run
        // words together nor add spaces from both sides.
        EXPECT_NE(piece[0], ' ') << "piece " << i;
        text += piece;
    }
    // The 15 spaces of the lead-in plus the 2136 characters of the pieces.
    EXPECT_EQ(text.size(), 2151u);
    EXPECT_LT(text.size() + 1, 5000u);

    int capitals = 0;
    std::string digits, punctuation;
    int longestSpaces = 0, spaces = 0;
    bool dotsOk = true, pauses = false;
    int dots = 0;
    // Goes one step past the end with a '\0', so that a run of spaces or full stops closing the
    // text is still judged.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        capitals += c >= 'A' && c <= 'Z';
        if (c >= '0' && c <= '9' && digits.find(c) == std::string::npos)
            digits += c;
        const bool other = c != '\0' && c != ' ' && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') &&
                           !(c >= '0' && c <= '9');
        if (other && punctuation.find(c) == std::string::npos)
            punctuation += c;
        if (c == ' ') {
            ++spaces;
        } else {
            // i - spaces is where the run began. The lead-in begins at 0 and is skipped: at i = 15
            // with 15 spaces counted the difference is 0.
            if (i - spaces > 0)  // every run but the lead-in
                longestSpaces = std::max(longestSpaces, spaces);
            spaces = 0;
        }
        if (c == '.') {
            ++dots;
        } else {
            // Judged at the first character after the run. Lengths 0, 1, 3 and 4 pass, 0 being the
            // usual case of no full stop before this character.
            if (dots == 2 || dots > 4)
                dotsOk = false;
            pauses |= dots >= 3;
            dots = 0;
        }
    }
    EXPECT_EQ(capitals, 2);
    // Characters were gathered once each in order of appearance; sorting makes the comparison
    // independent of the wording's order.
    std::sort(digits.begin(), digits.end());
    EXPECT_EQ(digits, "0125");
    std::sort(punctuation.begin(), punctuation.end());
    EXPECT_EQ(punctuation, "!'(),.:");
    EXPECT_LE(longestSpaces, 7);
    EXPECT_TRUE(dotsOk) << "full stops come alone or in threes and fours";
    EXPECT_TRUE(pauses);
}

} // namespace

} // namespace tinselby
