// The card's built-in texts: the font's characters and the greeting.
#pragma once

namespace tinselby {

// The 48 characters of the card's font strip, in strip order: A-Z, 0-9, then
// ! " & ( ) - 0x92 : , . / ?
extern const char CARD_CHARACTERS[49];

// The greeting text starts with LEAD_IN (15 spaces) followed by the pieces.
inline constexpr int GREETING_PIECE_COUNT = 16;
extern const char LEAD_IN[16];
extern const char* const GREETING_PIECES[GREETING_PIECE_COUNT];

} // namespace tinselby
