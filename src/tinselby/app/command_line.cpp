/*
 * Turns the desktop program's argument words into a DesktopOptions and builds the texts that go
 * with it: usage page, version, error lines and the pixel kernel notice. parseDesktopOptions cuts
 * a word with splitOptionWord, looks its name up in OPTIONS and lets the row's function store the
 * value or set the error. desktopUsage prints the same rows. Options are stored as they are met,
 * so those before a failing word stay set in the caller's struct.
 */
#include <tinselby/app/command_line.h>

#include <algorithm>
#include <cstdlib>

#include <tinselby/gfx/kernels.h>

#ifndef TINSELBY_VERSION
#define TINSELBY_VERSION "unknown"
#endif

namespace tinselby {

namespace {

// One option: its name, the name of its value in the help (null: it takes
// none), its help line, and what it does with the value (null for none).
struct OptionRow {
    const char* name;
    // Also steers parsing: null makes a value an error, and the exact text "FILE" turns on the
    // check for a forgotten file name.
    const char* valueName;
    const char* help;
    bool (*apply)(DesktopOptions& options, const char* value, std::string& error);
};

bool applyFullScreen(DesktopOptions& options, const char*, std::string&)
{
    options.fullScreen = true;
    return true;
}

bool applyScale(DesktopOptions& options, const char* value, std::string& error)
{
    std::uint32_t k = 0;
    // parseCount refuses 0, so "--scale 0" is an error and cannot select the largest fit that a
    // scale of 0 stands for.
    if (!parseCount(value, DESKTOP_MAX_SCALE, k)) {
        error = "--scale: '" + std::string(value) + "' is not a whole number from 1 to " +
                std::to_string(DESKTOP_MAX_SCALE);
        return false;
    }
    options.scale = static_cast<int>(k);
    return true;
}

bool applyGreeting(DesktopOptions& options, const char* value, std::string& error)
{
    // Reached by "--greeting=" or an empty argument word; stored, an empty path would mean the
    // card's own text.
    if (*value == '\0') {
        error = "--greeting needs a file name";
        return false;
    }
    options.greetingPath = value;
    return true;
}

// A null function is allowed only for names that parseDesktopOptions returns on before it calls
// apply. Continued help lines carry their own 20 spaces, which must match HELP_COLUMN.
const OptionRow OPTIONS[] = {
    {"--fullscreen", nullptr, "start in full screen (F11 or Alt+Enter switches back)", applyFullScreen},
    {"--scale", "N", "show the card N times its size, 1 to 16 (the default is\n"
                     "                    the largest whole number that fits the screen)", applyScale},
    {"--greeting", "FILE", "show the greeting in FILE (UTF-8 text) instead of the\n"
                           "                    card's own", applyGreeting},
    {"--help", nullptr, "show this help and exit", nullptr},
    {"--version", nullptr, "show the version and exit", nullptr},
};

// Where the help lines start, after the option and its value.
constexpr std::size_t HELP_COLUMN = 20;

const OptionRow* findOption(const std::string& name)
{
    for (const OptionRow& row : OPTIONS)
        if (name == row.name)
            return &row;
    return nullptr;
}

} // namespace

CommandLine parseDesktopOptions(int argc, const char* const* argv, DesktopOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        auto [name, value] = splitOptionWord(argv[i]);
        // Tested before the lookup because these rows have no function to call. A value is ignored
        // here, so "--help=x" still gives the help.
        if (name == "--help" || name == "-h")
            return CommandLine::Help;
        if (name == "--version")
            return CommandLine::Version;
        const OptionRow* row = findOption(name);
        if (row == nullptr) {
            error = unknownOptionError(name);
            return CommandLine::Error;
        }
        // "--fullscreen=" is refused too: its value is an empty string, not null.
        if (row->valueName == nullptr && value != nullptr) {
            error = name + " takes no value";
            return CommandLine::Error;
        }
        if (row->valueName != nullptr && value == nullptr) {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                error = name + " needs a value";
                return CommandLine::Error;
            }
            // Advancing i keeps the loop from reading the value as an option of its own. Only a
            // separate word gets the check below, so "--greeting=-x" is accepted as a file name.
            value = argv[++i];
            // "--greeting --fullscreen" has forgotten the file's name.
            if (std::string(row->valueName) == "FILE" && looksLikeOption(value)) {
                error = optionAsValueError(name, value);
                return CommandLine::Error;
            }
        }
        if (!row->apply(options, value, error))
            return CommandLine::Error;
    }
    return CommandLine::Run;
}

std::string desktopUsage()
{
    std::string text = "Usage: tinselby [OPTION]...\n"
                       "Show the Tinselby greeting card: falling snow, a waving greeting and music.\n"
                       "\n"
                       "Options:\n";
    for (const OptionRow& row : OPTIONS) {
        std::string left = std::string("  ") + row.name;
        if (row.valueName != nullptr)
            left += std::string(" ") + row.valueName;
        // Pads to column 20 but keeps at least two spaces: "  --greeting FILE" has 17 characters
        // and grows to 20, while a 19-character one would grow to 21.
        left.resize(std::max<std::size_t>(left.size() + 2, HELP_COLUMN), ' ');
        text += left + row.help + "\n";
    }
    text += "\n"
            "Keys: Escape or F7 ends the card, F11 or Alt+Enter switches full screen,\n"
            "M mutes or unmutes the music. The card pauses while its window is in the\n"
            "background and goes on when it comes back.\n"
            "\n"
            "Exit status: 0; 1 when there is no display or a running copy does not\n"
            "answer; 2 for a bad command line or a greeting the card cannot show.\n";
    return text;
}

const char* programVersion()
{
    return TINSELBY_VERSION;
}

std::string kernelNotice(const char* program)
{
    const char* forced = std::getenv("TINSELBY_KERNELS");
    KernelPath asked = KernelPath::scalar;
    // activeKernels() makes the choice (and warns about a value it cannot follow).
    const KernelPath used = activeKernels().path;
    if (forced == nullptr || !parseKernelPath(forced, asked) || asked != used)
        return {};
    return std::string(program) + ": pixel kernels: " + kernelPathName(used) + " (TINSELBY_KERNELS)\n";
}

OptionWord splitOptionWord(const char* word)
{
    OptionWord split;
    split.name = word != nullptr ? word : "";
    // Only the first '=' cuts, and only after a leading "--". For "--scale=3" eq is 7, the name
    // shrinks to "--scale" and the value is word + 8, "3". Pointing into word, not into the name,
    // keeps it valid after the resize.
    if (const std::size_t eq = split.name.find('='); split.name.rfind("--", 0) == 0 && eq != std::string::npos) {
        split.value = word + eq + 1;
        split.name.resize(eq);
    }
    return split;
}

bool looksLikeOption(const char* value)
{
    return value != nullptr && value[0] == '-' && value[1] != '\0';
}

std::string optionAsValueError(const std::string& name, const std::string& value)
{
    return name + ": '" + value + "' looks like an option, not a file name; for a file of that name write ./" + value;
}

std::string unknownOptionError(const std::string& name)
{
    return name.size() > 1 && name[0] == '-' ? "unknown option '" + name + "' (see --help)"
                                             : "unexpected argument '" + name + "' (see --help)";
}

bool parseCount(const char* text, std::uint32_t maxValue, std::uint32_t& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    std::uint64_t v = 0;
    // With a maximum of 16, "170" stops at 17, before its last digit is read. Leading zeros pass,
    // so "007" gives 7; zero itself can therefore be refused only after the loop. The caller's
    // value is untouched on failure.
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > maxValue)  // stops long before 64 bits can overflow
            return false;
    }
    if (v == 0)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

} // namespace tinselby
