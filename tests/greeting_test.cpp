#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <tinselby/card/card.h>
#include <tinselby/card/card_text.h>
#include <tinselby/card/greeting.h>
#include <tinselby/card/greeting_font.h>
#include <tinselby/text/font.h>
#include "sim_run.h"

namespace tinselby {

namespace {

using namespace std::string_literals;

const char* statusName(GreetingStatus s)
{
    switch (s) {
    case GreetingStatus::Ok:
        return "Ok";
    case GreetingStatus::Empty:
        return "Empty";
    case GreetingStatus::TooLong:
        return "TooLong";
    }
    return "?";
}

std::string printable(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The greeting font's glyph tables as setup builds them, without the strip:
// the glyph numbers come from the character string alone.
const BitmapFont& greetingCharacterFont()
{
    static BitmapFont font;
    if (font.characters[0] == '\0') {
        std::strncpy(font.characters, GREETING_FONT_CHARACTERS, sizeof font.characters - 1);
        buildGlyphTables(font);
    }
    return font;
}

struct MappingCase {
    const char* name;
    std::string input;
    std::string bytes;
    GreetingStatus status;
    std::vector<char32_t> unknown;
    std::size_t invalid;
};

void expectMapping(const MappingCase& c)
{
    const GreetingMapping m = mapGreetingText(c.input);
    EXPECT_EQ(printable(m.bytes), printable(c.bytes)) << c.name;
    EXPECT_STREQ(statusName(m.status), statusName(c.status)) << c.name;
    EXPECT_EQ(m.unknownCharacters, c.unknown) << c.name;
    EXPECT_EQ(m.invalidSequences, c.invalid) << c.name;
}

constexpr auto Ok = GreetingStatus::Ok;
constexpr auto Empty = GreetingStatus::Empty;
constexpr auto TooLong = GreetingStatus::TooLong;
const std::string X = "\x1A";     // UNKNOWN_CHARACTER
const std::string APOS = "\x92";  // FONT_APOSTROPHE

TEST(GreetingMapping, WhatTheFontDrawsKeepsItsByte)
{
    const MappingCase cases[] = {
        {"lower case", "merry christmas", "merry christmas", Ok, {}, 0},
        {"capitals and digits", "Merry XMAS 2026", "Merry XMAS 2026", Ok, {}, 0},
        {"every letter", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", Ok, {}, 0},
        {"the font's punctuation", "!\"&()-:,./?", "!\"&()-:,./?", Ok, {}, 0},
        {"spaces at both ends stay", "  hi  ", "  hi  ", Ok, {}, 0},
        {"a run of spaces stays", "a       b", "a       b", Ok, {}, 0},
    };
    for (const MappingCase& c : cases)
        expectMapping(c);
}

TEST(GreetingMapping, ApostrophesBecomeTheFontsApostrophe)
{
    const MappingCase cases[] = {
        {"ASCII", "don't", "don" + APOS + "t", Ok, {}, 0},
        {"right single quotation mark", "don\xE2\x80\x99t", "don" + APOS + "t", Ok, {}, 0},
        {"left single quotation mark", "\xE2\x80\x98hi\xE2\x80\x99", APOS + "hi" + APOS, Ok, {}, 0},
        {"modifier letter apostrophe", "o\xCA\xBC", "o" + APOS, Ok, {}, 0},
        {"the Windows-1252 byte itself is not UTF-8", "don\x92t", "don" + X + "t", Ok, {}, 1},
    };
    for (const MappingCase& c : cases)
        expectMapping(c);
}

TEST(GreetingMapping, OtherCharactersDrawTheDefaultGlyphAndAreReportedOnce)
{
    const MappingCase cases[] = {
        {"ASCII the font lacks", "a^b\\c_d{e", "a" + X + "b" + X + "c" + X + "d" + X + "e", Ok, {'^', '\\', '_', '{'}, 0},
        {"reported once, in order of appearance", "x^y_z^w_", "x" + X + "y" + X + "z" + X + "w" + X, Ok, {'^', '_'}, 0},
        {"two-byte letter", "\xCA\x83i", X + "i", Ok, {0x283}, 0},
        {"three-byte umbrella", "\xE2\x98\x82 hi", X + " hi", Ok, {0x2602}, 0},
        {"four-byte tree", "\xF0\x9F\x8E\x84!", X + "!", Ok, {0x1F384}, 0},
        {"corner brackets", "\xE3\x80\x8Chi\xE3\x80\x8D", X + "hi" + X, Ok, {0x300C, 0x300D}, 0},
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", X + X + X + X, Ok, {0x5E9, 0x5DC, 0x5D5, 0x5DD}, 0},
        {"Chinese", "\xE4\xBD\xA0\xE5\xA5\xBD", X + X, Ok, {0x4F60, 0x597D}, 0},
        {"NUL never ends the text", "a\0b"s, "a" + X + "b", Ok, {0}, 0},
        {"control character", "a\x07", "a" + X, Ok, {7}, 0},
        {"the last code point", "\xF4\x8F\xBF\xBF", X, Ok, {0x10FFFF}, 0},
        {"a byte order mark inside the text", "h\xEF\xBB\xBFi", "h" + X + "i", Ok, {0xFEFF}, 0},
        {"only unknown characters still show", "\xE2\x98\x82", X, Ok, {0x2602}, 0},
    };
    for (const MappingCase& c : cases)
        expectMapping(c);
}

TEST(GreetingMapping, WhiteSpaceLineBreaksAndByteOrderMark)
{
    const MappingCase cases[] = {
        {"tab", "a\tb", "a b", Ok, {}, 0},
        {"LF inside", "a\nb", "a b", Ok, {}, 0},
        {"CR LF inside", "a\r\nb", "a b", Ok, {}, 0},
        {"CR inside", "a\rb", "a b", Ok, {}, 0},
        {"LF CR is two breaks", "a\n\rb", "a  b", Ok, {}, 0},
        {"blank line", "a\n\nb", "a  b", Ok, {}, 0},
        {"trailing LF dropped", "hello\n", "hello", Ok, {}, 0},
        {"trailing CR LFs dropped", "hello\r\n\r\n", "hello", Ok, {}, 0},
        {"spaces before a trailing break stay", "hello \n", "hello ", Ok, {}, 0},
        {"leading line break is a space", "\nhello", " hello", Ok, {}, 0},
        {"byte order mark at the start dropped", "\xEF\xBB\xBFhi", "hi", Ok, {}, 0},
    };
    for (const MappingCase& c : cases)
        expectMapping(c);
}

TEST(GreetingMapping, NothingToShowIsEmpty)
{
    const MappingCase cases[] = {
        {"no bytes", "", "", Empty, {}, 0},
        {"spaces", "   ", "   ", Empty, {}, 0},
        {"white space and line breaks", " \t\n\r\n", "  ", Empty, {}, 0},
        {"line breaks only", "\n\n", "", Empty, {}, 0},
        {"byte order mark only", "\xEF\xBB\xBF", "", Empty, {}, 0},
        {"byte order mark and a line break", "\xEF\xBB\xBF\r\n", "", Empty, {}, 0},
    };
    for (const MappingCase& c : cases)
        expectMapping(c);
}

TEST(GreetingMapping, IllFormedUtf8IsOneDefaultGlyphPerMaximalSubpart)
{
    const MappingCase cases[] = {
        {"lone continuation byte", "a\x80z", "a" + X + "z", Ok, {}, 1},
        {"two lone continuation bytes", "\x80\xBF", X + X, Ok, {}, 2},
        {"C0 overlong slash", "\xC0\xAF", X + X, Ok, {}, 2},
        {"C1 lead", "\xC1\xBF", X + X, Ok, {}, 2},
        {"E0 overlong", "\xE0\x80\x80", X + X + X, Ok, {}, 3},
        {"surrogate", "\xED\xA0\x80", X + X + X, Ok, {}, 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", X + X + X + X, Ok, {}, 4},
        {"F5 lead", "\xF5\x80", X + X, Ok, {}, 2},
        {"FF", "\xFF", X, Ok, {}, 1},
        {"truncated at the end", "ab\xE2\x82", "ab" + X, Ok, {}, 1},
        {"truncated before ASCII", "\xE2\x82z", X + "z", Ok, {}, 1},
        {"truncated four-byte", "\xF0\x9F\x8E" "a", X + "a", Ok, {}, 1},
        {"truncated before a line break", "\xC3\nb", X + " b", Ok, {}, 1},
        // Unicode's own example of substitution by maximal subparts.
        {"Unicode's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + X + X + X + "b" + X + "c" + X + X + "d", Ok, {}, 6},
    };
    for (const MappingCase& c : cases)
        expectMapping(c);
}

TEST(GreetingMapping, TheLimitCountsTheBytesThatGoIntoTheBuffer)
{
    ASSERT_EQ(GREETING_MAX_BYTES, 4984u);
    const std::string e = "\xC3\xA9";  // two input bytes, one buffer byte
    auto repeat = [](const std::string& s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += s;
        return out;
    };
    const struct {
        const char* name;
        std::string input;
        std::size_t bytes;
        GreetingStatus status;
    } cases[] = {
        {"exactly at the limit", std::string(4984, 'a'), 4984, Ok},
        {"one past", std::string(4985, 'a'), 4985, TooLong},
        {"two-byte characters at the limit", repeat(e, 4984), 4984, Ok},
        {"two-byte characters one past", repeat(e, 4985), 4985, TooLong},
        {"four-byte characters at the limit", repeat("\xF0\x9F\x8E\x84", 4984), 4984, Ok},
        {"trailing line breaks do not count", std::string(4984, 'a') + "\r\n\n", 4984, Ok},
        {"a byte order mark does not count", "\xEF\xBB\xBF" + std::string(4984, 'a'), 4984, Ok},
        {"a line break inside counts", std::string(4983, 'a') + "\nb", 4985, TooLong},
        {"CR LF inside counts once", std::string(4982, 'a') + "\r\nb", 4984, Ok},
        {"spaces count", std::string(4984, ' ') + "a", 4985, TooLong},
        {"each ill-formed byte counts", std::string(4985, '\x80'), 4985, TooLong},
    };
    for (const auto& c : cases) {
        const GreetingMapping m = mapGreetingText(c.input);
        EXPECT_EQ(m.bytes.size(), c.bytes) << c.name << ": never cut";
        EXPECT_STREQ(statusName(m.status), statusName(c.status)) << c.name;
    }
}

TEST(GreetingMapping, EveryCodePointDrawsAsReported)
{
    // Through the greeting font's own tables: a reported character draws the
    // default glyph, every other one a glyph the font has for it, and no
    // mapped byte is a NUL or ends the text early.
    const BitmapFont& font = greetingCharacterFont();
    const int apostropheGlyph = static_cast<int>(std::strchr(CARD_CHARACTERS, '\x92') - CARD_CHARACTERS);
    for (char32_t c = 0; c <= 0x10FFFF; c = c < 0x3000 ? c + 1 : c + 0x3F1) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string input = "a" + encodeUtf8(c) + "a";
        const GreetingMapping m = mapGreetingText(input);
        ASSERT_EQ(m.invalidSequences, 0u) << std::hex << static_cast<unsigned>(c);
        if (c == '\n' || c == '\r' || c == '\t') {
            EXPECT_EQ(m.bytes, "a a");
            continue;
        }
        ASSERT_EQ(m.bytes.size(), 3u) << std::hex << static_cast<unsigned>(c);
        const unsigned char b = static_cast<unsigned char>(m.bytes[1]);
        ASSERT_NE(b, 0);
        const bool reported = !m.unknownCharacters.empty();
        if (reported) {
            EXPECT_EQ(m.unknownCharacters, std::vector<char32_t>{c});
            EXPECT_EQ(font.glyphIndex[b], DEFAULT_GLYPH) << std::hex << static_cast<unsigned>(c);
        } else if (b == ' ') {
            EXPECT_TRUE(c == ' ' || c >= 0x80) << std::hex << static_cast<unsigned>(c);
        } else if (c == '\'' || c == 0x2018 || c == 0x2019 || c == 0x02BC) {
            EXPECT_EQ(font.glyphIndex[b], apostropheGlyph);
        } else if (c < 0x80) {
            // ASCII keeps its byte, found in the character string in either case.
            EXPECT_EQ(b, c);
            const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            EXPECT_NE(std::strchr(GREETING_FONT_CHARACTERS, upper), nullptr) << static_cast<char>(c);
        } else {
            // A byte of the character string, so a glyph of its own.
            EXPECT_NE(std::strchr(GREETING_FONT_CHARACTERS, static_cast<char>(b)), nullptr)
                << std::hex << static_cast<unsigned>(c);
            EXPECT_FALSE(b >= 'a' && b <= 'z') << std::hex << static_cast<unsigned>(c);
        }
    }
    // The hyphen is the default glyph's own character, yet drawn, not reported.
    EXPECT_EQ(font.glyphIndex[static_cast<unsigned char>('-')], DEFAULT_GLYPH);
    EXPECT_TRUE(mapGreetingText("-").unknownCharacters.empty());
}

TEST(GreetingMapping, EncodesCodePointsAtEveryLengthBoundary)
{
    const struct {
        char32_t code;
        std::string bytes;
    } cases[] = {
        {0x00, "\0"s},          {0x41, "A"},
        {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},     {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0x2603, "\xE2\x98\x83"},
        {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
        {0x1F384, "\xF0\x9F\x8E\x84"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable(encodeUtf8(c.code)), printable(c.bytes)) << std::hex << static_cast<unsigned>(c.code);
}

TEST(GreetingMapping, DescribesTheUnknownCharactersForAWarning)
{
    const struct {
        const char* name;
        std::string input;
        std::size_t maxListed;
        std::string text;
    } cases[] = {
        {"nothing unknown", "merry christmas", 32, ""},
        {"one character", "\xCA\x83i", 32, "\xCA\x83 (U+0283)"},
        {"letters the font has are not named", "Caf\xC3\xA9 \xCE\xB1\xCE\xAF \xD1\x91\xE2\x98\x83", 32, ""},
        {"controls by code only", "a\x07\x1B", 32, "U+0007 and U+001B"},
        {"three in order", "_\xE2\x98\x82^", 32, "_ (U+005F), \xE2\x98\x82 (U+2602) and ^ (U+005E)"},
        {"direction override by code only", "a\xE2\x80\xAE" "b", 32, "U+202E"},
        {"one ill-formed sequence", "a\x80", 32, "1 byte sequence that is not UTF-8"},
        {"characters and ill-formed bytes", "\xCA\x83\x80\xFF", 32,
         "\xCA\x83 (U+0283) and 2 byte sequences that are not UTF-8"},
        {"beyond the list", "_^`|", 2, "_ (U+005F), ^ (U+005E) and 2 other characters"},
        {"one beyond", "_^`", 2, "_ (U+005F), ^ (U+005E) and 1 other character"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeUnknownCharacters(mapGreetingText(c.input), c.maxListed), c.text) << c.name;
}

TEST(GreetingMapping, RefusalsSayWhy)
{
    EXPECT_EQ(greetingRefusal(mapGreetingText("hi")), "");
    const std::string empty = greetingRefusal(mapGreetingText(" \n"));
    EXPECT_NE(empty.find("empty"), std::string::npos) << empty;
    const std::string tooLong = greetingRefusal(mapGreetingText(std::string(5001, 'a')));
    EXPECT_NE(tooLong.find("5,001 characters"), std::string::npos) << tooLong;
    EXPECT_NE(tooLong.find("at most 4,984"), std::string::npos) << tooLong;
}

// ---- the greeting in the card -------------------------------------------------------

TEST(CardGreeting, SetupPutsTheGreetingAfterTheLeadIn)
{
    std::string builtIn = LEAD_IN;
    for (const char* piece : GREETING_PIECES)
        builtIn += piece;
    const std::string atLimit = mapGreetingText(std::string(GREETING_MAX_BYTES - 1, 'z') + "!").bytes;
    const struct {
        const char* name;
        std::string greeting;
        std::string text;
    } cases[] = {
        {"none: the card's own", "", builtIn},
        {"a short one", "hi", std::string(15, ' ') + "hi"},
        {"mapped bytes", mapGreetingText("don't \xE2\x98\x82").bytes, std::string(15, ' ') + "don\x92t \x1A"},
        // 15 + 4984 + the terminator fill the 5000-byte buffer exactly.
        {"at the limit", atLimit, std::string(15, ' ') + atLimit},
    };
    for (const auto& c : cases) {
        test::startCardDirectly(176, 220, c.greeting);
        EXPECT_EQ(printable(scrollText), printable(c.text)) << c.name;
    }
    EXPECT_EQ(std::strlen(scrollText), SCROLL_TEXT_CAPACITY - 1);
    EXPECT_EQ(scrollText[SCROLL_TEXT_CAPACITY - 2], '!');
    resetProgramState();
}

TEST(CardGreeting, AssemblyNeverOverrunsTheBuffer)
{
    // The programs refuse longer greetings; the assembly itself still keeps
    // to the buffer and its terminator.
    char buffer[24];
    std::memset(buffer, '#', sizeof buffer);
    assembleCardText(buffer, 20, "abcdefghij");
    EXPECT_EQ(std::string(buffer), std::string(15, ' ') + "abcd");
    EXPECT_EQ(buffer[20], '#');
}

TEST(CardGreeting, StartUpMakesTheSameCallsWithOrWithoutAGreeting)
{
    auto traceOf = [](const std::string& greeting) {
        sim::Config config = test::configFor(4000);
        resetProgramState();
        sim::reset(config);
        programModule = &programResourceTable;
        cardGreeting = greeting;
        programMain(1);
        return sim::device().trace;
    };
    const std::vector<std::string> own = traceOf("");
    const std::vector<std::string> personal = traceOf(mapGreetingText("merry christmas, from us all").bytes);
    ASSERT_GT(own.size(), 100u);
    EXPECT_EQ(own, personal);
    resetProgramState();
}

} // namespace

} // namespace tinselby
