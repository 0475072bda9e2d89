#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include <tinselby/gfx/runmask.h>

#include "test_random.h"

namespace tinselby {

namespace {

// A 6 x 2 sheet and its mask: row 0 opaque at columns 1-3, row 1 at 4-5.
struct Fixture {
    Surface sheet;
    std::vector<std::uint8_t> bytes = {0, 0, 12,  0, 0, 0,  0, 0, 21,
                                       0, 0, 1,  1, 0, 3,  0, 0, 2,  2, 0, 0,
                                       0, 0, 4,  1, 0, 2,  2, 0, 0};
    Fixture()
    {
        sheet.resize(6, 2);
        for (int i = 0; i < 12; ++i)
            sheet.pixels[i] = static_cast<std::uint16_t>(0x1000 + i);
    }
};

std::vector<std::uint16_t> drawn(const Surface& sheet, const RunMask& mask)
{
    Surface screen;
    screen.resize(8, 3);
    EXPECT_EQ(blitRunMask(screen, 1, 1, sheet, 0, 0, 6, 2, mask), 1);
    return {screen.pixels, screen.pixels + 24};
}

TEST(OwnedRunMask, DrawsAsThePlainRecordAndMovesItsBuffers)
{
    Fixture f;
    RunMask plain;
    ASSERT_EQ(loadRunMaskBytes(plain, f.bytes, f.sheet), 1);
    const std::vector<std::uint16_t> expected = drawn(f.sheet, plain);
    // The fixture draws what it says: sheet (1, 0) lands at screen (2, 1).
    EXPECT_EQ(expected[8 + 2], 0x1001);
    EXPECT_EQ(expected[8 + 1], 0);
    EXPECT_EQ(expected[16 + 5], 0x100A);

    OwnedRunMask owned;
    ASSERT_TRUE(tryLoadRunMaskBytes(owned.mask, f.bytes, f.sheet).ok());
    ASSERT_NE(owned.mask.opaqueSpans, nullptr);
    EXPECT_EQ(drawn(f.sheet, owned), expected);

    OwnedRunMask moved(std::move(owned));
    EXPECT_EQ(owned.mask.runData, nullptr);
    EXPECT_EQ(owned.mask.opaqueSpans, nullptr);
    EXPECT_EQ(drawn(f.sheet, moved), expected);

    // Assignment frees what the target held (the sanitizer build sees a leak otherwise).
    OwnedRunMask other;
    ASSERT_TRUE(tryLoadRunMaskBytes(other.mask, f.bytes, f.sheet).ok());
    other = std::move(moved);
    EXPECT_EQ(drawn(f.sheet, other), expected);
    OwnedRunMask& self = other;
    other = std::move(self);
    EXPECT_EQ(drawn(f.sheet, other), expected);

    // Many in a vector survive its growth.
    std::vector<OwnedRunMask> masks;
    for (int i = 0; i < 20; ++i) {
        masks.emplace_back();
        ASSERT_TRUE(tryLoadRunMaskBytes(masks.back().mask, f.bytes, f.sheet).ok());
    }
    for (const OwnedRunMask& m : masks)
        EXPECT_EQ(drawn(f.sheet, m), expected);

    // Taken over from a plain record, and handed back to one.
    OwnedRunMask adopted(std::move(plain));
    EXPECT_EQ(plain.rowTable, nullptr);
    EXPECT_EQ(drawn(f.sheet, adopted), expected);
    RunMask back = adopted.release();
    EXPECT_EQ(adopted.mask.rowTable, nullptr);
    EXPECT_EQ(drawn(f.sheet, back), expected);
    freeRunMask(back);
}

TEST(ExplainRunMaskBlit, AgreesWithEveryRunMaskBlitterOverRandomRequests)
{
    // A 10 x 8 sheet whose mask covers only its first 6 rows, each opaque
    // from column 2 to 7; a 14 x 11 screen and a tag plane of 14 x 9.
    Surface sheet, rows6, screen, plane;
    sheet.resize(10, 8);
    rows6.resize(10, 6);
    screen.resize(14, 11);
    plane.resize(14, 9);
    std::vector<std::uint8_t> bytes;
    for (int r = 0; r < 6; ++r) {  // row table: row r + 1 starts 9 * (r + 1) bytes in
        const int at = 9 * (r + 1);
        bytes.insert(bytes.end(), {0, 0, static_cast<std::uint8_t>(at)});
    }
    bytes.insert(bytes.end(), {0, 0, 54});
    for (int r = 0; r < 6; ++r)
        bytes.insert(bytes.end(), {0, 0, 2, 1, 0, 6, 2, 0, 0});
    OwnedRunMask mask;
    ASSERT_TRUE(tryLoadRunMaskBytes(mask.mask, bytes, rows6).ok());

    test::TestRandom random{777};
    const auto next = [&random](int lo, int hi) { return random.between(lo, hi); };
    int accepted = 0, rejected = 0;
    for (int i = 0; i < 20000; ++i) {
        const int x = next(-12, 16), y = next(-10, 13), sx = next(0, 6), sy = next(0, 5);
        const int w = next(0, 10), h = next(0, 8), mirror = next(0, 1);
        const bool copy = explainRunMaskBlit(screen, x, y, &sheet, sx, sy, w, h, mask, mirror, false).ok();
        ASSERT_EQ(copy, blitRunMaskMirror(screen, x, y, sheet, sx, sy, w, h, mask, mirror) == 1) << i;
        if (mirror == 0) {
            ASSERT_EQ(copy, blitRunMask(screen, x, y, sheet, sx, sy, w, h, mask) == 1) << i;
        }
        const bool alpha = explainRunMaskBlit(screen, x, y, &sheet, sx, sy, w, h, mask, mirror, true).ok();
        ASSERT_EQ(alpha, blitRunMaskAlpha(screen, x, y, sheet, sx, sy, w, h, mask, mirror, 100) == 1) << i;
        const bool shade = explainRunMaskBlit(screen, x, y, nullptr, sx, sy, w, h, mask, mirror, true, &plane).ok();
        ASSERT_EQ(shade, shadeRunMask(screen, x, y, sx, sy, w, h, mask, mirror, plane, 0, 100) == 1) << i;
        accepted += copy + alpha + shade;
        rejected += !copy + !alpha + !shade;
    }
    EXPECT_GT(accepted, 5000);
    EXPECT_GT(rejected, 5000);
}

} // namespace

} // namespace tinselby
