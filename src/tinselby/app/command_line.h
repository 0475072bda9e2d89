// The desktop program's command line: how the card's window first appears
// and, with --greeting, the text the card shows.
#pragma once

#include <cstdint>
#include <string>

namespace tinselby {

inline constexpr int DESKTOP_MAX_SCALE = 16;

struct DesktopOptions {
    bool fullScreen = false;  // --fullscreen: start in full screen
    int scale = 0;            // --scale N: the window N times the card's size; 0: the largest that fits
    std::string greetingPath; // --greeting FILE: the card's text from this file; empty: its own
};

enum class CommandLine { Run, Help, Version, Error };

// Reads the command line (argv[0] is the program's name). Options are
// "--name", "--name VALUE" or "--name=VALUE"; --help and --version win over
// everything after them. On Error `error` holds one line without the
// program's name or a newline. Every option is one row of a table in
// command_line.cpp, which also gives its line of help.
CommandLine parseDesktopOptions(int argc, const char* const* argv, DesktopOptions& options, std::string& error);

// The text --help prints, ending in a newline.
std::string desktopUsage();

// The project's version as CMake's project() gives it ("1.0.0"); both
// programs print it for --version.
const char* programVersion();

// With TINSELBY_KERNELS set to a set this machine runs, the line that says
// the blitters use it, for standard error: "tinselby: pixel kernels: sse2
// (TINSELBY_KERNELS)\n". Empty when the variable is unset, and when it
// cannot be followed (the engine's warning says so, and names the set used).
// Both programs print it at start and with --version.
std::string kernelNotice(const char* program);

// Parses a whole decimal number in 1..maxValue: digits only, no sign, no
// spaces. False on anything else.
bool parseCount(const char* text, std::uint32_t maxValue, std::uint32_t& value);

// What both programs' command lines share. One word of the command line:
// "--name=VALUE" gives the name and a value pointing into `word`; any other
// word is the name alone, with a null value. A null word is an empty name.
struct OptionWord {
    std::string name;
    const char* value = nullptr;
};
OptionWord splitOptionWord(const char* word);

// Whether the value `value`, given as the word after its option, looks like
// an option itself ("-x", "--wav"): most likely the option's own value was
// forgotten. "-" alone does not.
bool looksLikeOption(const char* value);
// The error for such a value of option `name`: "--raw: '--wav' looks like an
// option, not a file name; for a file of that name write ./--wav".
std::string optionAsValueError(const std::string& name, const std::string& value);

// The error for a word that names no option: "unknown option '-x' (see
// --help)" for something that looks like an option, else "unexpected
// argument 'x' (see --help)".
std::string unknownOptionError(const std::string& name);

} // namespace tinselby
