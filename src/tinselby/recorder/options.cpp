/*
 * Turns the recorder's command line into a RecorderOptions value and holds the help text for it.
 * parseRecorderOptions walks the words once from left to right, storing values as it goes and
 * stopping at the first word it cannot accept. Rules that involve several options wait until the
 * loop has ended, so the order of the options does not matter to them. A length field of 0 stands
 * for "not given", and the default length is filled in last. File names are only stored here, not
 * opened.
 */
#include <cstring>

#include <tinselby/recorder/recorder.h>

namespace tinselby {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The extension of `path` in lower case, with its dot; empty when none.
std::string extensionOf(const std::string& path)
{
    // A dot counts only when it comes after the last slash: "a.b/card" has no extension, while
    // "out/v1.2.GIF" gives ".gif", as the dot is searched for from the end.
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

} // namespace

// Reads decimal seconds into whole milliseconds with integers alone, so nothing is rounded. "1.25"
// becomes 1, then 1000, then 1200 with the digit 2 at 100 ms, then 1250 with the digit 5 at 10 ms.
// A digit is needed on both sides of a point, so ".5" and "5." are refused, as are signs, blanks
// and trailing text. `milliseconds` is written only on success.
bool parseSeconds(const char* text, std::uint32_t maxMs, std::uint32_t& milliseconds)
{
    if (text == nullptr || !isDigit(*text))
        return false;
    std::uint64_t ms = 0;
    const char* p = text;
    for (; isDigit(*p); ++p) {
        ms = ms * 10 + static_cast<std::uint64_t>(*p - '0');
        // Compares whole seconds with a limit in milliseconds. That is too loose to enforce the
        // limit, but it keeps `ms` within 32 bits, so neither the next digit nor the
        // multiplication by 1000 can overflow 64 bits. The exact check comes at the end.
        if (ms > maxMs)
            return false;
    }
    ms *= 1000;
    if (*p == '.') {
        ++p;
        std::uint64_t unit = 100;
        if (!isDigit(*p))
            return false;
        for (; isDigit(*p); ++p) {
            // The unit goes 100, 10, 1 and then 0 by integer division, so a fourth decimal is
            // refused even when it is a zero, as in "1.5000".
            if (unit == 0)
                return false;  // finer than a millisecond
            ms += unit * static_cast<std::uint64_t>(*p - '0');
            unit /= 10;
        }
    }
    // Zero is refused because a duration of 0 means "not given" in the options; "0.000" ends here.
    if (*p != '\0' || ms == 0 || ms > maxMs)
        return false;
    milliseconds = static_cast<std::uint32_t>(ms);
    return true;
}

// The figures are plain text, while the parser takes its limits and default length from constants,
// so a change to RECORD_MAX_SCALE or RECORD_DEFAULT_MS needs the same change here. 77,440 bytes is
// 176 * 220 pixels of 2 bytes each.
std::string recorderUsage()
{
    return "Usage: tinselby-record [OPTION]...\n"
           "Record the Tinselby greeting card headless: runs the card on a simulated\n"
           "handheld as fast as the machine allows and writes its pictures and sound.\n"
           "\n"
           "Length (one of them; the default is 20 seconds):\n"
           "  --frames N      record N frames (one frame is shown every 66 ms)\n"
           "  --seconds S     record S seconds of the card's time (up to 3 decimals)\n"
           "\n"
           "Outputs (any number of them, at least one):\n"
           "  --png DIR       every frame as DIR/frame-NNNNN.png (DIR is made if missing)\n"
           "  --every K       with --png, only every K-th frame\n"
           "  --raw FILE      the frames as presented: 176 x 220 RGB565, little-endian,\n"
           "                  77,440 bytes each, one after another\n"
           "  --wav FILE      the sound of the same stretch: 16-bit PCM stereo, 22050 Hz\n"
           "  --video FILE    a video chosen by extension: .gif (looping, no sound) or\n"
           "                  .mp4 (H.264 and AAC with the sound; needs ffmpeg)\n"
           "  --trace FILE    every call the program made to the simulated device\n"
           "\n"
           "The card:\n"
           "  --greeting FILE show the UTF-8 text in FILE instead of the card's own\n"
           "                  greeting, in capitals: the Latin letters of the European\n"
           "                  languages, Greek, Cyrillic, digits, punctuation and signs;\n"
           "                  anything else shows as \"-\" with a warning. At most 4,984\n"
           "                  characters. A pipe that nothing writes into within 5\n"
           "                  seconds is refused\n"
           "\n"
           "Other options:\n"
           "  --scale K       enlarge PNG and video frames K times (1 to 8), whole pixels;\n"
           "                  without it PNG frames are the card's 176 x 220 and videos\n"
           "                  three times that, 528 x 660 (--scale 1 for the card's size)\n"
           "  --help          show this help and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "The recording starts at the first frame and the card is ended with the\n"
           "Escape key after the last one. Exit status: 0 when everything was written,\n"
           "1 when recording or writing failed, 2 for a bad command line, two outputs\n"
           "that name one file, or a greeting the card cannot show (empty, too long or\n"
           "unreadable). Each file appears only once it is complete; a failed\n"
           "recording leaves none of them behind, except the PNG frames already\n"
           "written, each of which is whole; so does one stopped by Ctrl-C, SIGTERM or\n"
           "SIGHUP, which ends with status 130, 143 or 129. A file name that begins\n"
           "with \"-\" is given as ./-name.\n"
           "\n"
           "Examples:\n"
           "  tinselby-record --seconds 20 --video card.mp4 --wav card.wav # 528 x 660\n"
           "  tinselby-record --seconds 20 --scale 1 --video small.gif # 176 x 220\n"
           "  tinselby-record --frames 45 --png frames --scale 2\n"
           "  tinselby-record --greeting hello.txt --seconds 60 --video hello.gif\n";
}

// A repeated option overwrites its earlier value. `options` is filled during the walk and may be
// partly changed when the outcome is not Record. The checks after the loop read 0 in `frames` and
// `durationMs` as "not given", so the caller must pass both in as 0.
ParseOutcome parseRecorderOptions(int argc, const char* const* argv, RecorderOptions& options, std::string& error)
{
    // Remembered separately so that --every without --png can be refused after the loop, whichever
    // of the two comes first.
    bool haveEvery = false;
    for (int i = 1; i < argc; ++i) {
        auto [name, value] = splitOptionWord(argv[i]);
        // Answered at once: the words after it are not looked at, but a faulty word before it has
        // already ended the parse with an error.
        if (name == "--help" || name == "-h")
            return ParseOutcome::Help;
        if (name == "--version")
            return ParseOutcome::Version;

        // Each name here also needs a branch further down. The last branch takes whatever is left
        // to be --video, so a name added only to this list would be read as a video file.
        static const char* const WITH_VALUE[] = {"--frames", "--seconds", "--png",   "--every", "--raw",
                                                 "--wav",    "--video",   "--scale", "--trace",
                                                 "--greeting"};
        bool known = false;
        for (const char* n : WITH_VALUE)
            known = known || name == n;
        // Tested before a value is fetched, so a mistyped option is reported as unknown and not as
        // lacking a value.
        if (!known) {
            error = unknownOptionError(name);
            return ParseOutcome::Error;
        }
        bool separateWord = false;  // the value is the next word, not after "="
        if (value == nullptr) {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                error = name + " needs a value";
                return ParseOutcome::Error;
            }
            value = argv[++i];
            separateWord = true;
        }
        const std::string text = value;

        if (name == "--frames") {
            if (!parseCount(value, RECORD_MAX_FRAMES, options.frames)) {
                error = "--frames: '" + text + "' is not a whole number from 1 to " + std::to_string(RECORD_MAX_FRAMES);
                return ParseOutcome::Error;
            }
        } else if (name == "--seconds") {
            if (!parseSeconds(value, RECORD_MAX_MS, options.durationMs)) {
                error = "--seconds: '" + text + "' is not a number of seconds above 0 and up to " +
                        std::to_string(RECORD_MAX_MS / 1000) + ", with at most 3 decimals";
                return ParseOutcome::Error;
            }
        } else if (name == "--every") {
            if (!parseCount(value, RECORD_MAX_FRAMES, options.pngEvery)) {
                error = "--every: '" + text + "' is not a whole number from 1 to " + std::to_string(RECORD_MAX_FRAMES);
                return ParseOutcome::Error;
            }
            haveEvery = true;
        } else if (name == "--scale") {
            std::uint32_t k = 0;
            if (!parseCount(value, RECORD_MAX_SCALE, k)) {
                error = "--scale: '" + text + "' is not a whole number from 1 to " + std::to_string(RECORD_MAX_SCALE);
                return ParseOutcome::Error;
            }
            options.scale = static_cast<int>(k);
        } else {
            // An empty name would look the same as an option never given in the checks after the
            // loop.
            if (text.empty()) {
                error = name + " needs a file name";
                return ParseOutcome::Error;
            }
            // "--raw --wav x.wav" has forgotten the raw file's name; a file
            // that is really named so can still be given.
            if (separateWord && looksLikeOption(value)) {
                error = optionAsValueError(name, text);
                return ParseOutcome::Error;
            }
            // The usual name for standard output: refused rather than taken as
            // a file called "-" (every output is written under a temporary
            // name and moved into place, which a stream cannot be).
            if (text == "-" && name != "--greeting") {
                error = name + ": the recorder does not write to standard output; give a file name (./- for a file "
                               "named -)";
                return ParseOutcome::Error;
            }
            if (name == "--png")
                options.pngDirectory = text;
            else if (name == "--raw")
                options.rawPath = text;
            else if (name == "--wav")
                options.wavPath = text;
            else if (name == "--trace")
                options.tracePath = text;
            else if (name == "--greeting")
                options.greetingPath = text;
            else {
                // Only --video is left here. The path is stored after the format is settled, so a
                // name with an unknown extension does not reach `videoPath`.
                const std::string ext = extensionOf(text);
                if (ext == ".gif")
                    options.videoKind = VideoKind::Gif;
                else if (ext == ".mp4")
                    options.videoKind = VideoKind::Mp4;
                else {
                    error = "--video: cannot tell the format of '" + text + "' (use a name ending in .gif or .mp4)";
                    return ParseOutcome::Error;
                }
                options.videoPath = text;
            }
        }
    }
    if (options.frames != 0 && options.durationMs != 0) {
        error = "give either --frames or --seconds, not both";
        return ParseOutcome::Error;
    }
    if (haveEvery && options.pngDirectory.empty()) {
        error = "--every only applies with --png";
        return ParseOutcome::Error;
    }
    if (options.pngDirectory.empty() && options.rawPath.empty() && options.wavPath.empty() &&
        options.videoPath.empty() && options.tracePath.empty()) {
        error = "nothing to write: give --png, --raw, --wav, --video or --trace (see --help)";
        return ParseOutcome::Error;
    }
    // Comes after the check that refuses both lengths, and applies only when neither was given, so
    // the default cannot clash with --frames.
    if (options.frames == 0 && options.durationMs == 0)
        options.durationMs = RECORD_DEFAULT_MS;
    return ParseOutcome::Record;
}

} // namespace tinselby
