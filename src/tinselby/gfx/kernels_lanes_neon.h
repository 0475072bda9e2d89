// Lane operations of the vector kernels on 64-bit ARM: 8 pixels in a NEON
// register (V8). The same operations, with the same meaning lane for lane,
// as the SSE2 ones in kernels_lanes_x86.h; kernels_simd.h writes every kernel
// once over them. Lanes are kept unsigned; the signed compare and the
// arithmetic shift reinterpret them as signed for one instruction.
//
// Internal linkage only, like every vector kernel.
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace tinselby {
namespace {

using V8 = uint16x8_t;

inline V8 add(V8 a, V8 b) { return vaddq_u16(a, b); }
inline V8 sub(V8 a, V8 b) { return vsubq_u16(a, b); }
inline V8 mul(V8 a, V8 b) { return vmulq_u16(a, b); }  // low 16 bits of the product
// High 16 bits of the unsigned product: both halves widened to 32 bits, then
// the high half of each product gathered.
inline V8 mulhi(V8 a, V8 b)
{
    const uint32x4_t low = vmull_u16(vget_low_u16(a), vget_low_u16(b));
    const uint32x4_t high = vmull_high_u16(a, b);
    return vuzp2q_u16(vreinterpretq_u16_u32(low), vreinterpretq_u16_u32(high));
}
// High 16 bits of the signed product (the lanes read as signed), the same way.
inline V8 mulhiSigned(V8 a, V8 b)
{
    const int16x8_t sa = vreinterpretq_s16_u16(a), sb = vreinterpretq_s16_u16(b);
    const int32x4_t low = vmull_s16(vget_low_s16(sa), vget_low_s16(sb));
    const int32x4_t high = vmull_high_s16(sa, sb);
    return vuzp2q_u16(vreinterpretq_u16_s32(low), vreinterpretq_u16_s32(high));
}
inline V8 band(V8 a, V8 b) { return vandq_u16(a, b); }
inline V8 bor(V8 a, V8 b) { return vorrq_u16(a, b); }
inline V8 bxor(V8 a, V8 b) { return veorq_u16(a, b); }
inline V8 equal(V8 a, V8 b) { return vceqq_u16(a, b); }
inline V8 greater(V8 a, V8 b) { return vcgtq_s16(vreinterpretq_s16_u16(a), vreinterpretq_s16_u16(b)); }  // signed
// keep ? a : b, lane by lane (keep is all ones or all zeros per lane)
inline V8 select(V8 keep, V8 a, V8 b) { return vbslq_u16(keep, a, b); }
// The shift counts the kernels use are 1 to 11, inside every form's range.
template <int N> inline V8 shr(V8 a) { return vshrq_n_u16(a, N); }  // logical
template <int N> inline V8 sar(V8 a) { return vreinterpretq_u16_s16(vshrq_n_s16(vreinterpretq_s16_u16(a), N)); }
template <int N> inline V8 shl(V8 a) { return vshlq_n_u16(a, N); }
inline V8 splat(V8, int v) { return vdupq_n_u16(static_cast<std::uint16_t>(v)); }
inline bool allZero(V8 a) { return vmaxvq_u16(a) == 0; }

inline V8 load8(const std::uint16_t* p) { return vld1q_u16(p); }
inline void store8(std::uint16_t* p, V8 v) { vst1q_u16(p, v); }
// Four pixels into the low half, the high half zero.
inline V8 load4(const std::uint16_t* p) { return vcombine_u16(vld1_u16(p), vdup_n_u16(0)); }
inline void store4(std::uint16_t* p, V8 v) { vst1_u16(p, vget_low_u16(v)); }
// The low halves of a and b, as one vector (a's in lanes 0..3).
inline V8 lowHalves(V8 a, V8 b) { return vcombine_u16(vget_low_u16(a), vget_low_u16(b)); }
// Lanes 4..7 moved down to lanes 0..3.
inline V8 highHalfDown(V8 v) { return vcombine_u16(vget_high_u16(v), vget_high_u16(v)); }
// Lanes 0..2 from three pixels, the rest zero; lane i back out.
inline V8 fromThree(std::uint16_t a, std::uint16_t b, std::uint16_t c)
{
    return vsetq_lane_u16(c, vsetq_lane_u16(b, vsetq_lane_u16(a, vdupq_n_u16(0), 0), 1), 2);
}
template <int I> inline std::uint16_t lane(V8 v) { return vgetq_lane_u16(v, I); }

} // namespace
} // namespace tinselby
