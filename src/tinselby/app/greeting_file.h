// The --greeting FILE option of the desktop program and the recorder: the
// file read, mapped to the card font's bytes and checked, the same way for
// both, so that both show a given greeting alike.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tinselby {

// Larger files are refused unread: no text this long fits the card.
inline constexpr std::size_t GREETING_FILE_MAX_BYTES = 1 << 20;

// Reads the UTF-8 greeting in the file at `path` for the program named
// `program` ("tinselby", "tinselby-record") and maps it (mapGreetingText).
// Accepted: true, the scroller's bytes in `bytes` (to go into cardGreeting),
// and one warning line on `err` when some characters show as the default
// glyph. Refused (the file cannot be read, is over GREETING_FILE_MAX_BYTES,
// or its text is empty or too long): false and one line on `err` saying
// why; the program then ends with status 2. Nothing is ever cut.
bool readGreetingFile(const char* path, const char* program, std::FILE* err, std::string& bytes);

} // namespace tinselby
