#include <tinselby/card/greeting.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include <tinselby/card/greeting_font.h>

namespace tinselby {

namespace {

constexpr char32_t INVALID = 0xFFFFFFFF;

// Decodes the UTF-8 sequence at the front of `text` (not empty) and sets
// `used` to its length. An ill-formed sequence gives INVALID and the length
// of its maximal subpart: the longest prefix that a well-formed sequence
// could start with, or one byte when none could.
char32_t decodeUtf8(std::string_view text, std::size_t& used)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    used = 1;
    if (lead < 0x80)
        return lead;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        else if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return INVALID;  // a continuation byte, C0, C1 or F5..FF
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= text.size())
            return INVALID;
        const unsigned char b = byte(static_cast<std::size_t>(i));
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            return INVALID;
        value = (value << 6) | (b & 0x3F);
        used = static_cast<std::size_t>(i) + 1;
    }
    return value;
}

bool isLineBreak(char32_t c)
{
    return c == '\n' || c == '\r';
}

// The byte the greeting font draws for `c`, or 0 when it has no glyph for it.
// ASCII keeps its byte (a lower-case letter too: the font's glyph tables
// give it its capital's glyph); the apostrophes become the font's.
char fontByte(char32_t c)
{
    if (c == '\'')
        return FONT_APOSTROPHE;
    if (c >= 0x80)
        return static_cast<char>(greetingFontByte(c));
    if (c <= 0x20 || c == 0x7F)
        return 0;
    const char ascii = static_cast<char>(c);
    if ((ascii >= 'a' && ascii <= 'z') || std::strchr(GREETING_FONT_CHARACTERS, ascii) != nullptr)
        return ascii;
    return 0;
}

// Code points shown only as U+XXXX in a message: controls, and characters
// that are invisible or change how a terminal lays out the text around them.
bool showCodeOnly(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

std::string codeOf(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// 4984 -> "4,984".
std::string withThousands(std::size_t n)
{
    std::string digits = std::to_string(n);
    for (std::size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, 1, ',');
    return digits;
}

} // namespace

std::string encodeUtf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

GreetingMapping mapGreetingText(std::string_view utf8)
{
    GreetingMapping mapping;
    if (utf8.size() >= 3 && std::memcmp(utf8.data(), "\xEF\xBB\xBF", 3) == 0)
        utf8.remove_prefix(3);

    mapping.bytes.reserve(std::min(utf8.size(), GREETING_MAX_BYTES + 1));
    std::size_t lineBreaks = 0;  // line breaks seen since the last other character
    std::unordered_set<char32_t> reported;
    bool visible = false;
    while (!utf8.empty()) {
        std::size_t used = 0;
        const char32_t c = decodeUtf8(utf8, used);
        utf8.remove_prefix(used);
        if (isLineBreak(c)) {
            // CR LF is one line break.
            if (c == '\r' && !utf8.empty() && utf8.front() == '\n')
                utf8.remove_prefix(1);
            ++lineBreaks;
            continue;
        }
        // Line breaks inside the text are word breaks.
        mapping.bytes.append(lineBreaks, ' ');
        lineBreaks = 0;
        if (c == INVALID) {
            visible = true;
            ++mapping.invalidSequences;
            mapping.bytes += UNKNOWN_CHARACTER;
            continue;
        }
        // A tab, and the other spaces (no-break, thin, ...), are spaces.
        const char b = (c == ' ' || c == '\t') ? ' ' : fontByte(c);
        if (b == ' ') {
            mapping.bytes += ' ';
            continue;
        }
        visible = true;
        if (b != 0) {
            mapping.bytes += b;
            continue;
        }
        mapping.bytes += UNKNOWN_CHARACTER;
        if (reported.insert(c).second)
            mapping.unknownCharacters.push_back(c);
    }

    if (!visible)
        mapping.status = GreetingStatus::Empty;
    else if (mapping.bytes.size() > GREETING_MAX_BYTES)
        mapping.status = GreetingStatus::TooLong;
    else
        mapping.status = GreetingStatus::Ok;
    return mapping;
}

std::string describeUnknownCharacters(const GreetingMapping& mapping, std::size_t maxListed)
{
    std::vector<std::string> items;
    const std::size_t listed = std::min(mapping.unknownCharacters.size(), maxListed);
    for (std::size_t i = 0; i < listed; ++i) {
        const char32_t c = mapping.unknownCharacters[i];
        std::string item;
        if (!showCodeOnly(c)) {
            item = encodeUtf8(c) + " (" + codeOf(c) + ")";
        } else {
            item = codeOf(c);
        }
        items.push_back(item);
    }
    if (mapping.unknownCharacters.size() > listed) {
        const std::size_t others = mapping.unknownCharacters.size() - listed;
        items.push_back(withThousands(others) + (others == 1 ? " other character" : " other characters"));
    }
    if (mapping.invalidSequences > 0)
        items.push_back(withThousands(mapping.invalidSequences) +
                        (mapping.invalidSequences == 1 ? " byte sequence that is not UTF-8"
                                                       : " byte sequences that are not UTF-8"));
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

std::string greetingRefusal(const GreetingMapping& mapping)
{
    switch (mapping.status) {
    case GreetingStatus::Ok:
        return {};
    case GreetingStatus::Empty:
        return "the greeting is empty; write at least one letter, digit or punctuation mark";
    case GreetingStatus::TooLong:
        return "the greeting is " + withThousands(mapping.bytes.size()) +
               " characters long; the card holds at most " + withThousands(GREETING_MAX_BYTES) +
               " (nothing was cut: shorten the text)";
    }
    return {};
}

std::string printableText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        std::size_t used = 0;
        const char32_t c = decodeUtf8(text, used);
        if (c == INVALID) {
            for (std::size_t i = 0; i < used; ++i) {
                char code[8];
                std::snprintf(code, sizeof code, "<0x%02X>", static_cast<unsigned>(static_cast<unsigned char>(text[i])));
                shown += code;
            }
        } else if (showCodeOnly(c)) {
            shown += "<" + codeOf(c) + ">";
        } else {
            shown.append(text.substr(0, used));
        }
        text.remove_prefix(used);
    }
    return shown;
}

} // namespace tinselby
