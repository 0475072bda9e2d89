// Lane operations of the vector kernels on x86: 8 pixels in an SSE2
// register (V8) and, in the file compiled for AVX2, 16 in an AVX2 register
// (V16). kernels_simd.h writes every kernel once over these; the NEON and
// wasm headers give the same operations with the same meaning.
//
// Every operation works on 16-bit lanes. Internal linkage only: the SSE2 and
// AVX2 builds never share a function body.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace tinselby {
namespace {

using V8 = __m128i;

inline V8 add(V8 a, V8 b) { return _mm_add_epi16(a, b); }
inline V8 sub(V8 a, V8 b) { return _mm_sub_epi16(a, b); }
inline V8 mul(V8 a, V8 b) { return _mm_mullo_epi16(a, b); }  // low 16 bits of the product
inline V8 mulhi(V8 a, V8 b) { return _mm_mulhi_epu16(a, b); }  // high 16 bits of the unsigned product
inline V8 mulhiSigned(V8 a, V8 b) { return _mm_mulhi_epi16(a, b); }  // high 16 bits of the signed product
inline V8 band(V8 a, V8 b) { return _mm_and_si128(a, b); }
inline V8 bor(V8 a, V8 b) { return _mm_or_si128(a, b); }
inline V8 bxor(V8 a, V8 b) { return _mm_xor_si128(a, b); }
inline V8 equal(V8 a, V8 b) { return _mm_cmpeq_epi16(a, b); }
inline V8 greater(V8 a, V8 b) { return _mm_cmpgt_epi16(a, b); }  // signed
// keep ? a : b, lane by lane (keep is all ones or all zeros per lane)
inline V8 select(V8 keep, V8 a, V8 b) { return _mm_or_si128(_mm_and_si128(keep, a), _mm_andnot_si128(keep, b)); }
template <int N> inline V8 shr(V8 a) { return _mm_srli_epi16(a, N); }   // logical
template <int N> inline V8 sar(V8 a) { return _mm_srai_epi16(a, N); }  // arithmetic
template <int N> inline V8 shl(V8 a) { return _mm_slli_epi16(a, N); }
inline V8 splat(V8, int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline bool allZero(V8 a) { return _mm_movemask_epi8(_mm_cmpeq_epi16(a, _mm_setzero_si128())) == 0xFFFF; }

inline V8 load8(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V8*>(p)); }
inline void store8(std::uint16_t* p, V8 v) { _mm_storeu_si128(reinterpret_cast<V8*>(p), v); }
// Four pixels into the low half, the high half zero.
inline V8 load4(const std::uint16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const V8*>(p)); }
inline void store4(std::uint16_t* p, V8 v) { _mm_storel_epi64(reinterpret_cast<V8*>(p), v); }
// The low halves of a and b, as one vector (a's in lanes 0..3).
inline V8 lowHalves(V8 a, V8 b) { return _mm_unpacklo_epi64(a, b); }
// Lanes 4..7 moved down to lanes 0..3.
inline V8 highHalfDown(V8 v) { return _mm_unpackhi_epi64(v, v); }
// Lanes 0..2 from three pixels, the rest zero; lane i back out.
inline V8 fromThree(std::uint16_t a, std::uint16_t b, std::uint16_t c)
{
    return _mm_setr_epi16(static_cast<short>(a), static_cast<short>(b), static_cast<short>(c), 0, 0, 0, 0, 0);
}
template <int I> inline std::uint16_t lane(V8 v) { return static_cast<std::uint16_t>(_mm_extract_epi16(v, I)); }

#if defined(__AVX2__)
using V16 = __m256i;
inline V16 add(V16 a, V16 b) { return _mm256_add_epi16(a, b); }
inline V16 sub(V16 a, V16 b) { return _mm256_sub_epi16(a, b); }
inline V16 mul(V16 a, V16 b) { return _mm256_mullo_epi16(a, b); }
inline V16 mulhi(V16 a, V16 b) { return _mm256_mulhi_epu16(a, b); }
inline V16 mulhiSigned(V16 a, V16 b) { return _mm256_mulhi_epi16(a, b); }
inline V16 band(V16 a, V16 b) { return _mm256_and_si256(a, b); }
inline V16 bor(V16 a, V16 b) { return _mm256_or_si256(a, b); }
inline V16 bxor(V16 a, V16 b) { return _mm256_xor_si256(a, b); }
inline V16 equal(V16 a, V16 b) { return _mm256_cmpeq_epi16(a, b); }
inline V16 greater(V16 a, V16 b) { return _mm256_cmpgt_epi16(a, b); }
inline V16 select(V16 keep, V16 a, V16 b) { return _mm256_blendv_epi8(b, a, keep); }
template <int N> inline V16 shr(V16 a) { return _mm256_srli_epi16(a, N); }
template <int N> inline V16 sar(V16 a) { return _mm256_srai_epi16(a, N); }
template <int N> inline V16 shl(V16 a) { return _mm256_slli_epi16(a, N); }
inline V16 splat(V16, int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
inline bool allZero(V16 a) { return _mm256_testz_si256(a, a) != 0; }

inline V16 load16(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V16*>(p)); }
inline void store16(std::uint16_t* p, V16 v) { _mm256_storeu_si256(reinterpret_cast<V16*>(p), v); }
inline V16 pair(V8 low, V8 high) { return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1); }
inline V8 lowHalf(V16 v) { return _mm256_castsi256_si128(v); }
inline V8 highHalf(V16 v) { return _mm256_extracti128_si256(v, 1); }
#endif

} // namespace
} // namespace tinselby
