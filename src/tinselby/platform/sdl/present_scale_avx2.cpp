// The AVX2 form of the enlarging loops: eight 32-bit pixels a vector. This
// file alone is compiled for AVX2; it is called only when the CPU has it.
#include <tinselby/platform/sdl/present_scale_lanes.h>

#if defined(__AVX2__)
#include <immintrin.h>

namespace tinselby {

namespace platform::sdl {

namespace {

// The lane type behind the avx2 path, with the same operations as the 4-pixel ones but on 8
// pixels. Its results must match xrgbFrom565 bit for bit, since the widening is chosen by path
// alone.
struct Avx2Lanes {
    using V = __m256i;
    static constexpr int N = 8;

    static V set1(std::uint32_t c) { return _mm256_set1_epi32(static_cast<int>(c)); }
    static std::uint32_t first(V v) { return static_cast<std::uint32_t>(_mm256_cvtsi256_si32(v)); }
    // Reads 8 pixels (16 bytes) from s, which may be unaligned, and zero-extends each to 32 bits
    // before the channels are masked out.
    static V widen(const std::uint16_t* s)
    {
        const V p = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        const V r = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(p, set1(0xF800)), 8),
                                    _mm256_slli_epi32(_mm256_and_si256(p, set1(0xE000)), 3));
        const V g = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(p, set1(0x07E0)), 5),
                                    _mm256_srli_epi32(_mm256_and_si256(p, set1(0x0600)), 1));
        const V b = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(p, set1(0x001F)), 3),
                                    _mm256_srli_epi32(_mm256_and_si256(p, set1(0x001C)), 2));
        return _mm256_or_si256(_mm256_or_si256(r, g), _mm256_or_si256(b, set1(0xFF000000u)));
    }
    // The permute takes its lane numbers from a vector, so k can be a run-time value and no switch
    // is needed.
    static V lane(V v, int k) { return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(k)); }
    static void doubled(V v, V& lo, V& hi)
    {
        // Within each 128-bit half: lanes 0 0 1 1 | 4 4 5 5 and 2 2 3 3 | 6 6 7 7.
        const V a = _mm256_unpacklo_epi32(v, v);
        const V b = _mm256_unpackhi_epi32(v, v);
        // 0x20 joins the low halves of a and b into 0 0 1 1 2 2 3 3; 0x31 below joins the high
        // halves into 4 4 5 5 6 6 7 7. The unpacks alone would leave the pixels out of order.
        lo = _mm256_permute2x128_si256(a, b, 0x20);
        hi = _mm256_permute2x128_si256(a, b, 0x31);
    }
    static V loadu(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void storeu(std::uint32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    // p must be 32-byte aligned; copyRowStreaming steps through whole 64-byte lines, two stores
    // each.
    static void stream(std::uint32_t* p, V v) { _mm256_stream_si256(reinterpret_cast<V*>(p), v); }
    static void fence() { _mm_sfence(); }
};

} // namespace

// Takes the pitch in pixels and checks neither the sizes nor the CPU: enlargeThrough does both
// before calling.
void enlargeTo8888Avx2(const std::uint16_t* previous, const std::uint16_t* current, int sourcePitch,
                       DisplayRect rect, int scale, std::uint32_t* out, std::size_t outPitch, ChangedBoxes* boxes,
                       ChangeWrites writes)
{
    lanes::enlargeRuns<Avx2Lanes>(previous, current, sourcePitch, rect, scale, out, outPitch, boxes, writes);
}

} // namespace platform::sdl

} // namespace tinselby
#endif
