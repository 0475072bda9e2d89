// The --greeting FILE option of the desktop program and the recorder: the
// file read, mapped to the card font's bytes and checked, the same way for
// both, so that both show a given greeting alike.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tinselby {

// Larger files are refused unread: no text this long fits the card. A file
// of exactly this many bytes is read.
inline constexpr std::size_t GREETING_FILE_MAX_BYTES = 1 << 20;

// How long a pipe (a named FIFO, or `<(command)` of a shell) may stay
// without any data before the greeting is refused: a FIFO that no program
// writes into would otherwise hold the program up without a word.
inline constexpr int GREETING_PIPE_WAIT_MS = 5000;

// Reads the UTF-8 greeting in the file at `path` for the program named
// `program` ("tinselby", "tinselby-record") and maps it (mapGreetingText).
// Accepted: true, the scroller's bytes in `bytes` (to go into cardGreeting),
// and one warning line on `err` when some characters show as the default
// glyph. Refused (the file cannot be read, is over GREETING_FILE_MAX_BYTES,
// is a pipe that stays empty for `pipeWaitMs`, or its text is empty or too
// long): false and one line on `err` saying why; the program then ends with
// status 2. Nothing is ever cut. While it waits on an empty pipe it says so
// in one line first. The path is shown as printableText gives it.
bool readGreetingFile(const char* path, const char* program, std::FILE* err, std::string& bytes,
                      int pipeWaitMs = GREETING_PIPE_WAIT_MS);

} // namespace tinselby
