// The mixer's sample loops against their plain one-sample-at-a-time twins:
// every length around the vector steps, samples at and beyond full scale on
// both sides, the signed zeros, and the smallest and largest floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <tinselby/audio/mix.h>

#include "test_random.h"

namespace tinselby {

namespace {

// Pins down sample16 with a table of exact results, then runs the fast scaling and conversion
// loops beside their plain twins on the same random input. The twins are the reference, so a
// change in rounding or clipping must be made in both. Buffers are three elements longer than the
// count passed, which exposes writes past the end.
TEST(AudioMix, SixteenBitSamplesClipTruncateAndKeepTheirSign)
{
    // Full scale is 32767 on both sides, so -32768 never appears here, and fractions are cut
    // towards zero: 0.5 * 32767 = 16383.5 gives 16383, and -0.5 gives -16383.
    const struct {
        float sample;
        std::int16_t out;
    } cases[] = {
        {0.0f, 0},          {-0.0f, 0},         {1.0f, 32767},      {-1.0f, -32767},
        {1.0001f, 32767},   {-1.0001f, -32767}, {7.5f, 32767},      {-7.5f, -32767},
        {0.5f, 16383},      {-0.5f, -16383},    {0.25f, 8191},      {-0.25f, -8191},
        {std::numeric_limits<float>::max(), 32767}, {-std::numeric_limits<float>::infinity(), -32767},
        {std::numeric_limits<float>::denorm_min(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sample16(c.sample), c.out) << c.sample;
}

TEST(AudioMix, VectorLoopsGiveThePlainLoopsSamples)
{
    test::TestRandom random{2026};
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 1.0000001f, -1.0000001f, 3.0f, -3.0f,
                             std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::denorm_min(), 0.99999994f, -0.99999994f};
    for (std::size_t count = 0; count <= 41; ++count) {
        std::vector<float> mix(count + 3);
        for (std::size_t i = 0; i < mix.size(); ++i) {
            // The low two bits choose the kind of value and the upper 24 bits supply it, so the
            // two choices share no bits. Ordinary values run from -1.5 to just under 1.5.
            const std::uint32_t r = random.next();
            // Mostly within and around full scale, one in four a special value.
            mix[i] = r % 4 == 0 ? special[(r >> 8) % std::size(special)]
                                : (static_cast<float>(r >> 8) / 8388608.0f - 1.0f) * 1.5f;
        }
        for (const float gain : {1.0f, 48.0f / 64.0f, 1.0f / 64.0f, 0.0f}) {
            std::vector<float> fast(mix), plain(mix);
            scaleSamples(fast.data(), count, gain);
            scaleSamplesPlain(plain.data(), count, gain);
            // Compared by bytes because == would accept -0 for +0 and reject equal NaNs, which
            // infinity times gain 0 produces.
            for (std::size_t i = 0; i < mix.size(); ++i)
                ASSERT_EQ(std::memcmp(&fast[i], &plain[i], sizeof(float)), 0)
                    << "count " << count << " gain " << gain << " sample " << i;
        }
        constexpr std::int16_t UNTOUCHED = 0x5A5A;
        // Both buffers start with the same filler, so the spare elements compare equal unless a
        // loop overruns.
        std::vector<std::int16_t> fast(count + 3, UNTOUCHED), plain(fast);
        convertSamples(mix.data(), count, fast.data());
        convertSamplesPlain(mix.data(), count, plain.data());
        EXPECT_EQ(fast, plain) << "count " << count;
        for (std::size_t i = count; i < fast.size(); ++i)
            EXPECT_EQ(fast[i], UNTOUCHED) << "count " << count << ": written past the samples";
    }
}

} // namespace

} // namespace tinselby
