/*
 * Tests the recorder from its number parsing up to the built command. Most tests call recorderMain
 * in this process through record(), which captures the status and both output streams, and then
 * decode the files it wrote. Recordings are compared with a direct run of the simulated device, or
 * with a raw dump made in the same run. Permissions and stop signals need a separate process, so
 * those tests start the built program instead. Each test works in its own temporary folder, and
 * tests that change the working folder, the environment or the process limits put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gif_lib.h>
#include <iterator>
#include <png.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <grp.h>
#include <fcntl.h>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include <tinselby/audio/audio.h>
#include <tinselby/card/card_text.h>
#include <tinselby/recorder/recorder.h>
#include <tinselby/recorder/writers.h>
#include "sim_run.h"
#include "temp_folder.h"

// POSIX leaves it to the program to declare this. The signal test copies it to build the
// environment of the recorder it starts.
extern char** environ;

namespace tinselby {

namespace fs = std::filesystem;

namespace {

// The card's screen is 176 x 220 pixels of two bytes, which gives the 77,440 bytes per raw frame
// used throughout these tests.
constexpr int W = SCREEN_WIDTH, H = SCREEN_HEIGHT;
// One card frame lasts 66 ms. Recording lengths given in frames are turned into time with this, so
// 10 frames stand for 660 ms of sound.
constexpr std::uint32_t PERIOD_MS = 66;
constexpr std::uint32_t RATE = 22050;

// A fresh folder of the running test's own, named after it; removed when the
// test ends.
struct TestFolder : test::TempFolder {
    // The name comes from the running test, so a TestFolder can be made only inside a test body:
    // outside one, current_test_info() returns null.
    TestFolder() : test::TempFolder(currentTestName()) {}
    static std::string currentTestName()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("recorder_") + info->test_suite_name() + "_" + info->name();
    }
};

// A file that cannot be opened gives an empty vector and no error, so callers check the size or
// the contents before they index into it.
std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rewinding is needed because the writer left the position at the end, and C also requires a
// repositioning between writing and reading the same stream. The stream stays open; closing it is
// up to the caller.
std::string readAll(std::FILE* f)
{
    std::string text;
    std::rewind(f);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

// The status starts at -1, which is none of the results the tests expect, so a run that never
// happened cannot pass for a success.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the recorder in this process with the given arguments.
Result record(std::vector<std::string> args)
{
    args.insert(args.begin(), "tinselby-record");
    // The pointers lead into the strings of args, so args must not change from here until
    // recorderMain returns. That is why the program name is inserted first.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // Unnamed temporary files stand for the two output streams. They vanish when closed, and since
    // they are not terminals no progress display gets into the captured text.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Result r;
    r.status = recorderMain(static_cast<int>(args.size()), argv.data(), out, err);
    r.out = readAll(out);
    r.err = readAll(err);
    std::fclose(out);
    std::fclose(err);
    return r;
}

// Counts newline characters, so an unfinished last line does not count. A result of 1 therefore
// also shows that the message ends its line.
int lineCount(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// What the device itself shows and plays when the program runs `ms` past
// its first frame: every presented frame and the whole sound.
struct Reference {
    std::vector<std::vector<std::uint16_t>> frames;
    std::vector<std::uint32_t> ticks;
    // Stereo samples interleaved left and right, so sound frame n begins at index 2 * n.
    std::vector<std::int16_t> audio;
    std::uint32_t startTick = 0;   // the tick at which the program, and the capture, started
};

// Runs the program directly on the simulated device for two periods longer than asked, so the last
// frame and its sound are surely complete. Callers must expect more frames than they requested.
// The result holds its own copies, which a later run does not change.
Reference referenceRun(std::uint32_t ms)
{
    sim::Config config = test::configFor(ms + 2 * PERIOD_MS);
    config.trace = false;
    test::runProgram(config);
    return {sim::device().frames, sim::device().frameTicks, sim::device().audio, config.startTick};
}

// Reads four bytes, low byte first; the caller has to make sure they exist. The top byte is
// widened to unsigned before the shift, because a value of 128 or more shifted by 24 would run
// into the sign bit of an int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Two runs of the suite on one machine must not delete each other's files,
// and a run must not leave its recordings behind.
TEST(RecorderTestFolders, EachTestHasItsOwnAndRemovesIt)
{
    std::string first;
    {
        // Both folders get the same test name, so their paths can differ only by what TempFolder
        // adds to it.
        const TestFolder a, b;
        ASSERT_FALSE(a.path.empty());
        EXPECT_NE(a.path, b.path);
        EXPECT_NE(a.path.find("recorder_RecorderTestFolders_EachTestHasItsOwnAndRemovesIt"), std::string::npos);
        fs::create_directories(a.path + "/frames");
        // A file inside a folder that is about to lose all its permissions is the hard case for
        // the cleanup: an ordinary user cannot list or empty such a folder until access is
        // restored.
        std::ofstream(a.path + "/frames/frame-00000.png") << "x";
        ::chmod((a.path + "/frames").c_str(), 0);
        // The path is copied out because both folders end with this block, and the check that
        // follows needs it afterwards.
        first = a.path;
    }
    EXPECT_FALSE(fs::exists(first));
}

// ---- numbers and options ----------------------------------------------------------

TEST(RecorderNumbers, CountsAreWholeNumbersInRange)
{
    // "0100" has to be read as decimal 100 and not as octal 64. The signs, spaces, fractions and
    // exponents are forms that common library conversions accept or stop at quietly, and here each
    // must be refused.
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t value;
    } cases[] = {
        {"1", true, 1},       {"304", true, 304},    {"100000", true, 100000}, {"0100", true, 100},
        {"0", false, 0},      {"100001", false, 0},  {"", false, 0},           {"-1", false, 0},
        {"+1", false, 0},     {" 1", false, 0},      {"1 ", false, 0},         {"1.5", false, 0},
        {"1e3", false, 0},    {"0x10", false, 0},    {"ten", false, 0},
        {"99999999999999999999999999", false, 0},  // would overflow 64 bits
        {"4294967297", false, 0},                  // 2^32 + 1 wraps to 1 in 32 bits
    };
    for (const Case& c : cases) {
        // A value the parser would not produce from these texts. Finding it unchanged after a
        // refusal shows that the output is written only on success.
        std::uint32_t v = 12345;
        EXPECT_EQ(parseCount(c.text, RECORD_MAX_FRAMES, v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : 12345u) << '"' << c.text << '"';
    }
}

TEST(RecorderNumbers, SecondsHaveAtMostMillisecondPrecision)
{
    // Three decimals are the finest step: "0.001" is 1 ms, while "0.0005" is refused instead of
    // being rounded. "6000" gives exactly 6,000,000 ms and is accepted, and one millisecond more
    // is not.
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t ms;
    } cases[] = {
        {"20", true, 20000},  {"2.5", true, 2500},     {"0.066", true, 66},    {"0.001", true, 1},
        {"6000", true, 6000000}, {"1.250", true, 1250}, {"0", false, 0},        {"0.000", false, 0},
        {"0.0005", false, 0}, {"6000.001", false, 0},  {"6001", false, 0},     {"1.", false, 0},
        {".5", false, 0},     {"-1", false, 0},        {"+1", false, 0},       {"1e2", false, 0},
        {"1,5", false, 0},    {"", false, 0},          {"inf", false, 0},      {"nan", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t ms = 777;
        EXPECT_EQ(parseSeconds(c.text, RECORD_MAX_MS, ms), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(ms, c.ok ? c.ms : 777u) << '"' << c.text << '"';
    }
}

TEST(RecorderOptions, ParsesEveryOption)
{
    // The list mixes the two ways of giving a value, "--every=3" and "--frames 12", and uses an
    // upper-case extension, which must still select GIF.
    const char* argv[] = {"tinselby-record", "--frames", "12",     "--png", "d",      "--every=3",
                          "--raw",           "r.raw",    "--wav=w.wav", "--video", "V.GIF", "--scale",
                          "2",               "--trace",  "t.txt",   "--greeting", "g.txt"};
    RecorderOptions o;
    std::string error;
    ASSERT_EQ(parseRecorderOptions(static_cast<int>(std::size(argv)), argv, o, error), ParseOutcome::Record) << error;
    EXPECT_EQ(o.frames, 12u);
    // A length in frames leaves the duration at 0, and without either option the default duration
    // is set while frames stays 0. So one of the two is nonzero, and that one decides the length.
    EXPECT_EQ(o.durationMs, 0u);
    EXPECT_EQ(o.pngDirectory, "d");
    EXPECT_EQ(o.pngEvery, 3u);
    EXPECT_EQ(o.rawPath, "r.raw");
    EXPECT_EQ(o.wavPath, "w.wav");
    EXPECT_EQ(o.videoPath, "V.GIF");
    EXPECT_EQ(o.videoKind, VideoKind::Gif);
    EXPECT_EQ(o.scale, 2);
    EXPECT_EQ(o.tracePath, "t.txt");
    EXPECT_EQ(o.greetingPath, "g.txt");

    const char* defaults[] = {"tinselby-record", "--video", "x.mp4"};
    RecorderOptions d;
    ASSERT_EQ(parseRecorderOptions(3, defaults, d, error), ParseOutcome::Record);
    EXPECT_EQ(d.videoKind, VideoKind::Mp4);
    EXPECT_EQ(d.durationMs, RECORD_DEFAULT_MS);
    EXPECT_EQ(d.frames, 0u);
}

TEST(RecorderOptions, BadCommandLinesGiveOneLineAndStatus2)
{
    // Some refusals are less obvious: 18446744073709551617 is 2^64 + 1 and would wrap to 1,
    // --every means nothing without --png, --frames and --seconds exclude each other, the dot in
    // "dir.gif/card" belongs to the folder, and the last two command lines ask for no output at
    // all.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"-x", "--raw", "a"},
        {"stray", "--raw", "a"},
        {"--frames", "0", "--raw", "a"},
        {"--frames", "-5", "--raw", "a"},
        {"--frames", "12abc", "--raw", "a"},
        {"--frames", "18446744073709551617", "--raw", "a"},
        {"--frames", "100001", "--raw", "a"},
        {"--seconds", "1e9", "--raw", "a"},
        {"--seconds", "-2", "--raw", "a"},
        {"--seconds", "99999", "--raw", "a"},
        {"--scale", "0", "--raw", "a"},
        {"--scale", "9", "--raw", "a"},
        {"--scale", "2.5", "--raw", "a"},
        {"--every", "0", "--png", "d"},
        {"--every", "2", "--raw", "a"},
        {"--frames", "3", "--seconds", "1", "--raw", "a"},
        {"--raw"},
        {"--raw="},
        {"--frames"},
        {"--greeting"},
        {"--greeting=", "--raw", "a"},
        {"--wav", "-"},
        {"--raw", "-", "--frames", "2"},
        {"--png", "-"},
        {"--trace=-"},
        {"--video", "card.avi"},
        {"--video", "card"},
        {"--video", "dir.gif/card"},
        {"--frames", "5"},
        {},
    };
    for (const auto& args : cases) {
        const Result r = record(args);
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown;
        // The message has to be exactly one finished line with the program's name in front, and
        // standard output stays empty, so a script reading it never takes an error for data.
        EXPECT_EQ(lineCount(r.err), 1) << shown << "-> " << r.err;
        EXPECT_EQ(r.err.rfind("tinselby-record: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << shown;
    }
}

TEST(RecorderOptions, ADashIsRefusedAsNotStandardOutput)
{
    // The value "-" is refused for these options with an explanation, since many programs would
    // take it to mean standard output.
    for (const char* option : {"--wav", "--raw", "--trace"}) {
        const Result r = record({option, "-", "--frames", "2"});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
    }
    // A file that is really named "-" can still be given.
    const char* args[] = {"tinselby-record", "--wav", "./-"};
    RecorderOptions o;
    std::string error;
    EXPECT_EQ(parseRecorderOptions(3, args, o, error), ParseOutcome::Record) << error;
    EXPECT_EQ(o.wavPath, "./-");
}

TEST(RecorderOptions, HelpAndVersionGoToStandardOutput)
{
    const Result help = record({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tinselby-record [OPTION]...", 0), 0u);
    // This list is kept by hand: an option missing from the help text is noticed only if it is
    // named here.
    for (const char* option : {"--frames", "--seconds", "--png", "--every", "--raw", "--wav", "--video", "--scale",
                               "--trace", "--greeting", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_TRUE(help.err.empty());

    // --help wins over what follows it, even a bad option.
    EXPECT_EQ(record({"--help", "--bogus"}).status, 0);
    const Result version = record({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tinselby-record ", 0), 0u);
    EXPECT_EQ(lineCount(version.out), 1);
}

TEST(RecorderOptions, UnwritablePathsGiveOneLineAndStatus1)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    const std::string file = dir + "/plain-file";
    std::ofstream(file) << "x";
    const std::string missing = dir + "/no/such/folder/";
    // These command lines are well formed, and only the file system makes them fail, hence status
    // 1 and not 2. The offending path is the fourth item in each case, because the failure
    // messages below print args[3].
    const std::vector<std::vector<std::string>> cases = {
        {"--frames", "2", "--raw", missing + "a.raw"},
        {"--frames", "2", "--wav", dir},                       // a folder, not a file
        {"--frames", "2", "--video", missing + "a.gif"},
        {"--frames", "2", "--video", missing + "a.mp4"},
        {"--frames", "2", "--trace", missing + "t.txt"},
        {"--frames", "2", "--png", file + "/frames"},           // under a plain file
        {"--frames", "2", "--png", file},                       // a plain file, not a folder
    };
    for (const auto& args : cases) {
        const Result r = record(args);
        EXPECT_EQ(r.status, 1) << args[3];
        EXPECT_EQ(lineCount(r.err), 1) << args[3] << " -> " << r.err;
        EXPECT_EQ(r.err.rfind("tinselby-record: ", 0), 0u) << r.err;
    }
}

// The names of the entries of `dir`, sorted.
std::vector<std::string> folderListing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, and the tests compare whole listings, so they are
    // sorted here.
    std::sort(names.begin(), names.end());
    return names;
}

// Used only to label failures; each name is followed by a space, the last one too.
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += n + " ";
    return text;
}

// The working folder changed for one test and put back afterwards.
struct WorkingFolder {
    // The member is initialised before the constructor body runs, so it records the folder in use
    // before the change. The working folder belongs to the whole process, which is why the
    // destructor has to restore it.
    std::string previous = fs::current_path().string();
    explicit WorkingFolder(const std::string& dir) { fs::current_path(dir); }
    ~WorkingFolder() { fs::current_path(previous); }
};

// Two outputs that reach one file, by any spelling, would write over each
// other: refused as a bad command line, before any file is touched.
TEST(RecorderOptions, OutputsThatAreOneFileAreRefusedBeforeAnythingIsWritten)
{
    // The order of these two lines matters: objects are destroyed in reverse, so the process
    // leaves the folder before the folder is removed.
    const TestFolder folder;
    const WorkingFolder here(folder.path);
    std::ofstream("x.wav") << "old";
    fs::create_directory("sub");
    fs::create_symlink("x.wav", "link.raw");
    // A hard link has a different name and no link to follow, so comparing resolved paths is not
    // enough: only the identity of the file on disk shows that hard.raw and x.wav are one.
    fs::create_hard_link("x.wav", "hard.raw");
    fs::create_symlink("real.gif", "clip.gif");  // points at a file not made yet
    const std::vector<std::string> before = folderListing(".");
    // The pairs cover equal names, "./" and "..", relative against absolute paths, links on one or
    // both sides, and clip.gif, which leads to a file that does not exist yet and so can be
    // matched only by its resolved name.
    const std::vector<std::vector<std::string>> cases = {
        {"--raw", folder.path + "/same", "--wav", folder.path + "/same"},
        {"--raw", "./x.raw", "--wav", "x.raw"},
        {"--raw", "sub/../y.raw", "--trace", folder.path + "/y.raw"},
        {"--raw", "link.raw", "--wav", "x.wav"},
        {"--raw", "hard.raw", "--wav", "x.wav"},
        {"--video", "clip.gif", "--trace", "real.gif"},
        {"--wav", "./sub/../link.raw", "--trace", "hard.raw"},
    };
    for (const auto& outputs : cases) {
        SCOPED_TRACE(joined(outputs));
        std::vector<std::string> args = {"--frames", "2"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        const Result r = record(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("the same file"), std::string::npos) << r.err;
        // An unchanged listing shows that no temporary file was made or left, and the old content
        // shows that x.wav was not even emptied.
        EXPECT_EQ(folderListing("."), before);
        EXPECT_EQ(readFile("x.wav"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    }
}

// A recording that fails part way (here: the file size limit, as a full disk
// would) leaves no output behind, and a file it would have replaced keeps
// what it held. PNG frames already written stay, each one whole.
TEST(RecorderFailure, AFailedRecordingLeavesNoPartialFiles)
{
    struct Case {
        const char* name;
        std::vector<std::string> outputs;  // relative to the test's folder
        bool pngFramesStay;
    };
    // The first case has several outputs open when writing fails and must end with none of them.
    // The second keeps its PNG folder, because each frame there is a finished file of its own.
    const Case cases[] = {
        {"raw, sound, video and trace", {"--raw", "card.raw", "--wav", "card.wav", "--video", "card.gif",
                                         "--trace", "trace.txt"}, false},
        {"frames and raw", {"--png", "frames", "--raw", "card.raw"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestFolder folder;
        const WorkingFolder here(folder.path);
        // In the first case the recording would replace this file, so its old content must survive
        // the failure. In the second it is no output and simply has to stay.
        std::ofstream("card.wav") << "old";
        std::vector<std::string> args = {"--frames", "30"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());

        // 400,000 bytes: a few raw frames (77,440 bytes each) fit, thirty do not.
        struct rlimit previous {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        struct rlimit small = previous;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards without special rights. At 400,000 bytes five raw frames fit
        // (387,200) and the sixth does not.
        small.rlim_cur = 400000;
        // Passing the file size limit raises SIGXFSZ, whose default action ends the process, and
        // with it the whole test program. While it is ignored, the write fails with an error that
        // the recorder can report.
        struct sigaction ignore {}, before {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &before);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const Result r = record(args);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::sigaction(SIGXFSZ, &before, nullptr);

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        // The expected names are in sorted order, "card.wav" before "frames", as folderListing
        // returns them.
        std::vector<std::string> expected = {"card.wav"};
        if (c.pngFramesStay)
            expected.push_back("frames");
        EXPECT_EQ(folderListing("."), expected) << joined(folderListing("."));
        EXPECT_EQ(readFile("card.wav"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        if (c.pngFramesStay) {
            const std::vector<std::string> frames = folderListing("frames");
            EXPECT_FALSE(frames.empty());
            for (const std::string& name : frames) {
                SCOPED_TRACE(name);
                EXPECT_EQ(name.rfind("frame-", 0), 0u);
                const std::vector<std::uint8_t> png = readFile("frames/" + name);
                // Signature at the start, the IEND chunk at the end: a whole file.
                ASSERT_GT(png.size(), 20u);
                EXPECT_EQ(std::memcmp(png.data(), "\x89PNG", 4), 0);
                // A PNG ends with the IEND chunk, which has no data: its four-letter type is
                // followed only by a four-byte checksum, so the type starts eight bytes before the
                // end.
                EXPECT_EQ(std::memcmp(png.data() + png.size() - 8, "IEND", 4), 0);
            }
        }
    }
}

// A recording that succeeds leaves exactly the files it was asked for; one
// named through a link replaces the file the link points to; a device is
// written as it is, never replaced.
TEST(RecorderFailure, ASuccessfulRecordingLeavesExactlyItsFiles)
{
    const TestFolder folder;
    const WorkingFolder here(folder.path);
    // The link leads to a file that does not exist yet. The recording has to create real.raw and
    // leave out.raw a link, so both names appear in the listing.
    fs::create_symlink("real.raw", "out.raw");
    const Result r = record({"--frames", "3", "--raw", "out.raw", "--wav", "card.wav", "--video", "card.gif",
                             "--trace", "trace.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folderListing("."), (std::vector<std::string>{"card.gif", "card.wav", "out.raw", "real.raw",
                                                            "trace.txt"}));
    EXPECT_TRUE(fs::is_symlink("out.raw"));
    // Three frames of 77,440 bytes make 232,320, with no header in between or in front.
    EXPECT_EQ(fs::file_size("real.raw"), 3 * 77440u);

    const Result toDevice = record({"--frames", "3", "--raw", "/dev/null"});
    EXPECT_EQ(toDevice.status, 0) << toDevice.err;
    // With enough rights, putting a finished file in place by a rename would turn /dev/null into a
    // plain file. That it is still a character device shows it was written directly.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // Several outputs may all go to /dev/null (to time a recording): a device
    // is written as it is, so they cannot replace each other.
    const Result rawAndWav = record({"--frames", "3", "--raw", "/dev/null", "--wav", "/dev/null", "--trace", "/dev/null"});
    EXPECT_EQ(rawAndWav.status, 0) << rawAndWav.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// ---- recordings --------------------------------------------------------------------

TEST(RecorderRaw, HoldsExactlyTheFramesTheDevicePresented)
{
    // A raw recording is nothing but the frames one after another in the device's own pixel
    // format, so frame i starts at i * 77,440 and can be compared byte for byte with the
    // reference.
    const TestFolder folder;
    const std::string& dir = folder.path;
    constexpr std::uint32_t N = 50;
    const Result r = record({"--frames", std::to_string(N), "--raw", dir + "/card.raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::uint8_t> raw = readFile(dir + "/card.raw");
    ASSERT_EQ(raw.size(), N * 77440u);

    const Reference ref = referenceRun(N * PERIOD_MS);
    // At least N, not exactly N, because the reference run goes on for two more periods. Only the
    // first N frames are compared.
    ASSERT_GE(ref.frames.size(), N);
    for (std::uint32_t i = 0; i < N; ++i)
        ASSERT_EQ(std::memcmp(raw.data() + i * 77440u, ref.frames[i].data(), 77440), 0) << "frame " << i;
}

TEST(RecorderRaw, SecondsCountTheFramesShownInThatTime)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    // 1 s from the first frame: frames start at 0, 66, ... 990 ms, 16 of them.
    const Result r = record({"--seconds", "1", "--raw", dir + "/card.raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir + "/card.raw").size(), 16 * 77440u);
    // 0.066 s is exactly one period. The second frame would start at 66 ms, the very end of the
    // stretch, and is not counted, so one frame is recorded.
    const Result exact = record({"--seconds", "0.066", "--raw", dir + "/one.raw"});
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(readFile(dir + "/one.raw").size(), 77440u);
}

TEST(RecorderRun, EndsTheCardWithEscapeAndAFullShutdown)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    const Result r = record({"--frames", "5", "--trace", dir + "/trace.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::ifstream in(dir + "/trace.txt");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Key 27 is Escape. The position of this line in the trace splits the run into the part before
    // the stop and the shutdown, and the checks below search from or up to it.
    const long escape = test::findCall(lines, "DispatchMessageW WM_KEYDOWN 27");
    ASSERT_GE(escape, 0);
    // Before it only the keep-awake Tab and its character reach the window.
    for (long i = test::findCall(lines, "DispatchMessageW"); i >= 0 && i < escape;
         i = test::findCall(lines, "DispatchMessageW", i + 1))
        EXPECT_TRUE(lines[i] == "DispatchMessageW WM_KEYDOWN 9" || lines[i] == "DispatchMessageW WM_CHAR 9") << lines[i];
    // The Escape comes once the fifth frame's 66 ms are over, and nothing else
    // closes the window.
    long presents = 0;
    // Counts the frames presented before the Escape. Five were asked for, and a sixth may already
    // be on the screen when the key is handled, so both numbers are accepted.
    for (long i = 0; i < escape; ++i)
        presents += lines[i] == "GXEndDraw";
    EXPECT_GE(presents, 5);
    EXPECT_LE(presents, 6);
    EXPECT_EQ(test::findCall(lines, "DefWindowProcW 4097 WM_CLOSE"), -1);
    EXPECT_EQ(test::findCall(lines, "DestroyWindow"), -1);
    // findCall gives -1 when nothing matches, so asking for a position beyond the Escape checks
    // both that the call is made and that it comes later. The order among these four is not
    // checked.
    for (const char* call : {"hssSpeaker::close", "GXCloseInput", "GXCloseDisplay", "PostQuitMessage"})
        EXPECT_GT(test::findCall(lines, call, escape), escape) << call;
    EXPECT_EQ(lines.back(), "PostQuitMessage 0");
}

// The recorder runs the card on a handheld in use, so its trace shows the
// whole device guard: the key clicks switched off at start and restored at
// exit, and the display kept awake on the first pass of the loop.
TEST(RecorderRun, TraceShowsTheDeviceTakenOverAndGivenBack)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    const Result r = record({"--frames", "3", "--trace", dir + "/trace.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::ifstream in(dir + "/trace.txt");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    // Each key's writes, by the handle its RegCreateKeyExW line returned.
    auto writes = [&](long from, long to, const std::string& key) {
        std::vector<std::string> found;
        std::string handle;
        // A successful open ends in "-> 0 " followed by the new handle. Whatever stands after this
        // prefix is therefore the handle by which later writes are recognised.
        const std::string open = "RegCreateKeyExW HKEY_CURRENT_USER \"" + key + "\" 0 null 0 0 null -> 0 ";
        for (long i = from; i < to; ++i) {
            // A later open of the same key replaces the handle, and writes seen before any open
            // are ignored. The offset 15 in the push below is the length of "RegSetValueExW ";
            // with the handle and one space skipped, the value's name, type, size and data remain.
            if (lines[i].rfind(open, 0) == 0)
                handle = lines[i].substr(open.size());
            else if (!handle.empty() && lines[i].rfind("RegSetValueExW " + handle + " ", 0) == 0)
                found.push_back(lines[i].substr(15 + handle.size() + 1));
        }
        return found;
    };
    // The first PeekMessageW marks the beginning of the message loop and GXCloseDisplay the
    // shutdown, so the registry writes can be checked separately for start and exit.
    const long firstPass = test::findCall(lines, "PeekMessageW");
    const long shutdown = test::findCall(lines, "GXCloseDisplay");
    ASSERT_GE(firstPass, 0);
    ASSERT_GT(shutdown, firstPass);
    // The device's own settings: clicks on (1) and the script "c".
    const std::vector<std::string> users = {"\"BeepMode\" 4 4 01000000 -> 0", "\"Script\" 1 4 63000000 -> 0"};
    // The data is shown byte by byte, low byte first, so 01000000 is the number 1. The script
    // value is text: 6300 is the letter c in UTF-16 and 0000 its terminator. Switched off, both
    // are four zero bytes.
    const std::vector<std::string> off = {"\"BeepMode\" 4 4 00000000 -> 0", "\"Script\" 1 4 00000000 -> 0"};
    const std::string systemKey = "ControlPanel\\Sounds\\Keypress";
    EXPECT_EQ(writes(0, firstPass, systemKey), off) << "switched off at start";
    EXPECT_EQ(writes(shutdown, static_cast<long>(lines.size()), systemKey), users) << "written back at exit";
    std::vector<std::string> backup = users;
    // The comparison covers order as well, so the InUse mark has to be written after the two saved
    // values, not before them.
    backup.push_back("\"InUse\" 4 4 03000000 -> 0");
    EXPECT_EQ(writes(0, firstPass, "Software\\Quarvel\\Skelvane"), backup) << "backed up before";

    // Keep-awake acts before the first pass sleeps.
    const long firstSleep = test::findCall(lines, "Sleep", firstPass);
    for (const char* call : {"CreateEventW null 0 0 \"TIMEOUTDISPLAYOFF\"", "EventModify 20481 3", "keybd_event 9 0 0 0"}) {
        // A call that is not found gives -1 and fails the first half of the check. The calls are
        // each held against the first Sleep, not against one another.
        const long at = test::findCall(lines, call, firstPass);
        EXPECT_TRUE(at > firstPass && at < firstSleep) << call << " at line " << at;
    }
    // The event that EventModify signalled carries the handle 20481, and the same handle has to be
    // closed during the shutdown.
    EXPECT_GE(test::findCall(lines, "CloseHandle 20481", shutdown), 0);
}

// Reads a PNG as RGB rows.
bool readPng(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The format has to be chosen after the header is read and before PNG_IMAGE_SIZE is used,
    // since that size depends on it: three bytes per pixel here. The row stride of 0 passed at the
    // end means tightly packed rows.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

TEST(RecorderPng, WritesEveryKthFrameEnlarged)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    // The folder frames/deep does not exist, nor does its parent, so the recorder has to make
    // both. The raw file comes from the same run and serves as the reference for the pictures.
    const Result r = record({"--frames", "40", "--every", "13", "--scale", "2", "--png", dir + "/frames/deep",
                             "--raw", dir + "/card.raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir + "/frames/deep"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The numbers in the names are those of the card's frames, 0, 13, 26 and 39, not a running
    // count. The next would be 52, beyond the 40 frames recorded.
    EXPECT_EQ(names, (std::vector<std::string>{"frame-00000.png", "frame-00013.png", "frame-00026.png",
                                               "frame-00039.png"}));

    const std::vector<std::uint8_t> raw = readFile(dir + "/card.raw");
    // Raw frames keep the card's own size although --scale 2 was given; the enlargement applies to
    // the pictures only.
    ASSERT_EQ(raw.size(), 40 * 77440u);
    for (int index : {0, 39}) {
        int w = 0, h = 0;
        std::vector<std::uint8_t> rgb;
        char name[64];
        std::snprintf(name, sizeof name, "/frames/deep/frame-%05d.png", index);
        ASSERT_TRUE(readPng(dir + name, w, h, rgb)) << name;
        ASSERT_EQ(w, 2 * W);
        ASSERT_EQ(h, 2 * H);
        const auto* frame = reinterpret_cast<const std::uint16_t*>(raw.data() + index * 77440u);
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Halving both coordinates finds the source pixel, so the 2 x 2 block at (10, 6)
                // to (11, 7) must show card pixel (5, 3).
                const std::uint16_t p = frame[(y / 2) * W + x / 2];
                const std::uint8_t* q = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
                mismatches += q[0] != red8(p) || q[1] != green8(p) || q[2] != blue8(p);
            }
        EXPECT_EQ(mismatches, 0) << name;
    }
}

TEST(RecorderWav, CoversTheSameStretchAsThePictures)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    struct Case {
        std::vector<std::string> length;
        // 1.5 s is not a whole number of 66 ms frames, so this case shows that the sound follows
        // the time asked for and is not stretched to the end of a frame.
        std::uint32_t ms;
    } cases[] = {{{"--frames", "10"}, 10 * PERIOD_MS}, {{"--seconds", "1.5"}, 1500}, {{"--frames", "1"}, 66}};
    for (const Case& c : cases) {
        std::vector<std::string> args = c.length;
        args.insert(args.end(), {"--wav", dir + "/card.wav"});
        const Result r = record(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::uint8_t> wav = readFile(dir + "/card.wav");
        // The division rounds down: one frame of 66 ms gives 66 * 22050 / 1000 = 1455.3, so 1,455
        // sound frames of four bytes each follow the 44-byte header.
        const std::uint64_t frames = std::uint64_t{c.ms} * RATE / 1000;
        ASSERT_EQ(wav.size(), 44 + frames * 4) << c.ms;
        EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
        // The RIFF size leaves out the eight bytes of the "RIFF" tag and of the size field itself.
        // It must be right in the finished file although the length is known only at the end of a
        // recording.
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(wav[20] | (wav[21] << 8), 1);        // PCM
        EXPECT_EQ(wav[22] | (wav[23] << 8), 2);        // stereo
        EXPECT_EQ(le32(wav, 24), RATE);
        EXPECT_EQ(le32(wav, 28), RATE * 4);
        EXPECT_EQ(wav[34] | (wav[35] << 8), 16);
        EXPECT_EQ(std::memcmp(wav.data() + 36, "data", 4), 0);
        EXPECT_EQ(le32(wav, 40), frames * 4);

        // The samples are the device's own, from the moment of the first frame.
        const Reference ref = referenceRun(c.ms);
        ASSERT_FALSE(ref.ticks.empty());
        // The delay from program start to the first frame is turned into whole sound frames before
        // it is doubled. That keeps the index even, so it points at a left sample: 100 ms give
        // 2,205 frames and index 4,410.
        const std::size_t start = std::size_t{ref.ticks[0] - ref.startTick} * RATE / 1000 * 2;
        ASSERT_GE(ref.audio.size(), start + frames * 2);
        EXPECT_EQ(std::memcmp(wav.data() + 44, ref.audio.data() + start, frames * 4), 0) << c.ms;
        // And they are the card's music, not silence: above -40 dBFS.
        double sum = 0;
        for (std::size_t i = 0; i < frames * 2; ++i) {
            // The two bytes are joined as an int from 0 to 65535, and the cast to 16 bits brings
            // back the sign; without it quiet negative samples would count as very loud ones.
            const double v = static_cast<std::int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
            sum += v * v;
        }
        // The root mean square relative to full scale, in decibels. -40 dB is a hundredth of full
        // scale, a mean level of about 328 out of 32,768.
        EXPECT_GT(20 * std::log10(std::sqrt(sum / static_cast<double>(frames * 2)) / 32768.0), -40.0) << c.ms;
    }
}

// ---- GIF ---------------------------------------------------------------------------

TEST(RecorderGif, DelaysAddUpToTheCardsPace)
{
    // GIF delays are whole hundredths of a second, but a frame lasts 6.6. Each delay is the
    // rounded end of its frame less the rounded end of the one before: 13.2 becomes 13, and 13 - 7
    // = 6. Rounding errors therefore never add up.
    const int expected[] = {7, 6, 7, 6, 7, 7, 6, 7, 6, 7};  // ends at 6.6, 13.2, 19.8 ... cs, rounded
    int sum = 0;
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(gifDelayCs(i, 66), expected[i]) << i;
        sum += gifDelayCs(i, 66);
    }
    EXPECT_EQ(sum, 66);
    // Ninety thousand frames of 6.6 hundredths must come to 594,000 exactly. Rounding each frame
    // to 7 by itself would give 630,000.
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < 90000; ++i)
        total += static_cast<std::uint64_t>(gifDelayCs(i, 66));
    EXPECT_EQ(total, 594000u);
}

// The frames of a GIF as a viewer sees them, composed onto one canvas.
struct DecodedGif {
    int width = 0, height = 0;
    // Each entry is the full canvas after that image was drawn, so frames can be compared directly
    // even when the file stores only a small changed rectangle.
    std::vector<std::vector<std::uint8_t>> frames;  // RGB
    std::vector<int> delays;
    // The image rectangles as stored in the file, kept to check that only the changed area was
    // written.
    std::vector<GifImageDesc> images;
    bool loops = false;
};

bool decodeGif(const std::string& path, DecodedGif& out)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr)
        return false;
    // DGifSlurp reads the entire file into memory. Once the file is open it has to be closed on
    // both paths, after a failed read as well as at the end.
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return false;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    // One canvas, black at first, is carried from image to image. Pixels outside an image's
    // rectangle or transparent in it keep what earlier frames drew; the decoder relies on this and
    // applies no disposal method.
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(out.width) * out.height * 3, 0);
    // giflib attaches an extension to the image that follows it and keeps only trailing ones with
    // the file itself. The loop mark is therefore looked for here and again with each image.
    for (int i = 0; i < gif->ExtensionBlockCount; ++i)
        if (gif->ExtensionBlocks[i].Function == APPLICATION_EXT_FUNC_CODE &&
            gif->ExtensionBlocks[i].ByteCount == 11 &&
            std::memcmp(gif->ExtensionBlocks[i].Bytes, "NETSCAPE2.0", 11) == 0)
            out.loops = true;
    for (int f = 0; f < gif->ImageCount; ++f) {
        const SavedImage& image = gif->SavedImages[f];
        for (int i = 0; i < image.ExtensionBlockCount; ++i)
            if (image.ExtensionBlocks[i].Function == APPLICATION_EXT_FUNC_CODE &&
                std::memcmp(image.ExtensionBlocks[i].Bytes, "NETSCAPE2.0", 11) == 0)
                out.loops = true;
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(gif, f, &gcb);
        // An image's own colour table takes precedence; the global one is used only when the image
        // brings none.
        const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == gcb.TransparentColor)
                    continue;
                // The image's pixels are placed by its Left and Top, while the row length is the
                // canvas width, not the image's own.
                std::uint8_t* p = &canvas[(static_cast<std::size_t>(d.Top + y) * out.width + d.Left + x) * 3];
                p[0] = map->Colors[index].Red;
                p[1] = map->Colors[index].Green;
                p[2] = map->Colors[index].Blue;
            }
        out.frames.push_back(canvas);
        out.delays.push_back(gcb.DelayTime);
        out.images.push_back(d);
    }
    DGifCloseFile(gif, &error);
    return true;
}

TEST(RecorderGif, FramesWithFewColoursComeBackExactly)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    const std::string path = dir + "/few.gif";
    constexpr int FW = 20, FH = 10, K = 3;
    // Three colours in total, so the palette can hold them all and the decoded frames must match
    // exactly, without any tolerance.
    std::vector<std::uint16_t> a(FW * FH, 0x001F), b, c;
    for (int x = 0; x < FW; ++x)
        a[x] = 0xF800;  // a red top row on blue
    b = a;
    for (int y = 4; y < 7; ++y)
        for (int x = 5; x < 9; ++x)
            b[y * FW + x] = 0x07E0;  // a green patch
    c = b;                           // nothing changes
    std::string error;
    GifWriter writer;
    ASSERT_TRUE(writer.open(path, FW, FH, K, 66, error)) << error;
    // The list holds pointers, so the frames are passed on without being copied. Their order is
    // the order of the images in the file.
    for (const auto* frame : {&a, &b, &c})
        ASSERT_TRUE(writer.addFrame(frame->data(), error)) << error;
    ASSERT_TRUE(writer.finish(error)) << error;

    DecodedGif gif;
    ASSERT_TRUE(decodeGif(path, gif));
    EXPECT_TRUE(gif.loops);
    EXPECT_EQ(gif.width, FW * K);
    EXPECT_EQ(gif.height, FH * K);
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_EQ(gif.delays, (std::vector<int>{7, 6, 7}));
    // Only the changed rectangle is stored after the first frame.
    EXPECT_EQ(gif.images[1].Left, 5 * K);
    EXPECT_EQ(gif.images[1].Top, 4 * K);
    // The green patch covers columns 5 to 8 and rows 4 to 6, four by three pixels, which gives a
    // rectangle of 12 x 9 at (15, 12) once enlarged three times.
    EXPECT_EQ(gif.images[1].Width, 4 * K);
    EXPECT_EQ(gif.images[1].Height, 3 * K);
    // A frame without changes still needs an image to carry its delay; dropping it would shorten
    // the animation by that time.
    EXPECT_EQ(gif.images[2].Width * gif.images[2].Height, K * K);  // one transparent pixel, enlarged
    const std::vector<std::uint16_t>* sources[] = {&a, &b, &c};
    for (int f = 0; f < 3; ++f) {
        int mismatches = 0;
        for (int y = 0; y < FH * K; ++y)
            for (int x = 0; x < FW * K; ++x) {
                const std::uint16_t p = (*sources[f])[(y / K) * FW + x / K];
                const std::uint8_t* q = &gif.frames[f][(static_cast<std::size_t>(y) * FW * K + x) * 3];
                mismatches += q[0] != red8(p) || q[1] != green8(p) || q[2] != blue8(p);
            }
        EXPECT_EQ(mismatches, 0) << "frame " << f;
    }
}

TEST(RecorderGif, ManyColoursAreCloselyApproximated)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    const std::string path = dir + "/many.gif";
    constexpr int FW = 128, FH = 64;
    std::vector<std::uint16_t> frame(FW * FH);
    for (int y = 0; y < FH; ++y)
        for (int x = 0; x < FW; ++x)  // 4,096 colours: every red and green level, blue ramps
            frame[y * FW + x] = static_cast<std::uint16_t>(((x & 31) << 11) | (y << 5) | (x >> 2));
    std::string error;
    GifWriter writer;
    ASSERT_TRUE(writer.open(path, FW, FH, 1, 66, error)) << error;
    ASSERT_TRUE(writer.addFrame(frame.data(), error)) << error;
    ASSERT_TRUE(writer.finish(error)) << error;
    DecodedGif gif;
    ASSERT_TRUE(decodeGif(path, gif));
    ASSERT_EQ(gif.frames.size(), 1u);
    // The mean and the largest error are limited separately: a good average alone could hide a few
    // pixels in a completely wrong colour.
    long total = 0;
    int worst = 0;
    for (int i = 0; i < FW * FH; ++i) {
        const std::uint8_t want[3] = {red8(frame[i]), green8(frame[i]), blue8(frame[i])};
        for (int ch = 0; ch < 3; ++ch) {
            const int e = std::abs(gif.frames[0][i * 3 + ch] - want[ch]);
            total += e;
            worst = std::max(worst, e);
        }
    }
    // 4,096 colours in 255 boxes of about 16 colours: each channel within a
    // few levels on average, and no pixel far off.
    EXPECT_LT(static_cast<double>(total) / (FW * FH * 3), 8.0);
    EXPECT_LT(worst, 48);
}

TEST(RecorderGif, RecordsTheCardAtItsOwnPace)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    constexpr std::uint32_t N = 60;
    // The raw file is written by the same run as the video, so both hold the same frames and any
    // difference is due to the GIF's palette and enlargement.
    const Result r = record({"--frames", std::to_string(N), "--video", dir + "/card.gif", "--raw", dir + "/c.raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    DecodedGif gif;
    ASSERT_TRUE(decodeGif(dir + "/card.gif", gif));
    // A video is three times the card's size unless --scale says otherwise.
    constexpr int K = RECORD_VIDEO_DEFAULT_SCALE;
    EXPECT_EQ(gif.width, W * K);
    EXPECT_EQ(gif.height, H * K);
    ASSERT_EQ(gif.frames.size(), N);
    int sum = 0;
    for (std::uint32_t i = 0; i < N; ++i) {
        EXPECT_EQ(gif.delays[i], gifDelayCs(i, 66)) << i;
        sum += gif.delays[i];
    }
    EXPECT_EQ(sum, 396);  // 60 frames of 66 ms
    const std::vector<std::uint8_t> raw = readFile(dir + "/c.raw");
    ASSERT_EQ(raw.size(), N * 77440u);
    for (std::uint32_t f = 0; f < N; ++f) {
        const auto* frame = reinterpret_cast<const std::uint16_t*>(raw.data() + f * 77440u);
        long total = 0;
        for (int y = 0; y < H * K; ++y)
            for (int x = 0; x < W * K; ++x) {
                const std::uint8_t* p = &gif.frames[f][(static_cast<std::size_t>(y) * W * K + x) * 3];
                // Dividing by the scale finds the card pixel, so each block of K by K video pixels
                // is held against one card pixel. The limit below allows for the palette's
                // approximation but not for a shifted or smoothed picture.
                const std::uint16_t c = frame[(y / K) * W + x / K];  // nearest neighbour
                total += std::abs(p[0] - red8(c)) + std::abs(p[1] - green8(c)) + std::abs(p[2] - blue8(c));
            }
        EXPECT_LT(static_cast<double>(total) / (W * K * H * K * 3), 8.0) << "frame " << f;
    }
}

// ---- MP4 ---------------------------------------------------------------------------

// Runs a command (fixed arguments, test-made paths) and returns its output.
std::string commandOutput(const std::string& command)
{
    std::string text;
    // Only standard output is collected. A command that cannot be started gives an empty text and
    // its exit status is dropped, so callers look for expected words in the result.
    if (std::FILE* p = ::popen(command.c_str(), "r"); p != nullptr) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            text += buffer;
        ::pclose(p);
    }
    return text;
}

TEST(RecorderMp4, HasTheFramesAndTheSound)
{
    // Both programs are needed: ffmpeg to make the file and ffprobe to examine it. Without them
    // the test is skipped, not failed.
    if (findFfmpeg().empty() || std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    const TestFolder folder;
    const std::string& dir = folder.path;
    const std::string path = dir + "/card.mp4";
    // Eight seconds of large frames: far more than the writer buffers, and
    // longer than ffmpeg would wait for one input while probing the other.
    const Result r = record({"--frames", "120", "--scale", "4", "--video", path});
    ASSERT_EQ(r.status, 0) << r.err;
    // At scale 4 the picture is 704 x 880. The rate 500/33 is 1000/66 in lowest terms, the card's
    // exact pace of about 15.15 frames a second. -count_frames decodes the stream, so 120 counts
    // frames really there and not a header field.
    const std::string video = commandOutput(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=codec_name,width,height,nb_read_frames,r_frame_rate -of default=noprint_wrappers=1 '" + path + "'");
    EXPECT_NE(video.find("codec_name=h264"), std::string::npos) << video;
    EXPECT_NE(video.find("width=704"), std::string::npos) << video;
    EXPECT_NE(video.find("height=880"), std::string::npos) << video;
    EXPECT_NE(video.find("nb_read_frames=120"), std::string::npos) << video;
    EXPECT_NE(video.find("r_frame_rate=500/33"), std::string::npos) << video;
    const std::string audio = commandOutput(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,duration "
        "-of default=noprint_wrappers=1 '" + path + "'");
    EXPECT_NE(audio.find("codec_name=aac"), std::string::npos) << audio;
    EXPECT_NE(audio.find("sample_rate=22050"), std::string::npos) << audio;
    EXPECT_NE(audio.find("channels=2"), std::string::npos) << audio;
    const std::size_t at = audio.find("duration=");
    ASSERT_NE(at, std::string::npos) << audio;
    // The 9 skips "duration=" itself, and atof stops at the line's end. 120 frames of 0.066 s last
    // 7.92 s, and the small tolerance leaves room for the audio codec's fixed block size.
    EXPECT_NEAR(std::atof(audio.c_str() + at + 9), 120 * 0.066, 0.05) << audio;
}

TEST(RecorderMp4, SaysSoWhenFfmpegIsMissing)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    ::setenv("TINSELBY_FFMPEG", (dir + "/no-ffmpeg-here").c_str(), 1);
    // The variable is removed right after this call, before any check can end the test early, so
    // the other tests look for ffmpeg in the usual way again.
    const Result r = record({"--frames", "3", "--video", dir + "/card.mp4"});
    ::unsetenv("TINSELBY_FFMPEG");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 1);
    EXPECT_NE(r.err.find("ffmpeg is not installed"), std::string::npos) << r.err;
}

TEST(RecorderMp4, AFailingFfmpegIsReportedNotFatal)
{
    // /bin/false takes the place of ffmpeg: it reads nothing and exits 1.
    const TestFolder folder;
    const std::string& dir = folder.path;
    ::setenv("TINSELBY_FFMPEG", "/bin/false", 1);
    // The recorder runs inside the test program here, so a SIGPIPE from writing to the ended
    // process would take all the tests down with it. It has to notice the failed write or the exit
    // status and report it in one line.
    const Result r = record({"--frames", "40", "--video", dir + "/card.mp4"});
    ::unsetenv("TINSELBY_FFMPEG");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
    EXPECT_TRUE(folderListing(dir).empty()) << joined(folderListing(dir));  // nothing half made is left
}

TEST(RecorderRun, ShowsProgressOnlyOnATerminal)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    // Not a terminal: a successful recording says nothing.
    const Result quiet = record({"--frames", "120", "--raw", dir + "/q.raw"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;

    // A pseudo-terminal makes the recorder believe that its error stream is a screen. What it
    // writes to the slave side can be read from the master side.
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string shown;
    // The display has to be read while the recorder runs: a terminal's buffer is small, and once
    // full it would block the recorder for good. The thread alone touches the text until it is
    // joined.
    std::thread reader([&] {
        char buffer[1024];
        ssize_t n;
        // The loop also ends on an error, because on Linux reading the master fails once the slave
        // side has been closed.
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            shown.append(buffer, static_cast<std::size_t>(n));
    });
    std::FILE* terminal = ::fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);
    // The fifth slot is filled in below, when the path exists as a string that outlives the call.
    // The count passed is 5 and the last null ends the list.
    const char* argv[] = {"tinselby-record", "--frames", "120", "--raw", nullptr, nullptr};
    const std::string raw = dir + "/t.raw";
    argv[4] = raw.c_str();
    std::FILE* out = std::tmpfile();
    const int status = recorderMain(5, argv, out, terminal);
    std::fclose(terminal);  // the reader sees the end
    // This would never return if the slave side were still open, and only after it may the
    // collected text be read here.
    reader.join();
    ::close(master);
    std::fclose(out);
    EXPECT_EQ(status, 0);
    EXPECT_NE(shown.find("Recording ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%  120/120 frames"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Recorded 120 frames"), std::string::npos) << shown;
}

// ---- the built command -------------------------------------------------------------

TEST(RecorderCommand, RunsAsAProgram)
{
    const std::string exe = TINSELBY_RECORD_PATH;
    EXPECT_EQ(commandOutput("'" + exe + "' --version").rfind("tinselby-record ", 0), 0u);
    EXPECT_NE(commandOutput("'" + exe + "' --help").find("--video FILE"), std::string::npos);
    const TestFolder folder;
    const std::string& dir = folder.path;
    // The exit status has to be taken out with WEXITSTATUS, as system() returns the wait status of
    // the shell.
    const int status = std::system(("'" + exe + "' --frames 3 --raw '" + dir + "/c.raw' 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(dir + "/c.raw").size(), 3 * 77440u);
    const int bad = std::system(("'" + exe + "' --frames x --raw c.raw 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(bad), 2);
    // /dev/null reads as an empty greeting, which is refused with status 2 like a bad command
    // line.
    const int empty = std::system(("'" + exe + "' --greeting /dev/null --frames 3 --raw c.raw 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(empty), 2);
}

// ---- permissions --------------------------------------------------------------------

struct CommandRun {
    // The exit status, or 128 plus the signal's number when the program was ended by a signal.
    int status = -1;
    std::string err;
};

// Runs the built recorder with `args` in `dir` as a user without special
// rights: as root (who may write anything, as cp may) the child takes the
// rights of "nobody" and `dir` becomes nobody's, so the permission checks
// are those every user meets. Status 126 when those rights cannot be taken.
CommandRun recordAsUser(const std::string& dir, std::vector<std::string> args)
{
    const bool root = ::geteuid() == 0;
    constexpr uid_t NOBODY = 65534;
    if (root) {
        // lchown changes a link itself and not the file it points to, so nothing outside the
        // folder changes owner. The iterator does not visit the folder itself, which is why that
        // one is handed over separately afterwards.
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            EXPECT_EQ(::lchown(entry.path().c_str(), NOBODY, NOBODY), 0);
        }
        EXPECT_EQ(::chown(dir.c_str(), NOBODY, NOBODY), 0);
    }
    // The child changes folder before it starts the program, so this path has to be absolute to be
    // found from there.
    args.insert(args.begin(), TINSELBY_RECORD_PATH);
    // The list is complete before the fork, so the child only makes system calls between the fork
    // and the start of the program.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::FILE* err = std::tmpfile();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::fileno(err), 2);
        // The child leaves through _exit, not exit, so that it does not write out stream buffers
        // it inherited from the parent or run the test program's exit handlers.
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        // The order is fixed: the extra groups go first, then the group, then the user, because
        // after setuid the process has no right left to change its groups.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0))
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    CommandRun r;
    int status = 0;
    ::waitpid(child, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child wrote through a copy of the same descriptor and moved the shared file position, so
    // readAll has to rewind before it sees anything.
    r.err = readAll(err);
    std::fclose(err);
    return r;
}

mode_t modeOf(const std::string& path)
{
    // A file that does not exist gives 0, which none of the expected modes equals. The mask keeps
    // the permission bits together with the set-id and sticky bits and drops the file type.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A write-protected file stays as it is: refused, as cp refuses it, instead
// of replaced by the rename that puts a finished output in place. A file
// that may be written keeps its permissions when it is replaced. A folder
// that cannot take a new file is named in the message.
TEST(RecorderPermissions, AProtectedFileStaysProtected)
{
    struct Case {
        const char* name;
        mode_t fileMode;     // of the existing old.raw; 0: none
        mode_t folderMode;
        int status;
        const char* says;    // with status 1
    };
    // In the first case the folder is writable, so a rename over the file would succeed: the
    // recorder must look at the file's own mode. In the last two the folder refuses new files,
    // whether or not the file to be replaced exists.
    const Case cases[] = {
        {"a write-protected file", 0444, 0755, 1, "write-protected"},
        {"a file only its owner reads and writes", 0600, 0755, 0, nullptr},
        {"a file open to its group", 0664, 0755, 0, nullptr},
        {"a folder that cannot be written", 0644, 0555, 1, "cannot make a file in the folder "},
        {"a new file in a folder that cannot be written", 0, 0555, 1, "cannot make a file in the folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestFolder folder;
        const std::string sub = folder.path + "/out";
        fs::create_directory(sub);
        const std::string old = sub + "/old.raw";
        if (c.fileMode != 0) {
            std::ofstream(old) << "old";
            // The mode is set explicitly, since the permissions given at creation depend on the
            // umask of whoever runs the tests.
            ASSERT_EQ(::chmod(old.c_str(), c.fileMode), 0);
        }
        ASSERT_EQ(::chmod(sub.c_str(), c.folderMode), 0);
        // Without this the user nobody might not be allowed to pass through the outer folder, and
        // the run would fail for a reason that is not under test.
        ASSERT_EQ(::chmod(folder.path.c_str(), 0755), 0);
        const CommandRun r = recordAsUser(folder.path, {"--frames", "2", "--raw", "out/old.raw"});
        ::chmod(sub.c_str(), 0755);
        // Checked only after the folder has been made writable again, so that the cleanup works
        // even when the test is skipped here.
        if (r.status == 126)
            GTEST_SKIP() << "root here cannot take the rights of nobody (a container without setuid)";
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_TRUE(r.err.empty()) << r.err;
            EXPECT_EQ(fs::file_size(old), 2 * 77440u);
            // A new file took the old one's place, so its mode had to be carried over; otherwise
            // it would have the mode its temporary file was created with.
            EXPECT_EQ(modeOf(old), c.fileMode);
        } else {
            EXPECT_EQ(lineCount(r.err), 1) << r.err;
            EXPECT_NE(r.err.find("cannot write out/old.raw"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            if (c.folderMode == 0555) {
                EXPECT_NE(r.err.find("folder out: Permission denied"), std::string::npos) << r.err;
            }
            if (c.fileMode != 0) {
                EXPECT_EQ(readFile(old), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
                EXPECT_EQ(modeOf(old), c.fileMode);
            }
            // Apart from the old file, if there was one, the folder has to be empty: no temporary
            // file may remain after the refusal.
            EXPECT_EQ(folderListing(sub), c.fileMode != 0 ? std::vector<std::string>{"old.raw"}
                                                          : std::vector<std::string>{});
        }
    }
}

// An output that is a FIFO is written as a stream when a program reads it,
// and refused after a short wait when none does, instead of hanging.
TEST(RecorderPipes, AFifoOutputIsWrittenToItsReaderOrRefused)
{
    const TestFolder folder;
    const std::string fifo = folder.path + "/frames.raw";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        SCOPED_TRACE("a reader");
        std::size_t got = 0;
        // Opening a FIFO for reading waits until a writer opens it, and a pipe holds far less than
        // the 232,320 bytes expected. The reader therefore needs its own thread, running at the
        // same time as the recorder.
        std::thread reader([&] {
            const int fd = ::open(fifo.c_str(), O_RDONLY);
            char buffer[65536];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                got += static_cast<std::size_t>(n);
            ::close(fd);
        });
        const Result r = record({"--frames", "3", "--raw", fifo});
        // The join comes before the count is read, and the reader ends only when the recorder has
        // closed its side.
        reader.join();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(got, 3 * 77440u);
    }
    {
        SCOPED_TRACE("no reader");
        const auto start = std::chrono::steady_clock::now();
        const Result r = record({"--frames", "3", "--raw", fifo});
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(r.status, 1);
        // The recorder has to wait at least this long for a reader before it gives up. There is no
        // upper bound, so a slow machine does not fail the test.
        EXPECT_GE(ms.count(), OUTPUT_PIPE_WAIT_MS);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("no program reads from this pipe"), std::string::npos) << r.err;
        // The pipe itself is still there and nothing has been added, so it was neither replaced
        // nor removed.
        EXPECT_EQ(folderListing(folder.path), std::vector<std::string>{"frames.raw"});
    }
}

// ---- sizes --------------------------------------------------------------------------

// Without --scale a video is enlarged three times, whole pixels, and PNG
// frames keep the card's size; --scale sets both, 1 giving the card's size.
TEST(RecorderScale, VideosAreThreeTimesTheCardUnlessScaleSaysOtherwise)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    // The two numbers are the expected enlargement of the video and of the PNG frames; they differ
    // only when no scale is given.
    const struct {
        std::vector<std::string> scale;
        int video, png;
    } cases[] = {
        {{}, 3, 1},
        {{"--scale", "1"}, 1, 1},
        {{"--scale=2"}, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.scale));
        // The PNG folder is emptied between cases, so the picture read below cannot be one from an
        // earlier scale.
        fs::remove_all(dir + "/frames");
        std::vector<std::string> args = {"--frames", "2", "--video", dir + "/card.gif", "--png", dir + "/frames"};
        args.insert(args.end(), c.scale.begin(), c.scale.end());
        const Result r = record(args);
        ASSERT_EQ(r.status, 0) << r.err;
        DecodedGif gif;
        ASSERT_TRUE(decodeGif(dir + "/card.gif", gif));
        EXPECT_EQ(gif.width, W * c.video);
        EXPECT_EQ(gif.height, H * c.video);
        int pw = 0, ph = 0;
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(readPng(dir + "/frames/frame-00001.png", pw, ph, rgb));
        EXPECT_EQ(pw, W * c.png);
        EXPECT_EQ(ph, H * c.png);
        // Whole-number nearest neighbour: each video pixel is its card pixel's colour.
        ASSERT_EQ(gif.frames.size(), 2u);
        // Only a sample is checked, but steps of 7 and 5 share no factor with the scales 2 and 3,
        // so pixels at all positions within a block come up.
        for (int y = 0; y < gif.height; y += 7)
            for (int x = 0; x < gif.width; x += 5) {
                const std::uint8_t* p = &gif.frames[1][(static_cast<std::size_t>(y) * gif.width + x) * 3];
                // Rounding both coordinates down to a multiple of the scale finds the first pixel
                // of the block: at scale 3, row 7 is compared with row 6.
                const std::uint8_t* q = &gif.frames[1][(static_cast<std::size_t>(y - y % c.video) * gif.width +
                                                         x - x % c.video) * 3];
                ASSERT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << x << "," << y;
            }
    }
}

// ---- names ---------------------------------------------------------------------------

// An option's value that looks like an option is the sign of a forgotten
// file name: refused, with the way to name such a file; with "=" or "./"
// the same name is taken.
TEST(RecorderOptions, AValueThatLooksLikeAnOptionIsRefused)
{
    const std::vector<std::vector<std::string>> refused = {
        {"--raw", "--wav", "x.wav"},
        {"--wav", "--frames", "3"},
        {"--trace", "-x"},
        {"--png", "--every", "2"},
        {"--video", "--x.gif"},
        {"--greeting", "--raw", "r.raw"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(joined(args));
        const Result r = record(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        // The second item is the refused value. The message has to quote it and also show the "./"
        // spelling that would be accepted.
        EXPECT_NE(r.err.find("'" + args[1] + "' looks like an option"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("./" + args[1]), std::string::npos) << r.err;
    }
    // The first command line has only two arguments and a null in the third place, which is how
    // the loop chooses the count. With "=" the value cannot be mistaken for the next option.
    const char* accepted[][3] = {{"tinselby-record", "--raw=--wav", nullptr}, {"tinselby-record", "--raw", "./--wav"}};
    for (const auto& argv : accepted) {
        RecorderOptions o;
        std::string error;
        EXPECT_EQ(parseRecorderOptions(argv[2] != nullptr ? 3 : 2, argv, o, error), ParseOutcome::Record) << error;
        // Only the last part of the path is compared, so both "--wav" and "./--wav" satisfy the
        // check.
        EXPECT_EQ(fs::path(o.rawPath).filename(), "--wav");
    }
}

// File names in the recorder's messages reach the terminal with their
// control characters as codes, whatever the message.
TEST(RecorderOptions, NamesAreShownWithoutTheirControlCharacters)
{
    const TestFolder folder;
    // The name holds an escape sequence that would turn the terminal's text red and a bell
    // character. Shown raw, a file name could change the display.
    const std::string bad = "x\x1B[31mRED\x07";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--frames", "2", "--raw", folder.path + "/missing/" + bad + ".raw"}, 1},
        {{"--frames", "2", "--raw", folder.path + "/" + bad, "--wav", folder.path + "/" + bad}, 2},
        {{"--frames", "2", "--video", folder.path + "/" + bad + ".avi"}, 2},
        {{"--frames", "2", "--raw", "--" + bad}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[3]);
        const Result r = record(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("x<U+001B>[31mRED<U+0007>"), std::string::npos) << r.err;
        // No raw control character may remain beside the codes, so a message that shows the name
        // twice must replace it both times.
        EXPECT_EQ(r.err.find_first_of("\x1B\x07"), std::string::npos) << r.err;
    }
}

// An output that is the greeting's own file, by any spelling or link,
// would replace the text: refused, and the text stays.
TEST(RecorderOptions, AnOutputThatIsTheGreetingFileIsRefused)
{
    const TestFolder folder;
    const WorkingFolder here(folder.path);
    std::ofstream("hello.txt") << "Hello";
    fs::create_symlink("hello.txt", "link.wav");
    // The three outputs reach the greeting by its plain name, by "./" and through a symbolic link.
    // Comparing the names as typed would catch only the first.
    for (const std::vector<std::string>& outputs : std::vector<std::vector<std::string>>{
             {"--wav", "hello.txt"}, {"--trace", "./hello.txt"}, {"--raw", "link.wav"}}) {
        SCOPED_TRACE(joined(outputs));
        std::vector<std::string> args = {"--frames", "2", "--greeting", "hello.txt"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        const Result r = record(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("would write over the greeting file hello.txt"), std::string::npos) << r.err;
        EXPECT_EQ(readFile("hello.txt"), (std::vector<std::uint8_t>{'H', 'e', 'l', 'l', 'o'}));
    }
}

// A raw, WAV, video or trace file named like one of the PNG frames, by any
// spelling or a link, would replace that frame when it is put in place:
// refused before anything is written.
TEST(RecorderOptions, AnOutputNamedLikeAPngFrameIsRefused)
{
    const TestFolder folder;
    const WorkingFolder here(folder.path);
    fs::create_directory("p");
    // The link leads to a frame that has not been written, and q is a second name for the folder
    // p. Both have to be resolved before the names can be compared.
    fs::create_symlink("p/frame-00002.png", "link.raw");
    fs::create_symlink("p", "q");
    const std::vector<std::string> before = folderListing(".");
    // The recording has two frames, so it would write only 00000 and 00001, yet 00002 to 00004 are
    // refused too. The decision rests on the form of the name, not on how many frames are coming.
    const std::vector<std::vector<std::string>> cases = {
        {"--png", "p", "--raw", "p/frame-00001.png"},
        {"--png", "p/", "--wav", "./p/frame-00000.png"},
        {"--png", "p", "--trace", folder.path + "/p/../p/frame-00003.png"},
        {"--png", "p", "--raw", "link.raw"},
        {"--png", "q", "--wav", "p/frame-00004.png"},
        {"--png", "new", "--trace", "new/frame-00001.png"},  // the folder is not made yet
        {"--png", ".", "--raw", "frame-00001.png"},
    };
    for (const auto& outputs : cases) {
        SCOPED_TRACE(joined(outputs));
        std::vector<std::string> args = {"--frames", "2"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        const Result r = record(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("PNG frames"), std::string::npos) << r.err;
        EXPECT_EQ(folderListing("."), before);
        EXPECT_TRUE(folderListing("p").empty());
    }
    // Names the frames never take are fine.
    for (const char* name : {"p/frame-1.png", "p/frame-00001.png.raw", "p/card.raw", "frame-00001.png"}) {
        SCOPED_TRACE(name);
        const Result r = record({"--frames", "2", "--png", "p", "--raw", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fs::file_size(name), 2 * 77440u);
        // The file is removed after each round, so the size checked next is that of a newly made
        // file.
        fs::remove(name);
    }
}

// ---- stopped by a signal ----------------------------------------------------------

// The names in `dir` that are a recording's temporary files.
std::vector<std::string> partFiles(const std::string& dir)
{
    std::vector<std::string> parts;
    // Temporary files are recognised by ".part-" in their names; if the recorder names them
    // differently, the wait for a recording to be under way would time out.
    for (const std::string& name : folderListing(dir))
        if (name.find(".part-") != std::string::npos)
            parts.push_back(name);
    return parts;
}

// Ctrl-C, SIGTERM or SIGHUP in the middle of a long recording: the recorder
// removes its temporary files, stops its ffmpeg, leaves the files it would
// have replaced as they were, and ends with the signal's usual status.
TEST(RecorderStop, ASignalRemovesTheTemporariesAndKeepsTheOldFiles)
{
    const std::string exe = TINSELBY_RECORD_PATH;
    struct Case {
        int signal;
        bool mp4;
        bool finishing;  // MP4 only: the signal comes while ffmpeg finishes after the last frame
    };
    for (const Case c : {Case{SIGINT, false, false}, Case{SIGTERM, false, false}, Case{SIGHUP, false, false},
                         Case{SIGINT, true, false}, Case{SIGTERM, true, false}, Case{SIGHUP, true, true}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.mp4 ? ", MP4" : "") + (c.finishing ? ", finishing" : ""));
        const TestFolder folder;
        const std::string& dir = folder.path;
        // Ten minutes of recording cannot be over before the signal comes. The finishing case
        // takes only half a second of card time, so its frames are done and the recorder is
        // waiting for ffmpeg.
        std::vector<std::string> args = {exe, "--seconds", c.finishing ? "0.5" : "600"};
        // The exact names the folder must hold afterwards, in sorted order, because the listing is
        // compared with this as a whole.
        std::vector<std::string> kept;
        if (c.mp4) {
            // ffmpeg's stand-in notes its process and takes nothing, as a
            // slow encoder would, or (finishing) takes everything and then
            // takes its time; only the recorder can end it.
            std::ofstream(dir + "/ffmpeg") << "#!/bin/sh\necho $$ > '" << dir << "/ffmpeg.pid'\n"
                                           << (c.finishing ? "cat <&3 >/dev/null & cat >/dev/null; wait\n" : "")
                                           << "exec sleep 600\n";
            // The script must be executable to be started as ffmpeg. Since it ends in exec, the
            // sleeping process keeps the number written to ffmpeg.pid, and that number can be
            // checked later.
            fs::permissions(dir + "/ffmpeg", fs::perms::owner_all);
            args.insert(args.end(), {"--video", dir + "/old.mp4"});
            kept = {"ffmpeg", "ffmpeg.pid", "old.mp4"};
        } else {
            args.insert(args.end(), {"--raw", dir + "/old.raw", "--wav", dir + "/old.wav", "--video",
                                     dir + "/old.gif", "--trace", dir + "/t.txt"});
            kept = {"old.gif", "old.raw", "old.wav", "t.txt"};
        }
        // Only the outputs get old contents. The script exists already, and ffmpeg.pid has to be
        // written by the script itself, since its appearance shows that the encoder was started.
        for (const std::string& name : kept) {
            if (name.rfind("old", 0) == 0 || name == "t.txt")
                std::ofstream(dir + "/" + name) << "old";
        }

        // The pointers lead into args, which is complete at this point and must not grow until the
        // program has been started.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        // An inherited setting is left out, so that the list holds the variable once, with the
        // value added below. The 16 is the length of the name with its equals sign.
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "TINSELBY_FFMPEG=", 16) != 0)
                variables.push_back(*e);
        variables.push_back("TINSELBY_FFMPEG=" + dir + "/ffmpeg");
        std::vector<char*> envp;
        for (std::string& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The error text goes to a file beside the test's folder, not into it, because the listing
        // of the folder has to match exactly.
        posix_spawn_file_actions_addopen(&actions, 2, (dir + "/../" + fs::path(dir).filename().string() + ".err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = -1;
        // The recorder runs as a process of its own, since the signal would otherwise hit the test
        // program.
        ASSERT_EQ(posix_spawn(&child, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);

        // Under way: its temporary files are there (and ffmpeg has started).
        bool underWay = false;
        // Looks every 20 ms for up to 20 s, so the signal is never sent before there is something
        // to clean up, and a fast machine does not wait longer than needed.
        for (int waited = 0; waited < 20000 && !underWay; waited += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            underWay = !partFiles(dir).empty() && (!c.mp4 || fs::exists(dir + "/ffmpeg.pid"));
        }
        EXPECT_TRUE(underWay);
        // The finishing case gets two seconds so that the short recording has surely delivered its
        // last frame; the others only need to be well into their work.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.finishing ? 2000 : 300));
        ASSERT_EQ(::kill(child, c.signal), 0);
        // It ends promptly; one that waits on its ffmpeg is a failure, not a hang.
        int status = 0;
        int waitedMs = 0;
        // With WNOHANG waitpid returns 0 while the recorder is still running, so the loop ends
        // when it has exited or after 30 s.
        for (; ::waitpid(child, &status, WNOHANG) == 0 && waitedMs < 30000; waitedMs += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitedMs >= 30000) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the recorder did not end within 30 s of the signal";
        }
        const std::string errPath = dir + "/../" + fs::path(dir).filename().string() + ".err";
        const std::vector<std::uint8_t> errBytes = readFile(errPath);
        const std::string err(errBytes.begin(), errBytes.end());
        // Removed before the checks that can end the test, because this file lies outside the
        // folder that is cleaned up automatically.
        fs::remove(errPath);

        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        // The recorder catches the signal, cleans up and exits by itself with the status a shell
        // would show: 130 for SIGINT (2), 143 for SIGTERM (15), 129 for SIGHUP (1).
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << err;
        EXPECT_EQ(lineCount(err), 1) << err;
        EXPECT_NE(err.find("stopped by"), std::string::npos) << err;
        EXPECT_EQ(folderListing(dir), kept) << joined(folderListing(dir));
        for (const std::string& name : kept) {
            if (name.rfind("old", 0) == 0 || name == "t.txt") {
                EXPECT_EQ(readFile(dir + "/" + name), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << name;
            }
        }
        if (c.mp4) {
            const std::vector<std::uint8_t> pidText = readFile(dir + "/ffmpeg.pid");
            const pid_t stand = static_cast<pid_t>(std::atol(std::string(pidText.begin(), pidText.end()).c_str()));
            ASSERT_GT(stand, 0);
            // Signal 0 delivers nothing and only reports whether the process exists. If it does,
            // it is ended below, so that a failed test leaves no sleeping process behind.
            const bool alive = ::kill(stand, 0) == 0;
            EXPECT_FALSE(alive) << "ffmpeg was left running";
            if (alive)
                ::kill(stand, SIGKILL);
        }
    }
}

// ---- a greeting of one's own ------------------------------------------------------

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Copies frame k out of a raw recording. The recording must hold at least k + 1 frames, as nothing
// is checked here.
std::vector<std::uint16_t> rawFrame(const std::vector<std::uint8_t>& raw, std::size_t k)
{
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(W) * H);
    std::memcpy(frame.data(), raw.data() + k * 77440u, 77440);
    return frame;
}

TEST(RecorderGreeting, RefusesWhatTheCardCannotShowWithStatus2)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    // The limit is 4,984 characters, counted as characters and not bytes: 4,984 two-byte letters
    // take 9,968 bytes and still pass. A final newline does not count. Unknown characters only
    // cause a warning, which names each of them once however often it occurs.
    const struct {
        const char* name;
        std::string text;  // nullptr-like: no file at all when "-"
        int status;
        const char* says;  // in the one line on standard error; empty: nothing said
    } cases[] = {
        {"empty file", "", 2, "empty"},
        {"only white space", "  \t\r\n\n", 2, "empty"},
        {"one past the limit", std::string(4985, 'a'), 2, "4,985 characters"},
        {"far past the limit, in two-byte letters", std::string(6000 * 2, 'a'), 2, "12,000 characters"},
        {"exactly at the limit", std::string(4984, 'a') + "\n", 0, ""},
        {"two-byte letters up to the limit count once", [] {
             std::string t;
             for (int i = 0; i < 4984; ++i)
                 t += "\xCA\x83";  // esh, which no font of the card has
             return t;
         }(), 0, "\xCA\x83 (U+0283)"},
        {"unknown characters and bytes", "snow \xE2\x98\x82_ caf\xCA\x83 \x92 \xE2\x98\x82", 0,
         "\xE2\x98\x82 (U+2602), _ (U+005F), \xCA\x83 (U+0283) and 1 byte sequence that is not UTF-8"},
        {"no such file", "-", 2, "cannot read"},
    };
    for (const auto& c : cases) {
        const std::string greeting = dir + "/greeting.txt";
        // The file of the previous case is removed first, because the "-" case writes none and has
        // to find nothing there. The video is removed too, so its existence afterwards belongs to
        // this run.
        std::filesystem::remove(greeting);
        if (c.text != "-")
            writeText(greeting, c.text);
        const std::string gif = dir + "/card.gif";
        std::filesystem::remove(gif);
        const Result r = record({"--greeting", greeting, "--frames", "2", "--video", gif});
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        // An accepted greeting without unknown characters leaves standard error empty; in the
        // other cases exactly one line is expected, be it a refusal or a warning.
        EXPECT_EQ(lineCount(r.err), *c.says != '\0' ? 1 : 0) << c.name << ": " << r.err;
        if (*c.says != '\0') {
            EXPECT_EQ(r.err.rfind("tinselby-record: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        }
        // A refused greeting makes nothing; an accepted one makes the video.
        EXPECT_EQ(fs::exists(gif), c.status == 0) << c.name;
    }
    // A folder can be named but not read as text, so it has to give the same refusal as a file
    // that does not exist.
    const Result fromFolder = record({"--greeting", dir, "--frames", "2", "--raw", dir + "/c.raw"});
    EXPECT_EQ(fromFolder.status, 2);
    EXPECT_NE(fromFolder.err.find("cannot read"), std::string::npos) << fromFolder.err;
}

TEST(RecorderGreeting, TheCardsOwnWordsAsAGreetingGiveTheCardsOwnFrames)
{
    // The built-in text written as a greeting file, its apostrophes as a
    // character the fonts lack, like the built-in's plain apostrophe: every
    // frame must equal the card's own, the lead-in and the loop included,
    // although the greeting is drawn in the greeting font.
    std::string words;
    // The card keeps its text in pieces, and joined they form the greeting that a user would have
    // to write to get the same card.
    for (const char* piece : GREETING_PIECES)
        words += piece;
    for (char& c : words)
        if (c == '\'')
            c = '_';
    const TestFolder folder;
    const std::string& dir = folder.path;
    writeText(dir + "/own.txt", words + "\n");
    constexpr std::uint32_t N = 320;
    const Result own = record({"--frames", std::to_string(N), "--raw", dir + "/own.raw"});
    const Result mine = record({"--greeting", dir + "/own.txt", "--frames", std::to_string(N), "--raw", dir + "/mine.raw"});
    ASSERT_EQ(own.status, 0) << own.err;
    ASSERT_EQ(mine.status, 0) << mine.err;
    // The replaced apostrophes cause the warning about an unknown character, which shows that the
    // greeting file was really used and the run did not fall back on the built-in text.
    EXPECT_NE(mine.err.find("_ (U+005F)"), std::string::npos) << mine.err;
    const std::vector<std::uint8_t> a = readFile(dir + "/own.raw"), b = readFile(dir + "/mine.raw");
    ASSERT_EQ(a.size(), N * 77440u);
    ASSERT_EQ(b.size(), a.size());
    // Frames are compared one at a time, so a failure names the first one that differs, which
    // tells whether the start, the text or the loop is at fault.
    for (std::uint32_t k = 0; k < N; ++k)
        ASSERT_EQ(std::memcmp(a.data() + k * 77440u, b.data() + k * 77440u, 77440), 0) << "frame " << k;
}

TEST(RecorderGreeting, GreetingsInOtherScriptsAreDrawnWithoutAWarning)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    const struct {
        const char* language;
        const char* text;
    } cases[] = {
        {"German", "Fr\xC3\xB6hliche Weihnachten, J\xC3\xBCrgen! Gr\xC3\xBC\xC3\x9F""e \xE2\x80\x9E""aus\xE2\x80\x9C M\xC3\xBCnchen"},
        {"Polish", "Weso\xC5\x82ych \xC5\x9Awi\xC4\x85t, \xC5\x81ukasz! \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87"},
        {"Greek", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xAC \xCE\xA7\xCF\x81\xCE\xB9\xCF\x83\xCF\x84\xCE\xBF\xCF\x8D"
                  "\xCE\xB3\xCE\xB5\xCE\xBD\xCE\xBD\xCE\xB1, \xCE\x93\xCE\xB9\xCF\x8E\xCF\x81\xCE\xB3\xCE\xBF!"},
        {"Russian", "\xD0\xA1 \xD0\xA0\xD0\xBE\xD0\xB6\xD0\xB4\xD0\xB5\xD1\x81\xD1\x82\xD0\xB2\xD0\xBE\xD0\xBC, "
                    "\xD0\xAE\xD0\xBB\xD0\xB8\xD1\x8F! \xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 \xE2\x99\xA5"},
    };
    // Characters that no font can show are listed on standard error, so an empty text there means
    // that a glyph was found for each one. The language only labels a failure.
    for (const auto& c : cases) {
        writeText(dir + "/greeting.txt", c.text);
        const Result r = record({"--greeting", dir + "/greeting.txt", "--frames", "2", "--raw", dir + "/c.raw"});
        EXPECT_EQ(r.status, 0) << c.language << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.language;
    }
}

TEST(RecorderGreeting, APersonalGreetingChangesOnlyTheTextAfterTheLeadIn)
{
    const TestFolder folder;
    const std::string& dir = folder.path;
    // It starts with another letter than the card's own "hello", which would
    // draw the same first glyph.
    writeText(dir + "/hello.txt", "Merry Christmas, Anna! Don\xE2\x80\x99t forget the sledge!\n");
    // At 66 ms a frame, 90 frames are about six seconds, enough to show the lead-in and then the
    // text crossing the screen.
    constexpr std::uint32_t N = 90;
    const Result own = record({"--frames", std::to_string(N), "--raw", dir + "/own.raw"});
    const Result mine = record({"--greeting", dir + "/hello.txt", "--frames", std::to_string(N), "--raw",
                                dir + "/mine.raw"});
    ASSERT_EQ(own.status, 0) << own.err;
    ASSERT_EQ(mine.status, 0) << mine.err;
    EXPECT_TRUE(mine.err.empty()) << mine.err;
    const std::vector<std::uint8_t> a = readFile(dir + "/own.raw"), b = readFile(dir + "/mine.raw");
    ASSERT_EQ(b.size(), a.size());
    // The main scene starts at frame 30 with the text 15 spaces (240 pixels)
    // to the right; at 4 pixels a frame the first glyph reaches x = 172, its
    // first visible column, in frame 47.
    for (std::size_t k = 0; k < N; ++k) {
        const std::vector<std::uint16_t> fa = rawFrame(a, k), fb = rawFrame(b, k);
        // Both are positions in row order over the whole frame, so dividing them by the width
        // gives the topmost and the lowest row that differ. They stay at -1 when the frames are
        // equal.
        int first = -1, last = -1;
        for (int i = 0; i < W * H; ++i)
            if (fa[static_cast<std::size_t>(i)] != fb[static_cast<std::size_t>(i)]) {
                if (first < 0)
                    first = i;
                last = i;
            }
        // Frame 47 is 17 steps after the scene starts, and 240 - 17 * 4 = 172. Until then the two
        // recordings have to be identical, pixel for pixel.
        if (k < 47) {
            EXPECT_EQ(first, -1) << "frame " << k << " differs before the text arrives";
            continue;
        }
        // From there on each frame has to differ, because the two texts begin with different
        // letters and some of the text stays in view.
        ASSERT_NE(first, -1) << "frame " << k << " shows the card's own text";
        // Only the text's band: baseline 160, 16 pixels of wave either way,
        // glyphs 24 rows tall.
        EXPECT_GE(first / W, 160 - 16) << "frame " << k;
        // The lower bound is exclusive: the lowest possible row is 160 + 16 + 23 = 199, and the
        // topmost is 160 - 16 = 144.
        EXPECT_LT(last / W, 160 + 16 + 24) << "frame " << k;
    }
}

} // namespace

} // namespace tinselby
