// Fixed-point trigonometry and small numeric and string helpers. Angles are
// tenths of a degree (3600 to a turn); fixed-point values are 16.16.
//
//     const std::int32_t y = 110 + ((40 * sinDeci(angle)) >> 16);  // 40 pixels of swing
#pragma once

#include <cstdint>

namespace tinselby {

// Entry i: the integer nearest to sin(i * 0.1 degree) * 65536, i = 0 .. 900.
extern const std::int32_t sinTable[901];

// Sine of `angle` (tenths of a degree), 16.16. Angles outside -3600 .. 7200
// are reduced modulo 3600.
std::int32_t sinDeci(std::int32_t angle);
// sinDeci(angle - 900): minus the cosine.
std::int32_t negCosDeci(std::int32_t angle);
// 246 * max(|dx|, |dy|) + 102 * min(|dx|, |dy|): 256 times a length estimate.
std::int32_t hypotApprox(std::int32_t dx, std::int32_t dy);
// Zero-terminated decimal text of a positive value (at most nine digits); 0
// and negative values give "0". `out` holds at least 10 bytes.
void formatDecimal(std::int32_t value, char* out);
// '0'-'9' give 0-9, 'A'-'F' give 10-15, anything else -1.
int hexDigitValue(int ch);
// The low 8 bits of each 16-bit character; writes no terminator. Returns dst.
char* narrowString(char* dst, const char16_t* src);
// Each byte sign-extended to 16 bits, then a 16-bit zero. Returns dst.
char16_t* widenString(char16_t* dst, const char* src);

} // namespace tinselby
