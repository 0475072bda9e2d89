#include <tinselby/gfx/runmask.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/kernels.h>
#include <tinselby/image/files.h>

namespace tinselby {

namespace {

struct Rec {
    std::uint8_t type;
    std::uint16_t length;
};
using Row = std::vector<Rec>;
using Bytes = std::vector<std::uint8_t>;

void put24(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 16));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// The .msk bytes of these rows: row table (offset after each row), size, data.
Bytes encodeMask(const std::vector<Row>& rows)
{
    Bytes table, data;
    for (const Row& row : rows) {
        for (const Rec& r : row) {
            data.push_back(r.type);
            data.push_back(static_cast<std::uint8_t>(r.length >> 8));
            data.push_back(static_cast<std::uint8_t>(r.length));
        }
        put24(table, static_cast<std::uint32_t>(data.size()));
    }
    Bytes file = table;
    put24(file, static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A RunMask made in memory from .msk bytes, as the loader would leave it.
RunMask maskFromBytes(const Bytes& file, std::uint32_t rows)
{
    RunMask m;
    const std::size_t tableBytes = std::size_t{rows} * 3;
    const std::uint32_t size = (std::uint32_t{file[tableBytes]} << 16) | (file[tableBytes + 1] << 8) | file[tableBytes + 2];
    m.rowTable = static_cast<std::uint8_t*>(std::malloc(tableBytes + 1));
    m.runData = static_cast<std::uint8_t*>(std::malloc(size + 1));
    std::memcpy(m.rowTable, file.data(), tableBytes);
    std::memcpy(m.runData, file.data() + tableBytes + 3, size);
    m.rowCount = rows;
    m.runDataBytes = size;
    return m;
}

std::string besideProgram(const char* name)
{
    if (programDirectory == nullptr)
        initProgramDirectory();
    return programPath(name);
}

void writeFile(const char* name, const Bytes& bytes)
{
    std::ofstream out(besideProgram(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void fillSheet(Surface& s)
{
    for (int j = 0; j < s.height; ++j)
        for (int i = 0; i < s.width; ++i)
            s.pixels[j * s.width + i] = static_cast<std::uint16_t>(0x1000 + j * 100 + i);
}

// Which destination columns of row `row` hold which sheet column (sheet row 0), -1 for untouched.
std::vector<int> columnsOf(const Surface& d, int row)
{
    std::vector<int> out;
    for (int x = 0; x < d.width; ++x) {
        const std::uint16_t p = d.pixels[row * d.width + x];
        out.push_back(p == 0 ? -1 : (p - 0x1000) % 100);
    }
    return out;
}

const Row EXAMPLE_ROW = {{0, 3}, {1, 4}, {2, 0}};

TEST(BlitRunMask, WindowIntoTheExampleRow)
{
    // Two rows: the example row and a row that is opaque across 8 columns.
    const std::vector<Row> rows = {EXAMPLE_ROW, {{1, 8}, {2, 0}}};
    RunMask mask = maskFromBytes(encodeMask(rows), 2);
    Surface sheet;
    sheet.resize(8, 2);
    fillSheet(sheet);
    struct Case {
        int sx, w, mirror;
        std::vector<int> row0;  // destination columns 0..9 (x = 1), sheet columns drawn
    };
    const Case cases[] = {
        {0, 7, 0, {-1, -1, -1, -1, 3, 4, 5, 6, -1, -1}},
        {5, 2, 0, {-1, 5, 6, -1, -1, -1, -1, -1, -1, -1}},
        {1, 2, 0, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {0, 7, 1, {-1, 6, 5, 4, 3, -1, -1, -1, -1, -1}},
        {4, 3, 1, {-1, 6, 5, 4, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        Surface d;
        d.resize(10, 2);
        const int result = c.mirror == 0 && c.sx != 4 ? blitRunMask(d, 1, 0, sheet, c.sx, 0, c.w, 2, mask)
                                                      : blitRunMaskMirror(d, 1, 0, sheet, c.sx, 0, c.w, 2, mask, c.mirror);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(columnsOf(d, 0), c.row0) << "sx " << c.sx << " w " << c.w << " mirror " << c.mirror;
        // The second row is found through the row table whatever the first row left unread.
        for (int i = 0; i < c.w; ++i) {
            const int x = c.mirror ? 1 + c.w - 1 - i : 1 + i;
            EXPECT_EQ(d.pixels[10 + x], sheet.pixels[8 + c.sx + i]) << "sx " << c.sx << " i " << i;
        }
    }
    freeRunMask(mask);
    EXPECT_EQ(mask.rowTable, nullptr);
    EXPECT_EQ(mask.runData, nullptr);
}

TEST(BlitRunMask, LeftEdgeClippingWithAndWithoutMirror)
{
    RunMask mask = maskFromBytes(encodeMask({{{1, 7}, {2, 0}}}), 1);
    Surface sheet;
    sheet.resize(7, 1);
    fillSheet(sheet);
    Surface d;
    d.resize(8, 1);
    EXPECT_EQ(blitRunMaskMirror(d, -2, 0, sheet, 0, 0, 7, 1, mask, 0), 1);
    EXPECT_EQ(columnsOf(d, 0), (std::vector<int>{2, 3, 4, 5, 6, -1, -1, -1}));
    d.fill(0);
    EXPECT_EQ(blitRunMaskMirror(d, -2, 0, sheet, 0, 0, 7, 1, mask, 1), 1);
    EXPECT_EQ(columnsOf(d, 0), (std::vector<int>{4, 3, 2, 1, 0, -1, -1, -1}));
    d.fill(0);
    EXPECT_EQ(blitRunMaskMirror(d, -2, 0, sheet, 0, 0, 7, 1, mask, 0x300), 1);  // low byte 0: not mirrored
    EXPECT_EQ(columnsOf(d, 0), (std::vector<int>{2, 3, 4, 5, 6, -1, -1, -1}));
    d.fill(0);
    EXPECT_EQ(blitRunMaskMirror(d, 3, 0, sheet, 0, 0, 7, 1, mask, 2), 1);  // any non-zero flag mirrors
    EXPECT_EQ(columnsOf(d, 0), (std::vector<int>{-1, -1, -1, 6, 5, 4, 3, 2}));
    freeRunMask(mask);
}

TEST(BlitRunMask, PlacementAtTheEdges)
{
    RunMask mask = maskFromBytes(encodeMask({{{1, 7}, {2, 0}}, {{1, 7}, {2, 0}}}), 2);
    Surface sheet;
    sheet.resize(7, 2);
    fillSheet(sheet);
    Surface d;
    d.resize(8, 4);
    EXPECT_EQ(blitRunMask(d, 8, 0, sheet, 0, 0, 5, 1, mask), 0);   // x = W
    EXPECT_EQ(blitRunMask(d, 0, 4, sheet, 0, 0, 5, 1, mask), 0);   // y = H
    EXPECT_EQ(blitRunMask(d, -6, 0, sheet, 0, 0, 5, 1, mask), 0);  // x + w = -1
    EXPECT_EQ(blitRunMask(d, -5, 0, sheet, 0, 0, 5, 1, mask), 1);  // ends exactly at the left edge
    EXPECT_EQ(blitRunMask(d, 0, -2, sheet, 0, 0, 5, 2, mask), 1);  // ends exactly at the top edge
    EXPECT_EQ(columnsOf(d, 0), std::vector<int>(8, -1));
    EXPECT_EQ(blitRunMask(d, 7, 0, sheet, 0, 0, 5, 1, mask), 1);  // one column drawn
    EXPECT_EQ(columnsOf(d, 0), (std::vector<int>{-1, -1, -1, -1, -1, -1, -1, 0}));
    EXPECT_EQ(blitRunMask(d, 0, -1, sheet, 0, 0, 3, 2, mask), 1);  // top row cut: sheet row 1 on row 0
    EXPECT_EQ(d.pixels[0], sheet.pixels[7]);
    EXPECT_EQ(blitRunMask(d, 0, 0, sheet, 0, 0, 0, 2, mask), 1);  // nothing wide: processed, nothing drawn

    // Only the low 16 bits of positions and sizes count.
    Surface a, b;
    a.resize(8, 4);
    b.resize(8, 4);
    EXPECT_EQ(blitRunMask(a, 2, 1, sheet, 1, 0, 4, 2, mask), 1);
    EXPECT_EQ(blitRunMask(b, 65536 + 2, -65536 + 1, sheet, 65536 + 1, 131072, 65536 + 4, 65536 + 2, mask), 1);
    EXPECT_TRUE(std::equal(a.pixels, a.pixels + 32, b.pixels));
    EXPECT_EQ(blitRunMask(b, 65534, 0, sheet, 0, 0, 1, 1, mask), 0);  // x = -2, w = 1: x + w = -1

    // Rectangles not inside the sheet or the mask are refused.
    EXPECT_EQ(blitRunMask(d, 0, 0, sheet, 3, 0, 5, 1, mask), 0);
    EXPECT_EQ(blitRunMask(d, 0, 0, sheet, 0, 1, 5, 2, mask), 0);
    Surface tall;
    tall.resize(7, 3);
    EXPECT_EQ(blitRunMask(d, 0, 0, tall, 0, 0, 5, 3, mask), 0);  // the mask has 2 rows only
    RunMask empty;
    EXPECT_EQ(blitRunMask(d, 0, 0, sheet, 0, 0, 5, 1, empty), 0);
    Surface none;
    EXPECT_EQ(blitRunMask(none, 0, 0, sheet, 0, 0, 5, 1, mask), 0);
    freeRunMask(mask);
}

TEST(ShadeRunMask, FlippedRowsOnceFlagAndFullWeight)
{
    // Three rows: row k opaque in column k only.
    const std::vector<Row> rows = {{{1, 1}, {2, 0}}, {{0, 1}, {1, 1}, {3, 0}}, {{0, 2}, {1, 1}, {2, 0}}};
    RunMask mask = maskFromBytes(encodeMask(rows), 3);
    Surface d, tags;
    d.resize(4, 4);
    tags.resize(4, 4);
    d.fill(0xFFFF);
    EXPECT_EQ(shadeRunMask(d, 0, 0, 0, 0, 3, 3, mask, 0, tags, 1, 255), 1);
    // Mask row 0 on row 2, row 2 on row 0; weight 63 takes white to black.
    EXPECT_EQ(d.pixels[2 * 4 + 0], 0x0000);
    EXPECT_EQ(d.pixels[1 * 4 + 1], 0x0000);
    EXPECT_EQ(d.pixels[0 * 4 + 2], 0x0000);
    EXPECT_EQ(tags.pixels[2 * 4 + 0], 0xFFFF);
    int dark = 0;
    for (int k = 0; k < 16; ++k)
        dark += d.pixels[k] == 0;
    EXPECT_EQ(dark, 3);

    // Twice with the once flag: each pixel darkened once.
    d.fill(0xFFFF);
    tags.fill(0);
    shadeRunMask(d, 0, 0, 0, 0, 3, 3, mask, 0, tags, 1, 128);
    shadeRunMask(d, 0, 0, 0, 0, 3, 3, mask, 0, tags, 1, 128);
    EXPECT_EQ(d.pixels[8], mix565(0xFFFF, 0, 32));
    // Without it they stack.
    shadeRunMask(d, 0, 0, 0, 0, 3, 3, mask, 0, tags, 0x100, 128);
    EXPECT_EQ(d.pixels[8], mix565(mix565(0xFFFF, 0, 32), 0, 32));

    // Reaching one row below the bottom: mask row 1 on the bottom row, row 0 dropped.
    Surface e, etags;
    e.resize(4, 2);
    etags.resize(4, 2);
    e.fill(0xFFFF);
    EXPECT_EQ(shadeRunMask(e, 0, 0, 0, 0, 3, 3, mask, 0, etags, 0, 255), 1);
    EXPECT_EQ(e.pixels[1 * 4 + 1], 0);  // mask row 1 on row 1
    EXPECT_EQ(e.pixels[0 * 4 + 2], 0);  // mask row 2 on row 0
    EXPECT_EQ(e.pixels[1 * 4 + 0], 0xFFFF);
    // Mirrored: mask row 0's column 0 lands on column 2.
    e.fill(0xFFFF);
    etags.fill(0);
    EXPECT_EQ(shadeRunMask(e, 0, -1, 0, 0, 3, 3, mask, 1, etags, 0, 255), 1);
    EXPECT_EQ(e.pixels[1 * 4 + 2], 0);  // row 0 on row y + 2 = 1, mirrored to column 2
    EXPECT_EQ(e.pixels[0 * 4 + 1], 0);  // row 1 on row 0, column 1

    // A tag plane too small for the area drawn is refused.
    Surface small;
    small.resize(4, 2);
    EXPECT_EQ(shadeRunMask(d, 0, 0, 0, 0, 3, 3, mask, 0, small, 0, 255), 0);
    EXPECT_EQ(shadeRunMask(d, 0, 0, 0, 1, 3, 3, mask, 0, tags, 0, 255), 0);  // past the mask's rows
    freeRunMask(mask);
}

TEST(BlitRunMaskAlpha, FlippedAndMixed)
{
    RunMask mask = maskFromBytes(encodeMask({{{1, 2}, {2, 0}}, {{1, 2}, {2, 0}}, {{1, 2}, {2, 0}}}), 3);
    Surface sheet;
    sheet.resize(2, 3);
    fillSheet(sheet);
    Surface d;
    d.resize(2, 3);
    d.fill(0x8410);
    EXPECT_EQ(blitRunMaskAlpha(d, 0, 0, sheet, 0, 0, 2, 3, mask, 0, 127), 1);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(d.pixels[(2 - k) * 2 + i], mix565(0x8410, sheet.pixels[k * 2 + i], 31));  // no half-and-half
    freeRunMask(mask);
}

// Plain reference: the rows decoded into opaque flags, each pixel placed by the
// unclipped formulas and dropped when off the destination.
std::vector<std::vector<bool>> decode(const std::vector<Row>& rows, int width)
{
    std::vector<std::vector<bool>> out;
    for (const Row& row : rows) {
        std::vector<bool> opaque(static_cast<std::size_t>(width), false);
        int c = 0;
        for (const Rec& r : row) {
            if (r.type >= 2)
                break;
            for (int i = 0; i < r.length; ++i, ++c)
                if (r.type == 1 && c < width)
                    opaque[static_cast<std::size_t>(c)] = true;
        }
        out.push_back(opaque);
    }
    return out;
}

TEST(RunMaskBlitters, MatchThePlainReferenceOnRandomMasks)
{
    std::mt19937 rng(1234);
    for (int iteration = 0; iteration < 4000; ++iteration) {
        const int sw = 1 + static_cast<int>(rng() % 40), sh = 1 + static_cast<int>(rng() % 12);
        std::vector<Row> rows;
        for (int r = 0; r < sh; ++r) {
            Row row;
            const int target = static_cast<int>(rng() % (sw + 12));
            int covered = 0;
            while (covered < target) {
                const Rec rec{static_cast<std::uint8_t>(rng() % 2), static_cast<std::uint16_t>(rng() % 9)};
                row.push_back(rec);
                covered += rec.length;
            }
            row.push_back({static_cast<std::uint8_t>(2 + rng() % 3), static_cast<std::uint16_t>(rng())});
            rows.push_back(row);
        }
        const auto opaque = decode(rows, sw);
        RunMask mask = maskFromBytes(encodeMask(rows), static_cast<std::uint32_t>(sh));
        Surface sheet;
        sheet.resize(static_cast<std::uint16_t>(sw), static_cast<std::uint16_t>(sh));
        for (int k = 0; k < sw * sh; ++k)
            sheet.pixels[k] = static_cast<std::uint16_t>(rng());
        const int dw = 1 + static_cast<int>(rng() % 40), dh = 1 + static_cast<int>(rng() % 20);
        Surface d, tags;
        d.resize(static_cast<std::uint16_t>(dw), static_cast<std::uint16_t>(dh));
        tags.resize(static_cast<std::uint16_t>(dw), static_cast<std::uint16_t>(dh));
        std::vector<std::uint16_t> ref(static_cast<std::size_t>(dw * dh)), refTags(ref.size());
        for (std::size_t k = 0; k < ref.size(); ++k) {
            ref[k] = d.pixels[k] = static_cast<std::uint16_t>(rng());
            refTags[k] = tags.pixels[k] = rng() % 4 == 0 ? 0xFFFF : 0;
        }
        const int sx = static_cast<int>(rng() % (sw + 1)), sy = static_cast<int>(rng() % (sh + 1));
        const int w = static_cast<int>(rng() % (sw - sx + 1)), h = static_cast<int>(rng() % (sh - sy + 1));
        const int x = static_cast<int>(rng() % 70) - 30, y = static_cast<int>(rng() % 40) - 20;
        const int kind = iteration % 4;
        const bool mirror = kind != 0 && rng() % 2;
        const int alpha = static_cast<int>(rng() % 256);
        const bool once = rng() % 2;
        const bool flipped = kind >= 2;
        int got = 0;
        switch (kind) {
        case 0: got = blitRunMask(d, x, y, sheet, sx, sy, w, h, mask); break;
        case 1: got = blitRunMaskMirror(d, x, y, sheet, sx, sy, w, h, mask, mirror); break;
        case 2: got = shadeRunMask(d, x, y, sx, sy, w, h, mask, mirror, tags, once, alpha); break;
        default: got = blitRunMaskAlpha(d, x, y, sheet, sx, sy, w, h, mask, mirror, alpha); break;
        }
        const bool rejected = x + w < 0 || x > dw - 1 || y + h < 0 || y > dh - 1;
        ASSERT_EQ(got, rejected ? 0 : 1) << "iteration " << iteration;
        if (!rejected)
            for (int k = 0; k < h; ++k)
                for (int i = 0; i < w; ++i) {
                    if (!opaque[static_cast<std::size_t>(sy + k)][static_cast<std::size_t>(sx + i)])
                        continue;
                    const int X = mirror ? x + w - 1 - i : x + i;
                    const int Y = flipped ? y + h - 1 - k : y + k;
                    if (X < 0 || X >= dw || Y < 0 || Y >= dh)
                        continue;
                    std::uint16_t& p = ref[static_cast<std::size_t>(Y * dw + X)];
                    const std::uint16_t s = sheet.pixels[(sy + k) * sw + sx + i];
                    if (kind < 2) {
                        p = s;
                    } else if (kind == 3) {
                        p = mix565(p, s, alpha >> 2);
                    } else {
                        std::uint16_t& t = refTags[static_cast<std::size_t>(Y * dw + X)];
                        if (once && t == 0xFFFF)
                            continue;
                        p = mix565(p, 0, alpha >> 2);
                        t = 0xFFFF;
                    }
                }
        ASSERT_TRUE(std::equal(ref.begin(), ref.end(), d.pixels)) << "iteration " << iteration << " kind " << kind;
        ASSERT_TRUE(std::equal(refTags.begin(), refTags.end(), tags.pixels)) << "iteration " << iteration;
        freeRunMask(mask);
    }
}

TEST(RunMaskBlitters, RowEndingOnTypeThreeContinuesWithTheNextRecord)
{
    // Row 0 ends on a type-3 record followed by records that only the walk
    // reaches; the row table sends row 1 elsewhere.
    Bytes file;
    put24(file, 12);  // entry 0: row 1 would start at 12 through the table
    put24(file, 18);
    Bytes data = {1, 0, 1, 3, 0, 0, /* continuation: */ 1, 0, 1, 2, 0, 0, /* table row 1: */ 0, 0, 2, 2, 0, 0};
    put24(file, static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    RunMask mask = maskFromBytes(file, 2);
    Surface sheet;
    sheet.resize(2, 2);
    fillSheet(sheet);
    Surface d;
    d.resize(2, 2);
    // Row 0 covers one column, so its end record is read and row 1 continues after it.
    EXPECT_EQ(blitRunMask(d, 0, 0, sheet, 0, 0, 2, 2, mask), 1);
    EXPECT_EQ(d.pixels[2], sheet.pixels[2]);  // the continuation's opaque column 0
    EXPECT_EQ(d.pixels[3], 0);
    // Starting at row 1 uses the row table: nothing opaque there.
    d.fill(0);
    EXPECT_EQ(blitRunMask(d, 0, 0, sheet, 0, 1, 2, 1, mask), 1);
    EXPECT_EQ(d.pixels[0], 0);
    freeRunMask(mask);
}

// ---------------------------------------------------------------------------
// The upright copy through the spans decoded at load time, against the record
// walk (the same mask built by hand has no spans) and the per-pixel reference.

RunMask loadedMask(const Bytes& file, const Surface& sheet)
{
    RunMask m;
    EXPECT_EQ(loadRunMaskBytes(m, file, sheet), 1);
    return m;
}

// Copies through the reference: each opaque sheet pixel of the window placed
// at x + i, y + k and dropped when off the destination.
void referenceCopy(std::vector<std::uint16_t>& ref, int dw, int dh, const std::vector<std::vector<bool>>& opaque,
                   const Surface& sheet, int x, int y, int sx, int sy, int w, int h)
{
    for (int k = 0; k < h; ++k)
        for (int i = 0; i < w; ++i) {
            const int X = x + i, Y = y + k;
            if (opaque[static_cast<std::size_t>(sy + k)][static_cast<std::size_t>(sx + i)] && X >= 0 && X < dw &&
                Y >= 0 && Y < dh)
                ref[static_cast<std::size_t>(Y * dw + X)] = sheet.pixels[(sy + k) * sheet.width + sx + i];
        }
}

TEST(BlitRunMask, DecodedSpansCopyWhatTheWalkCopies)
{
    const int SW = 40;
    struct Case {
        const char* name;
        std::vector<Row> rows;
        int x, y, sx, sy, w, h;
    };
    // Run lengths 1 .. 40 in one row each, so every block-copy size is met.
    std::vector<Row> lengths;
    for (int n = 1; n <= SW; ++n)
        lengths.push_back({{0, static_cast<std::uint16_t>((SW - n) / 2)}, {1, static_cast<std::uint16_t>(n)}, {2, 0}});
    const Row gaps = {{1, 1}, {0, 1}, {1, 1}, {0, 2}, {1, 3}, {0, 1}, {1, 33}, {2, 0}};
    const Row joined = {{1, 3}, {1, 4}, {0, 0}, {1, 5}, {0, 7}, {1, 9}, {1, 12}, {2, 0}};
    const Row empty = {{2, 0}};
    const Row clear = {{0, 40}, {2, 0}};
    const Row past = {{0, 30}, {1, 30}, {2, 0}};  // runs on past the sheet's width
    const Row atEnd = {{0, 39}, {1, 1}, {3, 0}};  // a type-3 end right where the table points
    // Opaque up to column 7 at most: a window that wide holds every run whole.
    const std::vector<Row> narrow = {{{0, 2}, {1, 5}, {2, 0}}, {{0, 1}, {1, 3}, {2, 0}}, {{1, 2}, {0, 1}, {1, 1}, {2, 0}}};
    // One run a row at most (the rows are then read a row's run at a time),
    // with a row of none and joined runs.
    const std::vector<Row> oneEach = {{{0, 2}, {1, 5}, {2, 0}}, {{2, 0}}, {{0, 1}, {1, 2}, {1, 1}, {2, 0}}, {{0, 6}, {1, 1}, {2, 0}}};
    const Case cases[] = {
        {"every length, whole", lengths, 0, 0, 0, 0, SW, SW},
        {"every length, whole, placed inside", lengths, 5, 3, 0, 0, SW, SW},
        {"window as wide as the widest run", narrow, 4, 2, 0, 0, 7, 3},
        {"window one column short of the widest run", narrow, 4, 2, 0, 0, 6, 3},
        {"window from column 1 past the widest run", narrow, 4, 2, 1, 0, 9, 3},
        {"one run a row, whole", oneEach, 4, 2, 0, 0, 7, 4},
        {"one run a row, cut at the right", oneEach, 4, 2, 0, 0, 5, 4},
        {"one run a row, window right of some runs", oneEach, 4, 2, 4, 0, 3, 4},
        {"one run a row, edges cut", oneEach, -3, -1, 0, 0, 7, 4},
        {"every length, left edge cut", lengths, -7, 0, 0, 0, SW, SW},
        {"every length, right edge cut", lengths, 9, 0, 0, 0, SW, SW},
        {"every length, both edges cut", lengths, -13, 0, 0, 0, SW, SW},
        {"every length, window inside the rows", lengths, 2, 0, 11, 0, 17, SW},
        {"every length, top and bottom cut", lengths, 0, -5, 0, 0, SW, SW},
        {"every length, window ends inside runs", lengths, 0, 0, 0, 0, 21, SW},
        {"one-pixel runs and gaps", {gaps, gaps, gaps}, 0, 0, 0, 0, SW, 3},
        {"one-pixel runs, window from column 1", {gaps, gaps}, -1, 0, 1, 0, 6, 2},
        {"adjacent opaque runs", {joined, joined}, 0, 0, 0, 0, SW, 2},
        {"adjacent opaque runs, window across the joins", {joined, joined}, 3, 0, 2, 0, 10, 2},
        {"empty and transparent rows", {empty, gaps, clear, empty, joined}, 0, 0, 0, 0, SW, 5},
        {"rows past the sheet's width", {past, past}, 0, 0, 0, 0, SW, 2},
        {"runs at the row end", {atEnd, past, atEnd}, 4, 0, 0, 0, SW, 3},
        {"one column at the right edge", {atEnd, atEnd}, 0, 0, 39, 0, 1, 2},
        {"window of width 0", {gaps}, 0, 0, 3, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const int sh = static_cast<int>(c.rows.size());
        Surface sheet;
        sheet.resize(SW, static_cast<std::uint16_t>(sh));
        fillSheet(sheet);
        const Bytes file = encodeMask(c.rows);
        RunMask walked = maskFromBytes(file, static_cast<std::uint32_t>(sh));
        RunMask decoded = loadedMask(file, sheet);
        EXPECT_NE(decoded.opaqueSpans, nullptr) << c.name;
        const int dw = 48, dh = 44;
        Surface a, b;
        a.resize(dw, dh);
        b.resize(dw, dh);
        std::vector<std::uint16_t> ref(static_cast<std::size_t>(dw * dh), 0);
        referenceCopy(ref, dw, dh, decode(c.rows, SW), sheet, c.x, c.y, c.sx, c.sy, c.w, c.h);
        EXPECT_EQ(blitRunMask(a, c.x, c.y, sheet, c.sx, c.sy, c.w, c.h, decoded), 1) << c.name;
        EXPECT_EQ(blitRunMask(b, c.x, c.y, sheet, c.sx, c.sy, c.w, c.h, walked), 1) << c.name;
        EXPECT_TRUE(std::equal(ref.begin(), ref.end(), a.pixels)) << c.name << ": decoded spans";
        EXPECT_TRUE(std::equal(ref.begin(), ref.end(), b.pixels)) << c.name << ": walk";
        // The unmirrored form of the mirroring blitter takes the same path.
        a.fill(0);
        EXPECT_EQ(blitRunMaskMirror(a, c.x, c.y, sheet, c.sx, c.sy, c.w, c.h, decoded, 0x100), 1) << c.name;
        EXPECT_TRUE(std::equal(ref.begin(), ref.end(), a.pixels)) << c.name << ": mirror flag 0";
        freeRunMask(walked);
        freeRunMask(decoded);
        EXPECT_EQ(decoded.opaqueSpans, nullptr);
    }
}

// The upside-down blitters through the decoded spans (the shade without the
// once test, and the mix), under every kernel set this machine runs, against
// the per-pixel reference: runs of every length (every vector-tail case and
// more than one batch of runs), one-pixel runs and gaps, joined runs, cut at
// every edge and by windows, mirrored or not. The shade with the once test
// walks the records and is checked beside them.
TEST(ShadeRunMask, DecodedSpansShadeAndMixAsThePlainReferenceUnderEveryKernelSet)
{
    const int SW = 40;
    std::vector<Row> lengths;
    for (int n = 0; n <= SW; ++n)
        lengths.push_back({{0, static_cast<std::uint16_t>((SW - n) / 3)}, {1, static_cast<std::uint16_t>(n)}, {2, 0}});
    const Row gaps = {{1, 1}, {0, 1}, {1, 1}, {0, 2}, {1, 3}, {0, 1}, {1, 33}, {2, 0}};
    const Row joined = {{1, 3}, {1, 4}, {0, 0}, {1, 5}, {0, 7}, {1, 9}, {1, 12}, {2, 0}};
    const std::vector<Row> mixed = {gaps, joined, {{2, 0}}, gaps, {{0, 40}, {2, 0}}, joined, gaps};
    struct Place {
        const char* name;
        int x, y, sx, sy, w, h;
    };
    const Place places[] = {
        {"whole", 3, 1, 0, 0, SW, 0},         {"left edge cut", -9, 0, 0, 0, SW, 0},
        {"right edge cut", 17, 0, 0, 0, SW, 0}, {"both edges cut", -11, 0, 0, 0, SW, 0},
        {"top cut", 0, -6, 0, 0, SW, 0},       {"bottom cut", 0, 20, 0, 0, SW, 0},
        {"window", 5, 2, 7, 3, 19, -5},        {"one column", 0, 0, 39, 0, 1, 0},
    };
    const int alphas[] = {255, 160, 128, 96, 64, 37, 4};
    const std::vector<Row>* masks[] = {&lengths, &mixed};
    const KernelPath before = activeKernels().path;
    for (const KernelPath path : KERNEL_PATHS) {
        if (!kernelPathAvailable(path))
            continue;
        useKernelPath(path);
        for (const std::vector<Row>* rows : masks) {
            const int sh = static_cast<int>(rows->size());
            Surface sheet;
            sheet.resize(SW, static_cast<std::uint16_t>(sh));
            std::mt19937 rng(7);
            for (int k = 0; k < SW * sh; ++k)
                sheet.pixels[k] = static_cast<std::uint16_t>(rng());
            RunMask mask = loadedMask(encodeMask(*rows), sheet);
            ASSERT_NE(mask.opaqueSpans, nullptr);
            const auto opaque = decode(*rows, SW);
            for (const Place& p : places)
                for (int kind = 0; kind < 3; ++kind)  // shade, shade once, mix
                    for (int mirror = 0; mirror < 2; ++mirror)
                        for (const int alpha : alphas) {
                            const int h = p.h <= 0 ? sh + p.h : p.h;
                            const int dw = 48, dh = 44;
                            Surface d, tags;
                            d.resize(dw, dh);
                            tags.resize(dw, dh);
                            std::vector<std::uint16_t> ref(static_cast<std::size_t>(dw * dh)), refTags(ref.size());
                            for (std::size_t k = 0; k < ref.size(); ++k) {
                                ref[k] = d.pixels[k] = static_cast<std::uint16_t>(rng());
                                refTags[k] = tags.pixels[k] = rng() % 4 == 0 ? 0xFFFF : 0;
                            }
                            const int got =
                                kind < 2 ? shadeRunMask(d, p.x, p.y, p.sx, p.sy, p.w, h, mask, mirror, tags, kind, alpha)
                                         : blitRunMaskAlpha(d, p.x, p.y, sheet, p.sx, p.sy, p.w, h, mask, mirror, alpha);
                            ASSERT_EQ(got, 1);
                            for (int k = 0; k < h; ++k)
                                for (int i = 0; i < p.w; ++i) {
                                    const int X = mirror ? p.x + p.w - 1 - i : p.x + i, Y = p.y + h - 1 - k;
                                    if (!opaque[static_cast<std::size_t>(p.sy + k)][static_cast<std::size_t>(p.sx + i)] ||
                                        X < 0 || X >= dw || Y < 0 || Y >= dh)
                                        continue;
                                    const std::size_t at = static_cast<std::size_t>(Y * dw + X);
                                    if (kind == 2) {
                                        ref[at] = mix565(ref[at], sheet.pixels[(p.sy + k) * SW + p.sx + i], alpha >> 2);
                                    } else if (kind == 0 || refTags[at] != 0xFFFF) {
                                        ref[at] = mix565(ref[at], 0, alpha >> 2);
                                        refTags[at] = 0xFFFF;
                                    }
                                }
                            ASSERT_TRUE(std::equal(ref.begin(), ref.end(), d.pixels))
                                << kernelPathName(path) << ", " << sh << " rows, " << p.name << ", kind " << kind
                                << ", mirror " << mirror << ", alpha " << alpha;
                            ASSERT_TRUE(std::equal(refTags.begin(), refTags.end(), tags.pixels))
                                << kernelPathName(path) << ", " << p.name << ", kind " << kind;
                        }
            freeRunMask(mask);
        }
    }
    useKernelPath(before);
}

TEST(BlitRunMask, RandomMasksDecodedAndWalkedAgree)
{
    std::mt19937 rng(99);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const int sw = 1 + static_cast<int>(rng() % 70), sh = 1 + static_cast<int>(rng() % 10);
        std::vector<Row> rows;
        for (int r = 0; r < sh; ++r) {
            Row row;
            const int target = static_cast<int>(rng() % (sw + 20));
            for (int covered = 0; covered < target;) {
                const Rec rec{static_cast<std::uint8_t>(rng() % 2), static_cast<std::uint16_t>(rng() % 24)};
                row.push_back(rec);
                covered += rec.length;
            }
            row.push_back({static_cast<std::uint8_t>(2 + rng() % 3), static_cast<std::uint16_t>(rng())});
            rows.push_back(row);
        }
        Surface sheet;
        sheet.resize(static_cast<std::uint16_t>(sw), static_cast<std::uint16_t>(sh));
        for (int k = 0; k < sw * sh; ++k)
            sheet.pixels[k] = static_cast<std::uint16_t>(rng());
        const Bytes file = encodeMask(rows);
        RunMask walked = maskFromBytes(file, static_cast<std::uint32_t>(sh));
        RunMask decoded = loadedMask(file, sheet);
        ASSERT_NE(decoded.opaqueSpans, nullptr);
        const int dw = 1 + static_cast<int>(rng() % 80), dh = 1 + static_cast<int>(rng() % 16);
        Surface a, b;
        a.resize(static_cast<std::uint16_t>(dw), static_cast<std::uint16_t>(dh));
        b.resize(static_cast<std::uint16_t>(dw), static_cast<std::uint16_t>(dh));
        for (int k = 0; k < dw * dh; ++k)
            a.pixels[k] = b.pixels[k] = static_cast<std::uint16_t>(rng());
        const int sx = static_cast<int>(rng() % (sw + 1)), sy = static_cast<int>(rng() % (sh + 1));
        const int w = static_cast<int>(rng() % (sw - sx + 1)), h = static_cast<int>(rng() % (sh - sy + 1));
        const int x = static_cast<int>(rng() % 120) - 40, y = static_cast<int>(rng() % 30) - 10;
        ASSERT_EQ(blitRunMask(a, x, y, sheet, sx, sy, w, h, decoded), blitRunMask(b, x, y, sheet, sx, sy, w, h, walked));
        ASSERT_TRUE(std::equal(a.pixels, a.pixels + dw * dh, b.pixels)) << "iteration " << iteration;
        freeRunMask(walked);
        freeRunMask(decoded);
    }
}

TEST(BlitRunMask, MasksTheSpansCannotServeAreWalked)
{
    // Row 0 ends on type 3 and row 1 continues after it, which is not where
    // the row table points: whether row 1 starts there depends on the
    // window, so the loader keeps no spans and the copy walks the records.
    Bytes file;
    put24(file, 12);
    put24(file, 18);
    const Bytes data = {1, 0, 1, 3, 0, 0, 1, 0, 1, 2, 0, 0, 0, 0, 2, 2, 0, 0};
    put24(file, static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    Surface sheet;
    sheet.resize(2, 2);
    fillSheet(sheet);
    RunMask mask = loadedMask(file, sheet);
    EXPECT_EQ(mask.opaqueSpans, nullptr);
    Surface d;
    d.resize(2, 2);
    EXPECT_EQ(blitRunMask(d, 0, 0, sheet, 0, 0, 2, 2, mask), 1);
    EXPECT_EQ(d.pixels[2], sheet.pixels[2]) << "row 1 continued after the type-3 end";
    freeRunMask(mask);

    // A sheet drawn onto itself: the runs are moved one by one in the walk's
    // order, as with a mask built by hand.
    const std::vector<Row> rows = {{{1, 3}, {1, 2}, {0, 1}, {1, 4}, {2, 0}}, {{0, 2}, {1, 8}, {2, 0}}};
    Surface self, selfWalked;
    self.resize(16, 2);
    selfWalked.resize(16, 2);
    fillSheet(self);
    fillSheet(selfWalked);
    RunMask decoded = loadedMask(encodeMask(rows), self);
    RunMask walked = maskFromBytes(encodeMask(rows), 2);
    // One column to the right: each run overlaps its own source.
    EXPECT_EQ(blitRunMask(self, 1, 0, self, 0, 0, 10, 2, decoded), 1);
    EXPECT_EQ(blitRunMask(selfWalked, 1, 0, selfWalked, 0, 0, 10, 2, walked), 1);
    EXPECT_TRUE(std::equal(self.pixels, self.pixels + 32, selfWalked.pixels));
    EXPECT_EQ(self.pixels[1], 0x1000 + 0) << "the first run's pixels moved right by one";
    EXPECT_EQ(self.pixels[4], 0x1000 + 2) << "the second run read the first run's moved pixel";
    freeRunMask(decoded);
    freeRunMask(walked);
}

TEST(BlitRunMask, ColumnsNearTheWidestSheet)
{
    // A sheet 65,535 wide: its last column is 65,534; the run that reaches
    // past it is cut there.
    Surface sheet;
    sheet.resize(65535, 1);
    for (int i = 0; i < 65535; ++i)
        sheet.pixels[i] = static_cast<std::uint16_t>(i | 1);
    RunMask mask = loadedMask(encodeMask({{{0, 65533}, {1, 9}, {0, 65535}, {1, 4}, {2, 0}}}), sheet);
    Surface d;
    d.resize(8, 1);
    EXPECT_EQ(blitRunMask(d, 0, 0, sheet, 65530, 0, 5, 1, mask), 1);
    const std::vector<std::uint16_t> expected = {0, 0, 0, 65533 | 1, 65534 | 1, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), d.pixels));
    freeRunMask(mask);
}

// ---------------------------------------------------------------------------
// Loading.

bool sameMask(const RunMask& m, const Bytes& file, std::uint32_t rows)
{
    if (m.rowCount != rows || m.rowTable == nullptr || m.runData == nullptr)
        return false;
    const std::size_t size = file.size() - rows * 3 - 3;
    return m.runDataBytes == size && std::memcmp(m.rowTable, file.data(), rows * 3) == 0 &&
           std::memcmp(m.runData, file.data() + rows * 3 + 3, size) == 0;
}

TEST(LoadRunMask, ReadsAWellFormedFileAndReplacesEarlierBuffers)
{
    const std::vector<Row> rows = {EXAMPLE_ROW, {{1, 2}, {3, 0}}, {{0, 1}, {1, 1}, {2, 0}}};
    const Bytes file = encodeMask(rows);
    writeFile("rmLoadOk.msk", file);
    Surface sheet;
    sheet.resize(7, 3);
    RunMask mask;
    loadRunMask(mask, "rmLoadOk.msk", sheet);
    ASSERT_TRUE(sameMask(mask, file, 3));
    // Loading again into the full mask releases the first buffers (the leak
    // checker of the sanitizer build would report them otherwise).
    loadRunMask(mask, "rmLoadOk.msk", sheet);
    EXPECT_TRUE(sameMask(mask, file, 3));
    // The name is cut to 12 characters.
    RunMask cut;
    loadRunMask(cut, "rmLoadOk.mskXYZ", sheet);
    EXPECT_TRUE(sameMask(cut, file, 3));
    // Bytes after the run data are not read.
    Bytes longer = file;
    longer.push_back(0xEE);
    writeFile("rmLoadX.msk", longer);
    RunMask extra;
    loadRunMask(extra, "rmLoadX.msk", sheet);
    EXPECT_TRUE(sameMask(extra, file, 3));
    // From memory and from any path (taken whole, no 12-character limit) the
    // same bytes give the same mask.
    RunMask fromBytes;
    EXPECT_EQ(loadRunMaskBytes(fromBytes, longer, sheet), 1);
    EXPECT_TRUE(sameMask(fromBytes, file, 3));
    const std::string elsewhere = ::testing::TempDir() + "a-run-mask-with-a-long-name.msk";
    {
        std::ofstream out(elsewhere, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(longer.data()), static_cast<std::streamsize>(longer.size()));
    }
    RunMask fromPath;
    EXPECT_EQ(loadRunMaskPath(fromPath, elsewhere.c_str(), sheet), 1);
    EXPECT_TRUE(sameMask(fromPath, file, 3));
    std::remove(elsewhere.c_str());
    EXPECT_EQ(loadRunMaskPath(fromPath, elsewhere.c_str(), sheet), 0) << "a missing file";
    EXPECT_TRUE(sameMask(fromPath, file, 3));
    freeRunMask(fromBytes);
    freeRunMask(fromPath);
    freeRunMask(mask);
    freeRunMask(cut);
    freeRunMask(extra);
    std::remove(besideProgram("rmLoadOk.msk").c_str());
    std::remove(besideProgram("rmLoadX.msk").c_str());
}

TEST(LoadRunMask, MalformedFilesLeaveTheMaskUnchanged)
{
    const std::vector<Row> rows = {EXAMPLE_ROW, {{1, 2}, {3, 0}}, {{0, 1}, {1, 1}, {2, 0}}};
    const Bytes good = encodeMask(rows);  // table 9 bytes, size 3, data 24 bytes
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"short table", Bytes(good.begin(), good.begin() + 7)});
    cases.push_back({"no size", Bytes(good.begin(), good.begin() + 10)});
    cases.push_back({"short data", Bytes(good.begin(), good.end() - 1)});
    cases.push_back({"empty", {}});
    {
        Bytes b = good;
        b[5] = 25;  // row table entry 1 past the 24 data bytes
        cases.push_back({"offset past data", b});
    }
    {
        Bytes b = good;
        b[6] = 0xFF;  // last entry (end of the data) far beyond it
        cases.push_back({"last offset past data", b});
    }
    {
        // Row 2 loses its end record: its records run past the end.
        Bytes b = good;
        b.resize(b.size() - 3);
        b[11] = 21;
        b[8] = 21;
        cases.push_back({"row without end", b});
    }
    // Row 0 ends on a type-3 record whose continuation (the record at 9,
    // used for row 1 by a walk that reads row 0 to its end) has no end
    // record; row 1's own table start (6) is fine.
    const Bytes danglingData = {1, 0, 1, 1, 0, 1, 3, 0, 0, 1, 0, 1};
    {
        Bytes b;
        put24(b, 6);
        put24(b, 12);
        put24(b, 12);
        b.insert(b.end(), danglingData.begin(), danglingData.end());
        cases.push_back({"continuation without end", b});
    }
    Surface sheet;
    sheet.resize(7, 3);
    Surface twoRows;
    twoRows.resize(7, 2);
    const Bytes before = encodeMask({{{1, 1}, {2, 0}}, {{1, 1}, {2, 0}}, {{1, 1}, {2, 0}}});
    for (const Case& c : cases) {
        writeFile("rmBad.msk", c.bytes);
        RunMask mask = maskFromBytes(before, 3);
        const RunMask copy = mask;
        const bool continuation = std::string(c.name) == "continuation without end";
        const Surface& rows = continuation ? twoRows : sheet;
        loadRunMask(mask, "rmBad.msk", rows);
        // The same bytes from memory and from the path are refused alike.
        EXPECT_EQ(loadRunMaskBytes(mask, c.bytes, rows), 0) << c.name;
        EXPECT_EQ(loadRunMaskPath(mask, besideProgram("rmBad.msk").c_str(), rows), 0) << c.name;
        EXPECT_EQ(mask.rowTable, copy.rowTable) << c.name;
        EXPECT_EQ(mask.runData, copy.runData) << c.name;
        EXPECT_TRUE(sameMask(mask, before, 3)) << c.name;
        freeRunMask(mask);
    }
    // A missing file leaves it unchanged too.
    std::remove(besideProgram("rmBad.msk").c_str());
    RunMask mask;
    loadRunMask(mask, "rmBad.msk", sheet);
    EXPECT_EQ(mask.rowTable, nullptr);
    EXPECT_EQ(mask.runData, nullptr);

    // The same run data for a one-row sheet is fine: no row follows row 0.
    Surface oneRow;
    oneRow.resize(7, 1);
    Bytes single;
    put24(single, 12);
    put24(single, 12);
    single.insert(single.end(), danglingData.begin(), danglingData.end());
    writeFile("rmBad.msk", single);
    loadRunMask(mask, "rmBad.msk", oneRow);
    EXPECT_NE(mask.runData, nullptr);
    freeRunMask(mask);
    std::remove(besideProgram("rmBad.msk").c_str());
}

// ---------------------------------------------------------------------------

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DumpCoverage, WritesThePlaneAsDecimalText)
{
    // The only test that writes mask.msk.
    const std::string path = besideProgram("mask.msk");
    std::remove(path.c_str());
    Surface small;
    small.resize(176, 219);
    EXPECT_EQ(dumpCoverage(small), 0);
    Surface none;
    EXPECT_EQ(dumpCoverage(none), 0);
    EXPECT_FALSE(std::ifstream(path).good());

    Surface plane;
    plane.resize(176, 220);
    EXPECT_EQ(dumpCoverage(plane), 1);  // written and closed
    {
        // A folder that does not exist: the file cannot be created.
        char missing[] = "/nonexistent-tinselby-folder/";
        char* saved = programDirectory;
        programDirectory = missing;
        EXPECT_EQ(dumpCoverage(plane), 0);
        programDirectory = saved;
    }
    std::string zeros;
    for (int row = 0; row < 220; ++row) {
        for (int i = 0; i < 176; ++i)
            zeros += "0, ";
        zeros += "\r\n";
    }
    EXPECT_EQ(readText(path), zeros);

    // Values as unsigned decimals, in storage order; a larger plane gives its
    // first 38,720 values.
    Surface big;
    big.resize(200, 220);
    for (int k = 0; k < 200 * 220; ++k)
        big.pixels[k] = static_cast<std::uint16_t>(k * 977);
    big.pixels[0] = 0xFFFF;
    big.pixels[175] = 0x8000;
    dumpCoverage(big);
    std::string expected;
    char number[16];
    for (int k = 0; k < 176 * 220; ++k) {
        std::snprintf(number, sizeof number, "%i, ", static_cast<int>(big.pixels[k]));
        expected += number;
        if (k % 176 == 175)
            expected += "\r\n";
    }
    const std::string text = readText(path);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.substr(0, 7), "65535, ");
    std::remove(path.c_str());

    // Any path: the same text, and 0 where the file cannot be made.
    const std::string elsewhere = ::testing::TempDir() + "tinselby-coverage.txt";
    EXPECT_EQ(writeCoverageFile(big, elsewhere.c_str()), 1);
    EXPECT_EQ(readText(elsewhere), expected);
    std::remove(elsewhere.c_str());
    EXPECT_EQ(writeCoverageFile(big, "/nonexistent-tinselby-folder/coverage.txt"), 0);
}

}  // namespace

} // namespace tinselby
