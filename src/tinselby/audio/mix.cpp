#include <tinselby/audio/mix.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tinselby {

void scaleSamplesPlain(float* samples, std::size_t count, float gain)
{
    for (std::size_t i = 0; i < count; ++i)
        samples[i] *= gain;
}

void convertSamplesPlain(const float* mix, std::size_t count, std::int16_t* out)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = sample16(mix[i]);
}

void scaleSamples(float* samples, std::size_t count, float gain)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(gain);
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(samples + i, _mm_mul_ps(_mm_loadu_ps(samples + i), g));
#endif
    scaleSamplesPlain(samples + i, count - i, gain);
}

void convertSamples(const float* mix, std::size_t count, std::int16_t* out)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    // max(-1, s) and min(1, s) with the bound first: each gives its second
    // operand, s, unless the bound wins, as sample16's selects do. The
    // clipped samples times 32767 fit 16 bits, so the saturating pack
    // changes none of them.
    const __m128 low = _mm_set1_ps(-1.0f), high = _mm_set1_ps(1.0f), full = _mm_set1_ps(32767.0f);
    const auto four = [&](const float* s) {
        const __m128 clipped = _mm_min_ps(high, _mm_max_ps(low, _mm_loadu_ps(s)));
        return _mm_cvttps_epi32(_mm_mul_ps(clipped, full));
    };
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(four(mix + i), four(mix + i + 4)));
#endif
    convertSamplesPlain(mix + i, count - i, out + i);
}

} // namespace tinselby
