/*
 * Builds small device-independent bitmaps byte by byte in memory and checks how they are parsed
 * and turned into 16-bit 5-6-5 surfaces. The images come from makeDib, pass through parseDib into
 * a DibView and reach a Surface through bitmapToSurface, either by way of load or by number
 * through loadBitmapResource and a hand-made resource table. Expected colours are worked out
 * separately by pack and paletteColour, which rely on the same palette rule as makeDib, so these
 * must change together. Two tests skip the header and hand raw 24-bit rows to convertBgr24Rows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <tinselby/image/bitmap.h>

namespace tinselby {

namespace {

// Stores the low 16 bits of v, low byte first. The caller must have sized d to hold at least at +
// 2 bytes.
void put16(std::vector<unsigned char>& d, std::size_t at, unsigned v)
{
    d[at] = static_cast<unsigned char>(v);
    d[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Byte i receives bits 8i to 8i + 7, so 40 is stored as 28 00 00 00 in hex. Negative sizes are
// passed in as their two's complement value, such as 0xFFFFFFFA for -6.
void put32(std::vector<unsigned char>& d, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A device-independent bitmap as a bitmap resource holds it. `pixel(x, y)`
// gives the value stored for picture row y (0 = top): a palette index below
// 24 bits, 0x00RRGGBB at 24 and 32 bits, the 5-5-5 word at 16 bits. The
// palette maps index i to blue i, green 2i, red 255 - i.
std::vector<unsigned char> makeDib(int width, int height, int bits,
                                   const std::function<std::uint32_t(int, int)>& pixel)
{
    const int entries = bits <= 8 ? (1 << bits) : 0;
    // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, hence 16 bytes for 15 bytes of pixels.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    // The zero fill matters: 1-bit and 4-bit pixels are ORed into place, and header fields not
    // written below, such as the compression at offset 16, must read as 0.
    std::vector<unsigned char> d(40 + entries * 4 + stride * height, 0);
    put32(d, 0, 40);
    put32(d, 4, static_cast<std::uint32_t>(width));
    put32(d, 8, static_cast<std::uint32_t>(height));
    put16(d, 12, 1);
    put16(d, 14, static_cast<unsigned>(bits));
    put32(d, 32, static_cast<std::uint32_t>(entries));
    for (int i = 0; i < entries; ++i) {
        d[40 + i * 4 + 0] = static_cast<unsigned char>(i);
        // From i = 128 on the doubled value wraps to one byte, 2 * 200 = 400 being stored as 144.
        // paletteColour still agrees, because pack masks green with 0xFC.
        d[40 + i * 4 + 1] = static_cast<unsigned char>(2 * i);
        d[40 + i * 4 + 2] = static_cast<unsigned char>(255 - i);
    }
    const std::size_t rowsAt = 40 + entries * 4;
    for (int y = 0; y < height; ++y) {
        // Bottom-up: memory row r holds picture row height - 1 - r.
        unsigned char* row = d.data() + rowsAt + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixel(x, y);
            switch (bits) {
            // The leftmost pixel takes the highest bit, so x = 0 lands in bit 7 of the first byte
            // and x = 9 in bit 6 of the second.
            case 1: row[x / 8] |= static_cast<unsigned char>((v & 1) << (7 - x % 8)); break;
            case 4: row[x / 2] |= static_cast<unsigned char>((v & 15) << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = static_cast<unsigned char>(v); break;
            case 16: row[x * 2] = static_cast<unsigned char>(v); row[x * 2 + 1] = static_cast<unsigned char>(v >> 8); break;
            case 24:
            case 32:
                // Bytes go out as blue, green, red. At 32 bits the fourth byte keeps the 0 from
                // the initial fill.
                row[x * (bits / 8) + 0] = static_cast<unsigned char>(v);
                row[x * (bits / 8) + 1] = static_cast<unsigned char>(v >> 8);
                row[x * (bits / 8) + 2] = static_cast<unsigned char>(v >> 16);
                break;
            }
        }
    }
    return d;
}

// Drops the low 3, 2 and 3 bits of red, green and blue: 128, 128, 128 gives 0x8000 | 0x0400 |
// 0x0010 = 0x8410. Blue is not masked, so a value above 255 would spill into green.
constexpr std::uint16_t pack(unsigned r, unsigned g, unsigned b)
{
    return static_cast<std::uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

std::uint16_t paletteColour(unsigned i) { return pack(255 - i, 2 * i, i); }

// Returns false before touching s when parseDib refuses the data, so the tests assert on the
// result before they read pixels.
bool load(const std::vector<unsigned char>& dib, Surface& s)
{
    DibView view;
    if (!parseDib(dib.data(), dib.size(), view))
        return false;
    bitmapToSurface(view, s);
    return true;
}

// The surface width goes up to the next multiple of four, 25 becoming 28 and 706 becoming 708,
// while 24-bit pictures keep their own width. bitmapSurfaceWidth has to give the same number as
// the surface really gets.
TEST(BitmapToSurface, WidthIsRoundedToFourExceptAt24Bits)
{
    struct Case { int bits, width, surfaceWidth; };
    const Case cases[] = {{8, 1, 4}, {8, 4, 4}, {8, 5, 8}, {8, 25, 28}, {8, 706, 708}, {4, 3, 4},
                          {4, 9, 12}, {1, 13, 16}, {1, 32, 32}, {16, 5, 8}, {32, 6, 8},
                          {24, 25, 25}, {24, 1, 1}, {24, 5, 5}};
    for (const Case& c : cases) {
        Surface s;
        ASSERT_TRUE(load(makeDib(c.width, 3, c.bits, [](int, int) { return 1u; }), s)) << c.bits << " " << c.width;
        EXPECT_EQ(s.width, c.surfaceWidth) << c.bits << " bits, width " << c.width;
        EXPECT_EQ(s.height, 3);
        EXPECT_EQ(bitmapSurfaceWidth(c.width, c.bits), c.surfaceWidth);
    }
}

TEST(BitmapToSurface, PalettedRowsComeOutTopDownWithBlackAddedColumns)
{
    const int width = 7, height = 5;
    for (int bits : {1, 4, 8}) {
        const unsigned mask = (1u << bits) - 1;
        // The mask keeps the index inside a palette of 1 << bits entries. As 5 is odd, the index
        // differs between neighbouring rows at every depth.
        auto index = [mask](int x, int y) { return static_cast<std::uint32_t>((x * 3 + y * 5 + 1) & mask); };
        Surface s;
        // Stale contents of the right size: every pixel must be rewritten.
        s.resize(8, height);
        s.fill(0x1234);
        std::uint16_t* const storage = s.pixels;
        ASSERT_TRUE(load(makeDib(width, height, bits, index), s));
        ASSERT_EQ(s.width, 8);
        EXPECT_EQ(s.pixels, storage) << "a Surface of the right size keeps its buffer";
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(s.pixels[y * 8 + x], paletteColour(index(x, y))) << bits << " bits at " << x << "," << y;
            // A 0 here cannot be a palette colour: red packs to 0 only from index 248 on, where
            // blue is already 31.
            EXPECT_EQ(s.pixels[y * 8 + 7], 0) << "added column, row " << y;
        }
    }
}

TEST(BitmapToSurface, TrueColourDepths)
{
    const int width = 5, height = 3;  // 24-bit rows of 15 bytes carry one byte of slack
    // The largest channel values are 160, 183 and 148, so no channel carries into the next.
    auto rgb = [](int x, int y) { return static_cast<std::uint32_t>(((x * 40) << 16) | ((y * 90 + 3) << 8) | (x * 7 + y * 60)); };
    auto expected = [&rgb](int x, int y) {
        const std::uint32_t v = rgb(x, y);
        return pack((v >> 16) & 255, (v >> 8) & 255, v & 255);
    };
    for (int bits : {24, 32}) {
        Surface s;
        // The surface is 5 pixels wide at 24 bits but 8 at 32 bits, which is why the loops below
        // step rows by s.width and not by width.
        ASSERT_TRUE(load(makeDib(width, height, bits, rgb), s));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(s.pixels[y * s.width + x], expected(x, y)) << bits << " bits at " << x << "," << y;
    }
    // 16 bits: 0RRRRRGG GGGBBBBB; red and blue keep their 5 bits, green
    // widens to 6 by repeating its top bit.
    Surface s;
    // Green 21 is 10101 in binary; with its top bit repeated at the low end it becomes 101011,
    // which is 43.
    ASSERT_TRUE(load(makeDib(2, 1, 16, [](int x, int) { return x == 0 ? 0x7FFFu : ((17u << 10) | (21u << 5) | 9u); }), s));
    EXPECT_EQ(s.pixels[0], 0xFFFF);
    EXPECT_EQ(s.pixels[1], (17 << 11) | (43 << 5) | 9);
}

TEST(BitmapToSurface, ColourPackingDropsLowBits)
{
    struct Case { unsigned r, g, b; std::uint16_t packed; };
    const Case cases[] = {{0, 0, 255, 0x001F}, {255, 0, 0, 0xF800}, {255, 255, 255, 0xFFFF},
                          {128, 128, 128, 0x8410}, {7, 3, 7, 0x0000}, {0, 255, 0, 0x07E0},
                          {0xFF, 0xFF, 0x07, 0xFFE0}, {0x0F, 0x0F, 0x0F, 0x0861}};
    std::vector<unsigned char> bgr;
    for (const Case& c : cases) {
        bgr.push_back(static_cast<unsigned char>(c.b));
        bgr.push_back(static_cast<unsigned char>(c.g));
        bgr.push_back(static_cast<unsigned char>(c.r));
    }
    Surface s;
    s.resize(std::size(cases), 1);
    // With a single row the stride is simply the 24 bytes of the eight pixels.
    convertBgr24Rows(bgr.data(), bgr.size(), std::size(cases), 1, s);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(s.pixels[i], cases[i].packed) << cases[i].r << "," << cases[i].g << "," << cases[i].b;
}

TEST(BitmapToSurface, FirstRowInMemoryBecomesTheBottomRow)
{
    // Three rows of stride 8 (6 bytes of pixels, 2 of slack that must be skipped).
    const unsigned char rows[] = {255, 0, 0, 255, 0, 0, 9, 9,   // memory row 0: blue
                                  0, 255, 0, 0, 255, 0, 9, 9,   // green
                                  0, 0, 255, 0, 0, 255, 9, 9};  // red
    Surface s;
    s.resize(2, 3);
    convertBgr24Rows(rows, 8, 2, 3, s);
    // Listed from the top: red, last in memory, comes first, and blue, first in memory, ends up at
    // the bottom.
    const std::uint16_t want[] = {0xF800, 0xF800, 0x07E0, 0x07E0, 0x001F, 0x001F};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.pixels[i], want[i]) << i;
}

// Each case breaks one thing in an otherwise good 8-bit bitmap.
TEST(BitmapToSurface, MalformedDataLeavesTheSurfaceAsItWas)
{
    // This is 40 + 1024 + 32 = 1096 bytes, with rows of 8 bytes. The too-wide case below therefore
    // needs width 9, since 7 and 8 would still fit that stride.
    const std::vector<unsigned char> good = makeDib(6, 4, 8, [](int x, int y) { return static_cast<std::uint32_t>(x + y); });
    struct Case { const char* what; std::function<void(std::vector<unsigned char>&)> spoil; };
    const Case cases[] = {
        {"empty", [](auto& d) { d.clear(); }},
        {"shorter than a header", [](auto& d) { d.resize(39); }},
        {"core header size 12", [](auto& d) { put32(d, 0, 12); }},
        {"header size 0", [](auto& d) { put32(d, 0, 0); }},
        {"header size 41", [](auto& d) { put32(d, 0, 41); }},
        {"header size past the data", [](auto& d) { put32(d, 0, 124); d.resize(100); }},
        {"width 0", [](auto& d) { put32(d, 4, 0); }},
        {"negative width", [](auto& d) { put32(d, 4, 0xFFFFFFFAu); }},
        {"width 32768", [](auto& d) { put32(d, 4, 32768); }},
        {"height 0", [](auto& d) { put32(d, 8, 0); }},
        {"negative height", [](auto& d) { put32(d, 8, 0xFFFFFFFCu); }},
        {"height 2^31 - 1", [](auto& d) { put32(d, 8, 0x7FFFFFFFu); }},
        {"two planes", [](auto& d) { put16(d, 12, 2); }},
        {"0 bits", [](auto& d) { put16(d, 14, 0); }},
        {"2 bits", [](auto& d) { put16(d, 14, 2); }},
        {"15 bits", [](auto& d) { put16(d, 14, 15); }},
        {"64 bits", [](auto& d) { put16(d, 14, 64); }},
        {"run-length compressed", [](auto& d) { put32(d, 16, 1); }},
        {"bit fields", [](auto& d) { put32(d, 16, 3); }},
        {"257 palette entries", [](auto& d) { put32(d, 32, 257); }},
        {"huge palette count", [](auto& d) { put32(d, 32, 0xFFFFFFFFu); }},
        {"rows cut short by a byte", [](auto& d) { d.pop_back(); }},
        {"palette cut short", [](auto& d) { d.resize(40 + 100); }},
        {"taller than the rows", [](auto& d) { put32(d, 8, 5); }},
        {"wider than the rows", [](auto& d) { put32(d, 4, 9); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's damage out of the next.
        std::vector<unsigned char> dib = good;
        c.spoil(dib);
        Surface s;
        // A 6-pixel-wide picture would give a surface 8 wide, so a size of 3 by 2 shows up any
        // conversion that went ahead.
        s.resize(3, 2);
        for (int i = 0; i < 6; ++i)
            s.pixels[i] = static_cast<std::uint16_t>(0x1000 + i);
        s.clip.left = 1;
        const std::uint16_t* const storage = s.pixels;
        DibView view;
        // No valid bitmap has this width, so it reveals a refused parse that wrote to the view
        // anyway.
        view.width = -7;
        EXPECT_FALSE(parseDib(dib.data(), dib.size(), view)) << c.what;
        EXPECT_EQ(view.width, -7) << c.what << ": the view is left untouched";

        // An empty vector may still return a non-null pointer, so the empty case passes null
        // explicitly. The bytes belong to dib, which must outlive this entry.
        Resource bitmap = {"BITMAP", 77, dib.empty() ? nullptr : dib.data(), dib.size()};
        const ResourceTable table = {&bitmap, 1};
        loadBitmapResource(77, s, &table);
        EXPECT_EQ(s.width, 3) << c.what;
        EXPECT_EQ(s.height, 2) << c.what;
        EXPECT_EQ(s.pixels, storage) << c.what;
        EXPECT_EQ(s.clip.left, 1) << c.what;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(s.pixels[i], 0x1000 + i) << c.what;
    }
    std::vector<unsigned char> ok = good;
    DibView view;
    // Without this check the cases above could all pass merely because the base bitmap was
    // refused.
    EXPECT_TRUE(parseDib(ok.data(), ok.size(), view)) << "the unspoilt bitmap is accepted";
}

TEST(BitmapToSurface, WidthWhoseRoundingReaches32768IsRejectedBelow24Bits)
{
    // 32,765 is a legal width, but through the 24-bit temporary it would round to 32,768.
    const std::vector<unsigned char> wide = makeDib(32765, 1, 8, [](int, int) { return 0u; });
    DibView view;
    EXPECT_FALSE(parseDib(wide.data(), wide.size(), view));
    // 32,764 is already a multiple of four, so it is the widest picture below 24 bits that
    // rounding leaves under 32,768.
    const std::vector<unsigned char> fits = makeDib(32764, 1, 8, [](int, int) { return 0u; });
    EXPECT_TRUE(parseDib(fits.data(), fits.size(), view));
    // No rounding applies at 24 bits, so the full 32,767 is accepted.
    const std::vector<unsigned char> direct = makeDib(32767, 1, 24, [](int, int) { return 0u; });
    EXPECT_TRUE(parseDib(direct.data(), direct.size(), view));
}

TEST(LoadBitmapResource, FindsBitmapsByNumberInTheGivenModule)
{
    const std::vector<unsigned char> a = makeDib(3, 2, 8, [](int, int) { return 4u; });
    const std::vector<unsigned char> b = makeDib(5, 1, 24, [](int, int) { return 0xFFFFFFu; });
    // Number 10 occurs under two types, so the number alone does not identify an entry. The
    // entries point into a and b, which must stay alive and unresized.
    const Resource entries[] = {{"PTMOD", 10, a.data(), a.size()},
                                {"BITMAP", 10, a.data(), a.size()},
                                {"BITMAP", 11, b.data(), b.size()}};
    const ResourceTable table = {entries, 3};
    Surface s;
    loadBitmapResource(10, s, &table);
    EXPECT_EQ(s.width, 4);
    EXPECT_EQ(s.height, 2);
    EXPECT_EQ(s.pixels[0], paletteColour(4));
    // The same surface is reused and changes from 4 by 2 to 5 by 1.
    loadBitmapResource(11, s, &table);
    EXPECT_EQ(s.width, 5);
    EXPECT_EQ(s.pixels[4], 0xFFFF);
    loadBitmapResource(12, s, &table);  // no such bitmap
    // A failed look-up leaves the picture of bitmap 11 in place.
    EXPECT_EQ(s.width, 5);
    EXPECT_EQ(s.pixels[4], 0xFFFF);
}

TEST(LoadBitmapResource, IndexPastThePaletteDrawsBlack)
{
    std::vector<unsigned char> dib = makeDib(2, 1, 8, [](int x, int) { return x == 0 ? 1u : 2u; });
    // Keep two palette entries: index 2 now lies past the palette.
    put32(dib, 32, 2);
    const std::size_t rowsAt = 40 + 256 * 4;
    // Joins the 48 bytes of header and two palette entries to the single 4-byte row, so that the
    // pixels start right behind the palette length given at offset 32.
    std::vector<unsigned char> shrunk(dib.begin(), dib.begin() + 40 + 2 * 4);
    shrunk.insert(shrunk.end(), dib.begin() + rowsAt, dib.end());
    Surface s;
    ASSERT_TRUE(load(shrunk, s));
    EXPECT_EQ(s.pixels[0], paletteColour(1));
    // The parser accepts the out-of-range index 2, and the conversion gives 0 for it.
    EXPECT_EQ(s.pixels[1], 0);
}

} // namespace

} // namespace tinselby
