/*
 * Pins down the fixed-point sine helpers, the approximate vector length, decimal formatting, hex
 * digit decoding and the narrow/wide string copies. Angles are tenths of a degree, 3600 to a turn,
 * and a sine of 1 is 65536. The sine tests build on one another: the quarter-turn table is
 * compared with the C library, sinDeci with referenceSin, and negCosDeci with both. The remaining
 * tests use literal results, several of them recording behaviour a caller may not expect, such as
 * a missing terminator or a dropped digit. No state passes between tests.
 */
#include <tinselby/fixmath/fixmath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

namespace tinselby {

namespace {

// Plain reference: the folded angle's sine straight from the C library, rounded.
std::int32_t referenceSin(std::int64_t angle)
{
    // The remainder keeps the dividend's sign in C++, so -900 stays -900 here and becomes 2700
    // below, with sine -65536. The 64-bit parameter lets callers pass INT32_MIN - 900 without
    // overflow.
    std::int64_t a = angle % 3600;
    if (a < 0)
        a += 3600;
    // 1800 units make pi radians: 300 is 30 degrees, so 0.5 * 65536 = 32768. lround rounds halves
    // away from zero, which treats both signs alike.
    const long double v = std::sin(static_cast<long double>(a) * std::numbers::pi_v<long double> / 1800.0L);
    return static_cast<std::int32_t>(std::lround(static_cast<double>(v * 65536.0L)));
}

TEST(SinTable, TellingEntries)
{
    EXPECT_EQ(sinTable[0], 0);
    EXPECT_EQ(sinTable[1], 114);
    EXPECT_EQ(sinTable[300], 32768);
    EXPECT_EQ(sinTable[450], 46341);
    EXPECT_EQ(sinTable[600], 56756);
    // 65536 is reached before the quarter turn ends: entry 897 is about 65535.10 and rounds down,
    // 898 is about 65535.60 and rounds up. The entries therefore need more than 16 bits.
    EXPECT_EQ(sinTable[897], 65535);
    EXPECT_EQ(sinTable[898], 65536);
    EXPECT_EQ(sinTable[899], 65536);
    EXPECT_EQ(sinTable[900], 65536);
}

TEST(SinTable, EveryEntryIsTheNearestInteger)
{
    for (int i = 0; i <= 900; ++i) {
        const long double exact =
            std::sin(static_cast<long double>(i) * std::numbers::pi_v<long double> / 1800.0L) * 65536.0L;
        EXPECT_EQ(sinTable[i], static_cast<std::int32_t>(std::floor(exact + 0.5L))) << "entry " << i;
        // Checks the distance itself, without relying on the rounding formula used in the line
        // before.
        EXPECT_LE(std::fabs(static_cast<long double>(sinTable[i]) - exact), 0.5L) << "entry " << i;
    }
}

TEST(SinDeci, ListedAngles)
{
    struct Case { std::int32_t angle, sine; };
    const Case cases[] = {{0, 0},        {300, 32768}, {450, 46341}, {899, 65536},  {900, 65536}, {1800, 0},
                          {2700, -65536}, {-900, -65536}, {-3600, 0}, {3600, 0},     {7200, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(sinDeci(c.angle), c.sine) << "angle " << c.angle;
}

TEST(SinDeci, EveryAngleOfTheStatedRangeMatchesTheReference)
{
    // ASSERT ends the test at the first mismatch, so one broken quadrant does not print thousands
    // of failures.
    for (std::int32_t angle = -3600; angle <= 7200; ++angle)
        ASSERT_EQ(sinDeci(angle), referenceSin(angle)) << "angle " << angle;
}

TEST(SinDeci, AnglesOutsideTheRangeAreReducedModuloATurn)
{
    // INT32_MIN has no positive counterpart in 32 bits, so a reduction that negated the angle
    // first would overflow here.
    const std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::min() + 1,
                                     std::numeric_limits<std::int32_t>::max(),
                                     std::numeric_limits<std::int32_t>::max() - 899};
    for (std::int32_t a : extremes)
        EXPECT_EQ(sinDeci(a), referenceSin(a)) << "angle " << a;
    // 7 shares no factor with 3600, so the 11429 samples meet every angle of the turn, from both
    // negative and positive inputs.
    for (std::int32_t angle = -40000; angle <= 40000; angle += 7)
        ASSERT_EQ(sinDeci(angle), referenceSin(angle)) << "angle " << angle;
}

TEST(NegCosDeci, IsTheSineNineHundredEarlier)
{
    EXPECT_EQ(negCosDeci(0), -65536);
    EXPECT_EQ(negCosDeci(900), 0);
    EXPECT_EQ(negCosDeci(1800), 65536);
    EXPECT_EQ(negCosDeci(2700), 0);
    // These limits less 900 give -3600 to 7200, the span tested for sinDeci.
    for (std::int32_t angle = -2700; angle <= 8100; ++angle)
        ASSERT_EQ(negCosDeci(angle), sinDeci(angle - 900)) << "angle " << angle;
    const std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), -2701, 8101, 123456};
    // The expected angle is formed in 64 bits. A 32-bit subtraction wrapping at INT32_MIN would
    // land on another angle, as 2^32 is not a multiple of 3600.
    for (std::int32_t a : extremes)
        EXPECT_EQ(negCosDeci(a), referenceSin(static_cast<std::int64_t>(a) - 900)) << "angle " << a;
}

TEST(HypotApprox, WeightsTheLargerAndSmallerMagnitude)
{
    struct Case { std::int32_t dx, dy, result; };
    // The result is 246 * larger + 102 * smaller, roughly 256 times the length: (3, 4) gives 984 +
    // 306 = 1290, and 1290 / 256 is about 5.04. The last case totals 2088000000, still within
    // int32_t.
    const Case cases[] = {{3, 4, 1290},   {-10, 0, 2460},  {5, 5, 1740},           {0, 0, 0},
                          {4, -3, 1290},  {0, -10, 2460},  {-7, -2, 246 * 7 + 102 * 2},
                          {6000000, 6000000, 246 * 6000000 + 102 * 6000000}};
    for (const Case& c : cases)
        EXPECT_EQ(hypotApprox(c.dx, c.dy), c.result) << c.dx << "," << c.dy;
    // No trap for the most negative value (the magnitude is taken unsigned).
    (void)hypotApprox(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min());
}

std::string formatted(std::int32_t v)
{
    char out[16];
    // With no zero byte in the buffer beforehand, the terminator has to come from formatDecimal.
    std::memset(out, 'x', sizeof out);
    formatDecimal(v, out);
    return std::string(out);
}

TEST(FormatDecimal, PositiveValuesWithoutLeadingZeros)
{
    EXPECT_EQ(formatted(0), "0");
    EXPECT_EQ(formatted(-42), "0");
    EXPECT_EQ(formatted(std::numeric_limits<std::int32_t>::min()), "0");
    EXPECT_EQ(formatted(7), "7");
    EXPECT_EQ(formatted(10), "10");
    EXPECT_EQ(formatted(1000), "1000");
    EXPECT_EQ(formatted(100000001), "100000001");
    EXPECT_EQ(formatted(999999999), "999999999");
    // Ten-digit values lose their leading digit; the buffer stays within 10 bytes.
    EXPECT_EQ(formatted(1234567890), "234567890");
    // Once the leading 2 is lost, the nine zeros left are all dropped as leading zeros, giving an
    // empty string and not the "0" that a zero input gives.
    EXPECT_EQ(formatted(2000000000), "");
    EXPECT_EQ(formatted(2000000005), "5");
}

TEST(HexDigitValue, UpperCaseDigitsOnly)
{
    for (int ch = 0; ch < 256; ++ch) {
        int expected = -1;
        if (ch >= '0' && ch <= '9')
            expected = ch - '0';
        else if (ch >= 'A' && ch <= 'F')
            expected = ch - 'A' + 10;
        EXPECT_EQ(hexDigitValue(ch), expected) << ch;
        // Only the low 8 bits count.
        EXPECT_EQ(hexDigitValue(ch + 0x1200), expected) << ch;
        // Negative input counts by its low byte too: 'A' is 65, and 65 - 256 = -191 still ends in
        // 0x41.
        EXPECT_EQ(hexDigitValue(ch - 256), expected) << ch;
    }
    EXPECT_EQ(hexDigitValue('7'), 7);
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('f'), -1);
    EXPECT_EQ(hexDigitValue('G'), -1);
    EXPECT_EQ(hexDigitValue('/'), -1);
}

TEST(WideStrings, NarrowAndWidenCopies)
{
    // 0x1111 marks untouched elements, so wide[3] shows that widenString stops after its
    // terminator.
    char16_t wide[4] = {0x1111, 0x1111, 0x1111, 0x1111};
    EXPECT_EQ(widenString(wide, "AB"), wide);
    EXPECT_EQ(wide[0], 0x0041);
    EXPECT_EQ(wide[1], 0x0042);
    EXPECT_EQ(wide[2], 0x0000);
    EXPECT_EQ(wide[3], 0x1111);

    // Bytes from 0x80 up are sign-extended, not zero-extended: 0x80 becomes 0xFF80, while 0x7F
    // stays 0x007F.
    const char high[] = {static_cast<char>(0x7F), static_cast<char>(0x80), static_cast<char>(0xFF), 0};
    widenString(wide, high);
    EXPECT_EQ(wide[0], 0x007F);
    EXPECT_EQ(wide[1], 0xFF80);
    EXPECT_EQ(wide[2], 0xFFFF);
    EXPECT_EQ(wide[3], 0x0000);

    char narrow[4] = {'x', 'x', 'x', 'x'};
    const char16_t empty[] = {0};
    EXPECT_EQ(narrowString(narrow, empty), narrow);
    EXPECT_EQ(narrow[0], 'x');  // nothing stored, not even a terminator

    // Only the low byte of each unit is kept, so 0x0141 becomes 0x41. No terminator follows the
    // text either; narrow[3] keeps its 'x', and a caller who needs a C string must supply the
    // zero.
    const char16_t text[] = {0x0141, 0x0042, 0xFFFF, 0};
    narrowString(narrow, text);
    EXPECT_EQ(static_cast<unsigned char>(narrow[0]), 0x41);
    EXPECT_EQ(static_cast<unsigned char>(narrow[1]), 0x42);
    EXPECT_EQ(static_cast<unsigned char>(narrow[2]), 0xFF);
    EXPECT_EQ(narrow[3], 'x');
}

}  // namespace

} // namespace tinselby
