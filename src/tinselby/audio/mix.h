// The mixer's loops over a block's samples: the music's volume applied, and
// the mixed block (floats, full scale +-1) turned into the output's 16-bit
// samples. Vector instructions where the build has SSE2 (4 samples a step),
// with the same arithmetic on each sample as the plain loops, which are the
// reference the tests compare them against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tinselby {

// A mixed sample as a 16-bit one: clipped to +-1 as std::clamp does (a
// sample between stays as it is), times 32767, truncated toward zero.
inline std::int16_t sample16(float s)
{
    s = s < -1.0f ? -1.0f : s;
    s = 1.0f < s ? 1.0f : s;
    return static_cast<std::int16_t>(static_cast<int>(s * 32767.0f));
}

// Each of the `count` samples from `samples` times `gain`.
void scaleSamples(float* samples, std::size_t count, float gain);

// The `count` samples from `mix` into `out` by sample16.
void convertSamples(const float* mix, std::size_t count, std::int16_t* out);

// The same two, one sample at a time: the reference.
void scaleSamplesPlain(float* samples, std::size_t count, float gain);
void convertSamplesPlain(const float* mix, std::size_t count, std::int16_t* out);

} // namespace tinselby
