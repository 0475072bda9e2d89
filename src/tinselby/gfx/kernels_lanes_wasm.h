// Lane operations of the vector kernels in WebAssembly with its 128-bit SIMD
// (compiled with -msimd128): 8 pixels in a v128 (V8). The same operations,
// with the same meaning lane for lane, as the SSE2 ones in
// kernels_lanes_x86.h; kernels_simd.h writes every kernel once over them.
//
// Internal linkage only, like every vector kernel.
#pragma once

#include <wasm_simd128.h>

#include <cstdint>

namespace tinselby {
namespace {

using V8 = v128_t;

inline V8 add(V8 a, V8 b) { return wasm_i16x8_add(a, b); }
inline V8 sub(V8 a, V8 b) { return wasm_i16x8_sub(a, b); }
inline V8 mul(V8 a, V8 b) { return wasm_i16x8_mul(a, b); }  // low 16 bits of the product
// High 16 bits of the unsigned product: widened to 32 bits, the high halves gathered.
inline V8 mulhi(V8 a, V8 b)
{
    const V8 low = wasm_u32x4_extmul_low_u16x8(a, b);
    const V8 high = wasm_u32x4_extmul_high_u16x8(a, b);
    return wasm_i16x8_shuffle(low, high, 1, 3, 5, 7, 9, 11, 13, 15);
}
// High 16 bits of the signed product (the lanes read as signed), the same way.
inline V8 mulhiSigned(V8 a, V8 b)
{
    const V8 low = wasm_i32x4_extmul_low_i16x8(a, b);
    const V8 high = wasm_i32x4_extmul_high_i16x8(a, b);
    return wasm_i16x8_shuffle(low, high, 1, 3, 5, 7, 9, 11, 13, 15);
}
inline V8 band(V8 a, V8 b) { return wasm_v128_and(a, b); }
inline V8 bor(V8 a, V8 b) { return wasm_v128_or(a, b); }
inline V8 bxor(V8 a, V8 b) { return wasm_v128_xor(a, b); }
inline V8 equal(V8 a, V8 b) { return wasm_i16x8_eq(a, b); }
inline V8 greater(V8 a, V8 b) { return wasm_i16x8_gt(a, b); }  // signed
// keep ? a : b, lane by lane (keep is all ones or all zeros per lane)
inline V8 select(V8 keep, V8 a, V8 b) { return wasm_v128_bitselect(a, b, keep); }
template <int N> inline V8 shr(V8 a) { return wasm_u16x8_shr(a, N); }  // logical
template <int N> inline V8 sar(V8 a) { return wasm_i16x8_shr(a, N); }  // arithmetic
template <int N> inline V8 shl(V8 a) { return wasm_i16x8_shl(a, N); }
inline V8 splat(V8, int v) { return wasm_i16x8_splat(static_cast<std::int16_t>(v)); }
inline bool allZero(V8 a) { return !wasm_v128_any_true(a); }

inline V8 load8(const std::uint16_t* p) { return wasm_v128_load(p); }
inline void store8(std::uint16_t* p, V8 v) { wasm_v128_store(p, v); }
// Four pixels into the low half, the high half zero.
inline V8 load4(const std::uint16_t* p) { return wasm_v128_load64_zero(p); }
inline void store4(std::uint16_t* p, V8 v) { wasm_v128_store64_lane(p, v, 0); }
// The low halves of a and b, as one vector (a's in lanes 0..3).
inline V8 lowHalves(V8 a, V8 b) { return wasm_i64x2_shuffle(a, b, 0, 2); }
// Lanes 4..7 moved down to lanes 0..3.
inline V8 highHalfDown(V8 v) { return wasm_i64x2_shuffle(v, v, 1, 1); }
// Lanes 0..2 from three pixels, the rest zero; lane i back out.
inline V8 fromThree(std::uint16_t a, std::uint16_t b, std::uint16_t c)
{
    return wasm_u16x8_make(a, b, c, 0, 0, 0, 0, 0);
}
template <int I> inline std::uint16_t lane(V8 v) { return wasm_u16x8_extract_lane(v, I); }

} // namespace
} // namespace tinselby
