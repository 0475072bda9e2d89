// A greeting of the sender's own: UTF-8 text turned into the bytes the
// greeting font draws, checked against the room the scroller has for it.
//
// This is a pure function of the text, shared by every way a greeting comes
// in (the desktop program's and the recorder's --greeting file, the web page's
// address), so that each shows a given text alike and refuses it alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tinselby/card/card_text.h>
#include <tinselby/card/scroller.h>

namespace tinselby {

inline constexpr std::size_t LEAD_IN_LENGTH = sizeof LEAD_IN - 1;  // 15 spaces before any greeting

// The most bytes a greeting may map to: the scroller's buffer less the
// lead-in and the terminator, 5000 - 15 - 1 = 4984.
inline constexpr std::size_t GREETING_MAX_BYTES = SCROLL_TEXT_CAPACITY - LEAD_IN_LENGTH - 1;

// The font's apostrophe glyph (Windows-1252's right single quotation mark).
inline constexpr char FONT_APOSTROPHE = '\x92';
// What a character the font cannot draw becomes: ASCII's substitute
// character, which the fonts lack, so it draws the default glyph.
inline constexpr char UNKNOWN_CHARACTER = '\x1A';

enum class GreetingStatus {
    Ok,       // fits and has something to show
    Empty,    // nothing but white space (or nothing at all)
    TooLong,  // maps to more than GREETING_MAX_BYTES bytes
};

struct GreetingMapping {
    GreetingStatus status = GreetingStatus::Empty;
    // The scroller's bytes, one per character, without lead-in or terminator.
    // Always the whole mapped text, also when the status refuses it; it never
    // holds a NUL byte.
    std::string bytes;
    // Characters drawn as the default glyph, each once, in order of first
    // appearance (valid code points only).
    std::vector<char32_t> unknownCharacters;
    // Byte sequences that are not UTF-8; each draws one default glyph.
    std::size_t invalidSequences = 0;
};

// Maps a greeting to the bytes of the greeting font (card/greeting_font.h),
// character by character:
// - letters A-Z in either case, digits and the ASCII punctuation the font
//   has (! " # $ % & ( ) * + , - . / : ; = ? @ ~) keep their byte (the font
//   draws a letter's both cases as its capital);
// - the ASCII apostrophe and the typographic ones (U+2018, U+2019, U+02BC)
//   become FONT_APOSTROPHE;
// - every other character the greeting font draws (the letters of the
//   European languages in either case, Greek and Cyrillic, the quotation
//   marks, dashes and signs, the pictures; a letter it lacks as the nearest
//   letter its canonical decomposition gives) becomes that glyph's byte,
//   see greetingFontByte;
// - a space stays a space; a tab, the other space characters (no-break,
//   thin, ...) and a line break (LF, CR or CR LF) inside the text become one
//   space, and line breaks at its end are dropped, as is a byte order mark
//   at its start;
// - anything else, and each maximal ill-formed UTF-8 sequence (as Unicode
//   counts them for U+FFFD), becomes UNKNOWN_CHARACTER and is reported.
// The length limit counts the mapped bytes, the bytes that go into the
// scroller's buffer: one per character, whatever its UTF-8 length. Linear in
// the length of the text.
GreetingMapping mapGreetingText(std::string_view utf8);

// The UTF-8 bytes of the code point `code` (at most U+10FFFF; a surrogate
// gets its three-byte form, which mapGreetingText takes as ill-formed).
std::string encodeUtf8(char32_t code);

// The characters of `mapping` drawn as the default glyph, for a warning:
// "é (U+00E9), U+0007 and 2 byte sequences that are not UTF-8". Characters that could
// upset a terminal (controls, invisible and direction marks) appear only as
// their code. At most `maxListed` characters are named, then "N other characters".
// Empty when nothing is unknown.
std::string describeUnknownCharacters(const GreetingMapping& mapping, std::size_t maxListed = 32);

// Why `mapping` cannot be used, one line without a full stop: "the greeting
// is 5,001 characters long; the card holds at most 4,984". Empty when Ok.
std::string greetingRefusal(const GreetingMapping& mapping);

// `text` (a file name, or a message that holds one) made safe to show on a
// terminal, the way describeUnknownCharacters shows a greeting's
// characters: every well-formed character that shows as itself stays; those
// shown only as codes (controls, invisible and direction marks) become
// "<U+001B>", and each byte of an ill-formed UTF-8 sequence becomes "<0xFF>".
// Text with none of these comes back unchanged.
std::string printableText(std::string_view text);

} // namespace tinselby
