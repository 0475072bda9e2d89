#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include <tinselby/gfx/runmask.h>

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

} // namespace

} // namespace tinselby
