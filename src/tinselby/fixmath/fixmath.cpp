// Fixed-point trigonometry and small numeric and string helpers.
#include <tinselby/fixmath/fixmath.h>

#include <array>
#include <cstddef>
#include <numbers>

namespace tinselby {

namespace {

// Compile-time sine for 0 <= x <= pi/2 by its Taylor series in long double;
// 30 terms leave an error far below what could move a 16.16 rounding.
constexpr long double taylorSin(long double x)
{
    long double term = x;
    long double sum = x;
    const long double x2 = x * x;
    for (int k = 1; k < 30; ++k) {
        term = -term * x2 / static_cast<long double>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

constexpr std::array<std::int32_t, 901> buildSinTable()
{
    std::array<std::int32_t, 901> table{};
    for (int i = 0; i <= 900; ++i) {
        const long double radians = static_cast<long double>(i) * std::numbers::pi_v<long double> / 1800.0L;
        const long double scaled = taylorSin(radians) * 65536.0L;
        // Values are non-negative here, so adding one half and truncating rounds to nearest.
        table[i] = static_cast<std::int32_t>(scaled + 0.5L);
    }
    return table;
}

constexpr std::array<std::int32_t, 901> SIN_TABLE = buildSinTable();

static_assert(SIN_TABLE[0] == 0);
static_assert(SIN_TABLE[1] == 114);
static_assert(SIN_TABLE[300] == 32768);
static_assert(SIN_TABLE[450] == 46341);
static_assert(SIN_TABLE[600] == 56756);
static_assert(SIN_TABLE[897] == 65535);
static_assert(SIN_TABLE[898] == 65536 && SIN_TABLE[899] == 65536 && SIN_TABLE[900] == 65536);

// |v| as an unsigned number; defined for INT32_MIN too.
constexpr std::uint32_t magnitude(std::int32_t v)
{
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

}  // namespace

// The table is laid down from the compile-time array, entry by entry, so it is
// constant data of the build (constinit: no code runs to fill it).
#define TINSELBY_SIN1(n) SIN_TABLE[n]
#define TINSELBY_SIN10(n)                                                                     \
    TINSELBY_SIN1(n), TINSELBY_SIN1(n + 1), TINSELBY_SIN1(n + 2), TINSELBY_SIN1(n + 3),       \
        TINSELBY_SIN1(n + 4), TINSELBY_SIN1(n + 5), TINSELBY_SIN1(n + 6), TINSELBY_SIN1(n + 7), \
        TINSELBY_SIN1(n + 8), TINSELBY_SIN1(n + 9)
#define TINSELBY_SIN100(n)                                                                          \
    TINSELBY_SIN10(n), TINSELBY_SIN10(n + 10), TINSELBY_SIN10(n + 20), TINSELBY_SIN10(n + 30),      \
        TINSELBY_SIN10(n + 40), TINSELBY_SIN10(n + 50), TINSELBY_SIN10(n + 60), TINSELBY_SIN10(n + 70), \
        TINSELBY_SIN10(n + 80), TINSELBY_SIN10(n + 90)
constinit const std::int32_t sinTable[901] = {
    TINSELBY_SIN100(0),   TINSELBY_SIN100(100), TINSELBY_SIN100(200),
    TINSELBY_SIN100(300), TINSELBY_SIN100(400), TINSELBY_SIN100(500),
    TINSELBY_SIN100(600), TINSELBY_SIN100(700), TINSELBY_SIN100(800),
    SIN_TABLE[900],
};
#undef TINSELBY_SIN100
#undef TINSELBY_SIN10
#undef TINSELBY_SIN1

std::int32_t sinDeci(std::int32_t angle)
{
    // One fold brings -3600 .. 7200 into 0 .. 3600; anything further out is
    // reduced modulo 3600 (same sine) so the table is never read outside.
    std::int32_t a = angle;
    if (a < 0)
        a = a < -3600 ? a % 3600 + 3600 : a + 3600;
    else if (a >= 3600)
        a = a > 7200 ? a % 3600 : a - 3600;
    if (a < 900)
        return sinTable[a];
    if (a < 1800)
        return sinTable[1800 - a];
    if (a < 2700)
        return -sinTable[a - 1800];
    return -sinTable[3600 - a];
}

std::int32_t negCosDeci(std::int32_t angle)
{
    // Reduce first where subtracting 900 could leave the 32-bit range.
    if (angle < -2700 || angle > 8100)
        angle %= 3600;
    return sinDeci(angle - 900);
}

std::int32_t hypotApprox(std::int32_t dx, std::int32_t dy)
{
    const std::uint32_t ax = magnitude(dx);
    const std::uint32_t ay = magnitude(dy);
    const std::uint32_t big = ax > ay ? ax : ay;
    const std::uint32_t small = ax > ay ? ay : ax;
    // 246 = 256 - 8 - 2 and 102 = 64 + 32 + 4 + 2. Unsigned arithmetic wraps
    // (no overflow trap) for magnitudes beyond about 6,000,000.
    const std::uint32_t r = (big << 8) - (big << 3) - (big << 1) + (small << 6) + (small << 5) + (small << 2) +
                            (small << 1);
    return static_cast<std::int32_t>(r);
}

void formatDecimal(std::int32_t value, char* out)
{
    if (value <= 0) {
        out[0] = '0';
        out[1] = 0;
        return;
    }
    // Nine digit places, leading zeros skipped. Digits above the hundred
    // millions are not written (the value's leading digit is dropped).
    bool leading = true;
    int n = 0;
    for (std::int32_t divisor = 100000000; divisor > 0; divisor /= 10) {
        const std::int32_t digit = (value / divisor) % 10;
        if (digit > 0 || !leading) {
            out[n++] = static_cast<char>('0' + digit);
            leading = false;
        }
    }
    out[n] = 0;
}

int hexDigitValue(int ch)
{
    const int c = static_cast<std::int8_t>(static_cast<std::uint8_t>(ch));
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char* narrowString(char* dst, const char16_t* src)
{
    std::size_t length = 0;
    while (src[length] != 0)
        ++length;
    for (std::size_t i = 0; i < length; ++i)
        dst[i] = static_cast<char>(static_cast<std::uint8_t>(src[i] & 0xFF));
    return dst;
}

char16_t* widenString(char16_t* dst, const char* src)
{
    std::size_t i = 0;
    for (; src[i] != 0; ++i) {
        // Sign-extend the byte: 0x80 .. 0xFF become 0xFF80 .. 0xFFFF.
        const std::int16_t wide = static_cast<std::int8_t>(static_cast<std::uint8_t>(src[i]));
        dst[i] = static_cast<char16_t>(static_cast<std::uint16_t>(wide));
    }
    dst[i] = 0;
    return dst;
}

} // namespace tinselby
