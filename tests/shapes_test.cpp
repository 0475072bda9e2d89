/*
 * Checks fillTriangle, the horizontal and vertical lines, and the two rectangle fills pixel by
 * pixel. Small hand-listed cases compare the set of non-zero pixels with an expected set. The
 * randomised tests start a Surface and a RefSurface from identical noise, draw the same shape on
 * both and require equal buffers. RefSurface carries the triangle and line rules in the plainest
 * form, with 64-bit arithmetic and a clip test per pixel, while the rectangle test paints its
 * reference inline. Each generator has a fixed seed, so a reported iteration number can be
 * reproduced.
 */
#include <tinselby/gfx/shapes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace tinselby {

namespace {

using Pixels = std::set<std::pair<int, int>>;  // (x, y)

// Collects each pixel that differs from 0, so a shape drawn in colour 0 on a fresh Surface would
// not show up. The scan covers the full width and height and ignores the clip rectangle, which
// lets stray writes outside the clip be caught.
Pixels litPixels(const Surface& s)
{
    Pixels lit;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.pixels[y * s.width + x] != 0)
                lit.insert({x, y});
    return lit;
}

// Rows given as {y, first column, last column}.
struct Span {
    int y, x0, x1;
};
// Both columns are inclusive here, unlike the drawing calls, whose far end is exclusive: a line
// from 2 to 5 is listed as {1, 2, 4}.
Pixels spans(std::initializer_list<Span> rows)
{
    Pixels p;
    for (const Span& r : rows)
        for (int x = r.x0; x <= r.x1; ++x)
            p.insert({x, r.y});
    return p;
}

struct TriangleCase {
    const char* name;
    // Three vertices as x, y pairs, so vertex i sits at v[2 * i] and v[2 * i + 1].
    int v[6];
    int width, height;
    Pixels expected;
};

TEST(FillTriangle, ListedPixelSetsForEveryVertexOrder)
{
    // In "general" the long edge crosses the middle row 4 at x = 2.75, cut to 2. The right edge
    // then moves 8/3 columns per row from x = 2: row 2 reaches 4.67 and lights columns 2 to 3. On
    // row 4 the truncated step gives just under 10, so the row ends at column 8. Row 1 has zero
    // width and stays empty.
    const TriangleCase cases[] = {
        {"general", {2, 1, 10, 4, 4, 9}, 14, 12,
         spans({{2, 2, 3}, {3, 2, 6}, {4, 2, 8}, {5, 2, 7}, {6, 2, 6}, {7, 3, 5}, {8, 3, 4}, {9, 3, 3}})},
        {"flat top", {0, 0, 8, 0, 4, 6}, 14, 12,
         spans({{0, 0, 7}, {1, 0, 6}, {2, 1, 5}, {3, 1, 5}, {4, 2, 4}, {5, 3, 3}, {6, 3, 3}})},
        {"flat bottom", {4, 0, 0, 6, 8, 6}, 14, 12,
         spans({{1, 3, 3}, {2, 2, 4}, {3, 2, 4}, {4, 1, 5}, {5, 0, 6}, {6, 0, 6}})},
        {"one row", {1, 3, 9, 3, 5, 3}, 14, 12, spans({{3, 1, 8}})},
        {"one column", {5, 1, 5, 1, 5, 8}, 14, 12,
         spans({{1, 5, 5}, {2, 5, 5}, {3, 5, 5}, {4, 5, 5}, {5, 5, 5}, {6, 5, 5}, {7, 5, 5}})},
        {"vertical, three rows", {5, 1, 5, 4, 5, 8}, 14, 12, {}},
        {"diagonal", {0, 0, 6, 6, 12, 12}, 14, 14, {}},
        {"point", {3, 3, 3, 3, 3, 3}, 14, 12, {}},
        // Reaching below the Surface: rows down to height - 1 only.
        {"cut at the bottom", {2, 1, 10, 4, 4, 9}, 14, 6, spans({{2, 2, 3}, {3, 2, 6}, {4, 2, 8}, {5, 2, 7}})},
        {"cut on the middle row", {2, 1, 10, 4, 4, 9}, 14, 5, spans({{2, 2, 3}, {3, 2, 6}, {4, 2, 8}})},
    };
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const TriangleCase& c : cases) {
        for (const auto& o : orders) {
            // A fresh Surface for each order keeps pixels of an earlier order from hiding a
            // missing one.
            Surface s;
            s.resize(static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.height));
            fillTriangle(s, c.v[2 * o[0]], c.v[2 * o[0] + 1], c.v[2 * o[1]], c.v[2 * o[1] + 1], c.v[2 * o[2]],
                         c.v[2 * o[2] + 1], 0xFFFF, 255);
            EXPECT_EQ(litPixels(s), c.expected) << c.name << " order " << o[0] << o[1] << o[2];
        }
    }
    // Guards the table itself against slips; the rows of "general" add up as 2 + 5 + 7 + 6 + 5 + 3
    // + 2 + 1 = 31.
    EXPECT_EQ(cases[0].expected.size(), 31u);
    EXPECT_EQ(cases[1].expected.size(), 30u);
    EXPECT_EQ(cases[2].expected.size(), 26u);
}

TEST(FillTriangle, AlphaRuleOfTheLines)
{
    // 127 is an ordinary mix here; below 4 draws nothing.
    Surface s;
    s.resize(14, 12);
    fillTriangle(s, 0, 0, 8, 0, 4, 6, 0xFFFF, 127);
    // 127 goes through the weighted mix with 127 >> 2 = 31, which gives 0x7BCF. The rectangle fill
    // averages at this alpha and gives 0x7BEF instead, so the two constants must stay different.
    EXPECT_EQ(s.pixels[0], 0x7BCF);
    Surface t;
    t.resize(14, 12);
    fillTriangle(t, 0, 0, 8, 0, 4, 6, 0xFFFF, 3);
    EXPECT_TRUE(litPixels(t).empty());
    fillTriangle(t, 0, 0, 8, 0, 4, 6, 0xFFFF, 0x1FF);  // low 8 bits: 255
    EXPECT_EQ(t.pixels[0], 0xFFFF);
}

// Plain reference of the triangle: each row's edges computed directly from the
// row number, every pixel tested against the clip rectangle.
struct RefSurface {
    std::vector<std::uint16_t> px;
    int width, height;
    ClipRect clip;
    // Takes 64-bit coordinates so that far-off positions can be compared with the clip before any
    // index is formed. The clip must lie within width and height, since nothing else bounds the
    // index.
    void plot(std::int64_t x, std::int64_t y, std::uint16_t colour, int alpha)
    {
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom)
            return;
        std::uint16_t& p = px[static_cast<std::size_t>(y * width + x)];
        p = alpha == 255 ? colour : mix565(p, colour, alpha >> 2);
    }
    // Draws from the smaller end up to but excluding the larger, so the order of the ends does not
    // matter and equal ends draw nothing. Alpha is used as given: callers mask it to 8 bits first.
    void hline(std::int64_t x1, std::int64_t y, std::int64_t x2, std::uint16_t colour, int alpha)
    {
        if (alpha < 4)
            return;
        // (plot drops what lies outside; the range is cut to the clip only to keep it short)
        for (std::int64_t x = std::max<std::int64_t>(std::min(x1, x2), clip.left - 1);
             x < std::min<std::int64_t>(std::max(x1, x2), clip.right + 1); ++x)
            plot(x, y, colour, alpha);
    }
    void vline(std::int64_t x, std::int64_t y1, std::int64_t y2, std::uint16_t colour, int alpha)
    {
        if (alpha < 4)
            return;
        for (std::int64_t y = std::min(y1, y2); y < std::max(y1, y2); ++y)
            plot(x, y, colour, alpha);
    }
    // Draws rows y0 to y1, both inclusive. l0 and r0 are the 16.16 edge positions on row y0, sl
    // and sr their change per row. Each edge is recomputed from y - y0, so starting at the clip's
    // top gives the same columns as walking down from y0.
    void rows(std::int64_t y0, std::int64_t y1, std::int64_t l0, std::int64_t r0, std::int64_t sl, std::int64_t sr,
              std::uint16_t colour, int alpha)
    {
        // Rows above the clip rectangle draw nothing; the edges come straight from the row number.
        for (std::int64_t y = std::max<std::int64_t>(y0, clip.top); y <= y1; ++y)
            hline((l0 + (y - y0) * sl) >> 16, y, (r0 + (y - y0) * sr) >> 16, colour, alpha);
    }
    void triangle(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                  std::int64_t y2, std::uint16_t colour, int alpha)
    {
        std::pair<std::int64_t, std::int64_t> v[3] = {{y0, x0}, {y1, x1}, {y2, x2}};
        // Sorts by row, then by column, which makes the result independent of the order the
        // vertices are given in. On equal rows the left vertex comes first.
        std::sort(v, v + 3);
        const auto [ya, xa] = v[0];
        const auto [yb, xb] = v[1];
        const auto [yc, xc] = v[2];
        const std::int64_t last = height - 1;
        // 16.16 columns per row, truncated toward zero. dy is never 0 here, because the branches
        // below use it only between vertices on different rows.
        auto step = [](std::int64_t dx, std::int64_t dy) { return dx * 65536 / dy; };
        // All three vertices share a row. Sorting put the outermost columns in xa and xc, so one
        // line covers the case.
        if (ya == yc)
            return hline(xa, ya, xc, colour, alpha);
        // Two vertices coincide and the third is in the same column: drawn as a line, without the
        // bottom row. With three different rows the same column falls through to the general case,
        // whose zero-width rows draw nothing.
        if ((ya == yb || yb == yc) && xa == xb && xb == xc)
            return vline(xa, ya, yc, colour, alpha);
        if (ya == yb)
            return rows(ya, std::min(yc, last), xa << 16, xb << 16, step(xc - xa, yc - ya), step(xc - xb, yc - yb),
                        colour, alpha);
        if (yb == yc)
            return rows(ya, std::min(yb, last), xa << 16, xa << 16, step(xb - xa, yb - ya), step(xc - xa, yc - ya),
                        colour, alpha);
        // q is the share of the height lying above the middle vertex, in 16.16, and xm the long
        // edge's column on that row. For (2,1), (10,4), (4,9), q is 3/8 and xm is 2 + 0.375 * 2,
        // cut to 2.
        const std::int64_t q = step(yb - ya, yc - ya);
        const std::int64_t xm = ((xa << 16) + q * (xc - xa)) >> 16;
        const std::int64_t lm = std::min(xm, xb), rm = xm < xb ? xb : xm;
        rows(ya, std::min(yb, last), xa << 16, xa << 16, step(lm - xa, yb - ya), step(rm - xa, yb - ya), colour, alpha);
        // The upper part already reached the Surface's last row, so there is no lower part to
        // draw.
        if (std::min(yb, last) >= last)
            return;
        // The middle row belongs to the upper part. The lower part starts one row further down
        // with its edges already advanced by one step; starting at yb would blend that row twice
        // at partial alpha.
        const std::int64_t l2 = step(xc - lm, yc - yb), r2 = step(xc - rm, yc - yb);
        rows(yb + 1, std::min(yc, last), (lm << 16) + l2, (rm << 16) + r2, l2, r2, colour, alpha);
    }
};

// Gives both buffers the same noise, so mixing with the old pixel is tested and not just
// overwriting. The random clip rectangle may be empty, when two drawn bounds are equal; about a
// third of the runs use the whole Surface instead.
void randomFill(Surface& s, RefSurface& ref, std::mt19937& rng)
{
    ref.px.resize(std::size_t{s.width} * s.height);
    for (std::size_t i = 0; i < ref.px.size(); ++i)
        ref.px[i] = s.pixels[i] = static_cast<std::uint16_t>(rng());
    ref.width = s.width;
    ref.height = s.height;
    std::uniform_int_distribution<int> cx(0, s.width), cy(0, s.height);
    int a = cx(rng), b = cx(rng), c = cy(rng), d = cy(rng);
    s.clip = {static_cast<std::uint16_t>(std::min(a, b)), static_cast<std::uint16_t>(std::min(c, d)),
              static_cast<std::uint16_t>(std::max(a, b)), static_cast<std::uint16_t>(std::max(c, d))};
    if (rng() % 3 == 0)
        s.clip = {0, 0, s.width, s.height};
    ref.clip = s.clip;
}

bool samePixels(const Surface& s, const RefSurface& ref)
{
    return std::equal(ref.px.begin(), ref.px.end(), s.pixels);
}

TEST(FillTriangle, MatchesThePlainReferenceOnRandomTriangles)
{
    std::mt19937 rng(20261222);
    const int alphas[] = {255, 127, 128, 4, 3, 200};
    for (int iteration = 0; iteration < 3000; ++iteration) {
        Surface s;
        s.resize(static_cast<std::uint16_t>(1 + rng() % 40), static_cast<std::uint16_t>(1 + rng() % 40));
        RefSurface ref;
        randomFill(s, ref, rng);
        // Every fourth triangle takes coordinates from -66 to 200, the rest from -20 to 60, on
        // Surfaces of at most 40 by 40. This mixes large, heavily clipped shapes with ones mostly
        // in view.
        const int span = iteration % 4 == 0 ? 200 : 60;
        std::uniform_int_distribution<int> coord(-span / 3, span);
        int v[6];
        for (int& c : v)
            c = coord(rng);
        if (iteration % 7 == 0)
            v[3] = v[1];  // flat top or bottom
        const int alpha = alphas[rng() % 6];
        const std::uint16_t colour = static_cast<std::uint16_t>(rng());
        fillTriangle(s, v[0], v[1], v[2], v[3], v[4], v[5], colour, alpha);
        ref.triangle(v[0], v[1], v[2], v[3], v[4], v[5], colour, alpha);
        ASSERT_TRUE(samePixels(s, ref)) << "iteration " << iteration << ": " << v[0] << "," << v[1] << " " << v[2]
                                        << "," << v[3] << " " << v[4] << "," << v[5];
    }
}

TEST(FillTriangle, ExtremeCoordinatesStayDefinedAndInside)
{
    // Vertex differences far beyond 16 bits (the 16.16 steps are taken in 64
    // bits) and rows far above the Surface (skipped, not walked one by one).
    Surface s;
    s.resize(32, 32);
    RefSurface ref{std::vector<std::uint16_t>(32 * 32, 0), 32, 32, {0, 0, 32, 32}};
    const int big = std::numeric_limits<int>::max();
    const int small = std::numeric_limits<int>::min();
    fillTriangle(s, small, small, big, 10, 5, big, 0xFFFF, 255);
    fillTriangle(s, 0, -1000000000, -2000000000, 10, 2000000000, 20, 0x1234, 255);
    ref.triangle(0, -1000000000, -2000000000, 10, 2000000000, 20, 0x1234, 255);
    // The comparison needs a Surface of its own, because s already holds the triangle drawn before
    // this one.
    Surface t;
    t.resize(32, 32);
    fillTriangle(t, 0, -1000000000, -2000000000, 10, 2000000000, 20, 0x1234, 255);
    EXPECT_TRUE(samePixels(t, ref));
    EXPECT_FALSE(litPixels(t).empty());
}

TEST(Lines, EndsClippingAndAlpha)
{
    struct Case {
        const char* name;
        bool horizontal;
        // a and b are the ends along the line and across is the fixed coordinate: the row of a
        // horizontal line, the column of a vertical one.
        int a, across, b;
        Pixels expected;
    };
    auto column = [](int x, int y0, int y1) {
        Pixels p;
        for (int y = y0; y <= y1; ++y)
            p.insert({x, y});
        return p;
    };
    const Case cases[] = {
        {"2 to 5", true, 2, 1, 5, spans({{1, 2, 4}})},
        {"5 to 2", true, 5, 1, 2, spans({{1, 2, 4}})},
        {"zero length", true, 3, 1, 3, {}},
        {"clipped left", true, -5, 2, 3, spans({{2, 0, 2}})},
        {"clipped right", true, 7, 2, 40, spans({{2, 7, 9}})},
        {"on row bottom", true, 0, 8, 5, {}},
        {"above", true, 0, -1, 5, {}},
        {"ends at left", true, -5, 2, 0, {}},
        {"starts at right", true, 10, 2, 12, {}},
        {"vertical 2 to 5", false, 2, 4, 5, column(4, 2, 4)},
        {"vertical 5 to 2", false, 5, 4, 2, column(4, 2, 4)},
        {"vertical clipped", false, -3, 4, 30, column(4, 0, 7)},
        {"on column right", false, 0, 10, 5, {}},
        {"left of clip", false, 0, -1, 5, {}},
    };
    for (const Case& c : cases) {
        Surface s;
        s.resize(10, 8);
        if (c.horizontal)
            lineHorizontal(s, c.a, c.across, c.b, 0xFFFF, 255);
        else
            lineVertical(s, c.across, c.a, c.b, 0xFFFF, 255);
        EXPECT_EQ(litPixels(s), c.expected) << c.name;
    }

    Surface s;
    s.resize(10, 8);
    lineHorizontal(s, 0, 0, 4, 0xFFFF, 127);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(s.pixels[x], 0x7BCF);
    EXPECT_EQ(s.pixels[4], 0);
    lineHorizontal(s, 0, 1, 4, 0xFFFF, 3);
    lineVertical(s, 5, 0, 4, 0xFFFF, 3);
    lineVertical(s, 6, 0, 4, 0xFFFF, 0x100);  // low 8 bits: 0
    // The count is still the four pixels of the first line, which shows that the three calls since
    // then drew nothing.
    EXPECT_EQ(litPixels(s).size(), 4u);
    lineVertical(s, 7, 0, 4, 0xFFFF, 4);  // weight 1
    EXPECT_EQ(s.pixels[7], mix565(0, 0xFFFF, 1));

    // A narrowed clip rectangle bounds the lines.
    Surface n;
    n.resize(10, 8);
    n.clip = {2, 1, 6, 5};
    lineHorizontal(n, 0, 3, 10, 0xFFFF, 255);
    lineVertical(n, 3, 0, 8, 0xFFFF, 255);
    // Columns 2 to 5 of row 3 and rows 1 to 4 of column 3 share (3, 3), which makes 4 + 4 - 1 = 7
    // pixels.
    EXPECT_EQ(litPixels(n), (Pixels{{2, 3}, {3, 3}, {4, 3}, {5, 3}, {3, 1}, {3, 2}, {3, 4}}));
    lineHorizontal(n, 0, 5, 10, 0xFFFF, 255);  // the bottom row is exclusive
    lineVertical(n, 6, 0, 8, 0xFFFF, 255);     // so is the right column
    EXPECT_EQ(litPixels(n).size(), 7u);
}

TEST(Lines, MatchThePlainReferenceOnRandomLines)
{
    std::mt19937 rng(7);
    const int alphas[] = {255, 127, 3, 4, 90, 0x3FF};
    for (int iteration = 0; iteration < 4000; ++iteration) {
        Surface s;
        s.resize(static_cast<std::uint16_t>(1 + rng() % 30), static_cast<std::uint16_t>(1 + rng() % 30));
        RefSurface ref;
        randomFill(s, ref, rng);
        std::uniform_int_distribution<int> coord(-10, 40);
        const int a = coord(rng), across = coord(rng), b = coord(rng);
        const int alpha = alphas[rng() % 6];
        const std::uint16_t colour = static_cast<std::uint16_t>(rng());
        if (iteration % 2) {
            lineHorizontal(s, a, across, b, colour, alpha);
            ref.hline(a, across, b, colour, alpha & 0xFF);
        } else {
            lineVertical(s, across, a, b, colour, alpha);
            ref.vline(across, a, b, colour, alpha & 0xFF);
        }
        ASSERT_TRUE(samePixels(s, ref)) << "iteration " << iteration;
    }
}

TEST(FillRect, ClipsToTheSurfaceNotItsClipRectangle)
{
    Surface s;
    s.resize(176, 4);
    EXPECT_EQ(fillRect(s, -5, 0, 20, 1, 0xFFFF), 1);
    EXPECT_EQ(litPixels(s), spans({{0, 0, 14}}));
    EXPECT_EQ(fillRect(s, 176, 0, 5, 1, 0xFFFF), 0);
    EXPECT_EQ(fillRect(s, 0, 0, 0, 1, 0xFFFF), 0);
    EXPECT_EQ(fillRect(s, 0, 4, 3, 1, 0xFFFF), 0);   // y = height: clipped to nothing
    EXPECT_EQ(fillRect(s, -3, 0, 2, 1, 0xFFFF), 0);  // x + w = -1
    EXPECT_EQ(fillRect(s, 5, 0, -3, 1, 0xFFFF), 0);  // a negative size fills nothing
    EXPECT_EQ(fillRect(s, 5, 2, 3, -1, 0xFFFF), 0);
    // The alpha version's result is looser: it is 1 even when nothing is drawn, as long as the
    // rectangle at least touches the Surface's edge. x = 176 equals the width and gives 1, while x
    // = 177 gives 0.
    EXPECT_EQ(fillRectAlpha(s, 176, 0, 5, 1, 0xFFFF, 255), 1);
    EXPECT_EQ(fillRectAlpha(s, 177, 0, 5, 1, 0xFFFF, 255), 0);
    EXPECT_EQ(fillRectAlpha(s, -8, 0, 5, 1, 0xFFFF, 255), 0);
    EXPECT_EQ(litPixels(s).size(), 15u);

    Surface n;
    n.resize(8, 6);
    n.clip = {2, 2, 4, 4};
    // Rows 4 and 5 lie entirely below the clip rectangle, yet both fill across the full width.
    EXPECT_EQ(fillRect(n, -1, 4, 100, 100, 0x0001), 1);
    EXPECT_EQ(litPixels(n), spans({{4, 0, 7}, {5, 0, 7}}));

    Surface empty;
    EXPECT_EQ(fillRect(empty, 0, 0, 5, 5, 0xFFFF), 0);
    EXPECT_EQ(fillRectAlpha(empty, 0, 0, 5, 5, 0xFFFF, 100), 1);
    // x + w exceeds the int range here, so the sum must not be formed in int. In the next call it
    // comes to -1.
    EXPECT_EQ(fillRect(s, std::numeric_limits<int>::max(), 0, std::numeric_limits<int>::max(), 1, 1), 0);
    EXPECT_EQ(fillRect(s, std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max(), 1, 1), 0);
}

TEST(FillRect, AlphaRules)
{
    Surface s;
    s.resize(4, 1);
    fillRectAlpha(s, 0, 0, 4, 1, 0xFFFF, 127);
    EXPECT_EQ(s.pixels[0], 0x7BEF);
    s.fill(0x1234);
    fillRectAlpha(s, 0, 0, 2, 1, 0x4321, 255);
    EXPECT_EQ(s.pixels[1], 0x4321);
    EXPECT_EQ(s.pixels[2], 0x1234);
    fillRectAlpha(s, 0, 0, 4, 1, 0xFFFF, 2);  // 0 .. 3 mix with weight 0: unchanged
    EXPECT_EQ(s.pixels[2], 0x1234);
}

TEST(FillRect, MatchesThePlainReferenceOnRandomRectangles)
{
    std::mt19937 rng(99);
    const int alphas[] = {255, 127, 0, 3, 64, 200, 0x17F};
    for (int iteration = 0; iteration < 3000; ++iteration) {
        Surface s;
        s.resize(static_cast<std::uint16_t>(1 + rng() % 30), static_cast<std::uint16_t>(1 + rng() % 30));
        RefSurface ref;
        randomFill(s, ref, rng);
        std::uniform_int_distribution<int> pos(-20, 40), size(0, 40);
        const int x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
        const int alpha = alphas[rng() % 7];
        const std::uint16_t colour = static_cast<std::uint16_t>(rng());
        const bool solid = iteration % 2 == 0;
        const int result = solid ? fillRect(s, x, y, w, h, colour) : fillRectAlpha(s, x, y, w, h, colour, alpha);
        // Strict comparisons, so x + w = 0 or x = width counts as touching and is not rejected.
        // Sizes are drawn from 0 to 40, so negative ones do not arise here.
        const bool rejected = x + w < 0 || x > s.width || y + h < 0 || y > s.height;
        int drawn = 0;
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) {
                if (xx < 0 || yy < 0 || xx >= s.width || yy >= s.height)
                    continue;
                std::uint16_t& p = ref.px[static_cast<std::size_t>(yy * s.width + xx)];
                // Alpha counts modulo 256: 0x17F becomes 127 and takes the averaging path. The
                // reference bounds pixels by the Surface alone, although randomFill also set a
                // clip rectangle.
                const int a = solid ? 255 : alpha & 0xFF;
                p = a == 255 ? colour : a == 127 ? average565(colour, p) : mix565(p, colour, a >> 2);
                ++drawn;
            }
        ASSERT_TRUE(samePixels(s, ref)) << "iteration " << iteration;
        // The solid fill reports whether it drew a pixel, the alpha fill whether the rectangle was
        // accepted. A zero-width rectangle inside the Surface therefore gives 0 for the first and
        // 1 for the second.
        ASSERT_EQ(result, solid ? (drawn > 0 ? 1 : 0) : (rejected ? 0 : 1)) << "iteration " << iteration;
    }
}

}  // namespace

} // namespace tinselby
