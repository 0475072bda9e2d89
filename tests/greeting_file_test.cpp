// The --greeting file as both programs read it: the size limit, pipes with
// and without a writer, and names that could upset a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <tinselby/app/greeting_file.h>
#include <tinselby/card/greeting.h>
#include "run_program.h"
#include "temp_folder.h"

namespace tinselby {

namespace {

// Outcome of one readGreetingFile call: its verdict, the greeting text it delivered and everything
// it wrote to its message stream.
struct Read {
    bool accepted = false;
    std::string bytes, err;
    long ms = 0;  // how long the read took
};

// Runs readGreetingFile with a fresh temporary file as its message stream, so that the line counts
// in the tests cover this one call. Tests of the pipe wait pass their own limit in milliseconds.
Read readGreeting(const std::string& path, int pipeWaitMs = GREETING_PIPE_WAIT_MS)
{
    std::FILE* err = std::tmpfile();
    Read r;
    // The steady clock never jumps with changes to the system time, which the lower and upper
    // bounds on ms depend on.
    const auto start = std::chrono::steady_clock::now();
    r.accepted = readGreetingFile(path.c_str(), "tinselby", err, r.bytes, pipeWaitMs);
    // The cast drops fractions: 299.9 ms counts as 299, so a check for at least 300 needs the full
    // wait.
    r.ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    // Has to come before fclose, which deletes a tmpfile.
    r.err = test::fileText(err);
    std::fclose(err);
    return r;
}

// Counts line breaks, so a message missing its final newline is not counted.
int lineCount(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before a read begins. Opening truncates, which lets the tests reuse a path for shorter
    // content.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A greeting of `size` bytes: a word, then line breaks, which a greeting's
// end drops, so every such file shows just the word.
std::string paddedGreeting(std::size_t size)
{
    std::string text = "Hello";
    // Brings the text to exactly `size` bytes; a size below 5 would cut the word itself.
    text.resize(size, '\n');
    return text;
}

// The limit applies to the file's raw bytes, not to the text left after trimming: the refused
// files would also come down to "Hello".
TEST(GreetingFile, ExactlyTheLimitIsReadAndOneByteMoreIsRefused)
{
    const test::TempFolder folder("greeting_limit");
    const struct {
        std::size_t size;
        bool accepted;
    } cases[] = {
        {GREETING_FILE_MAX_BYTES - 1, true},
        {GREETING_FILE_MAX_BYTES, true},
        {GREETING_FILE_MAX_BYTES + 1, false},
        {GREETING_FILE_MAX_BYTES + (1 << 16), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = folder.path + "/greeting.txt";
        writeFile(path, paddedGreeting(c.size));
        const Read r = readGreeting(path);
        EXPECT_EQ(r.accepted, c.accepted) << r.err;
        if (c.accepted) {
            EXPECT_EQ(r.bytes, "Hello");
            EXPECT_TRUE(r.err.empty()) << r.err;
        } else {
            EXPECT_EQ(lineCount(r.err), 1) << r.err;
            EXPECT_NE(r.err.find("is over 1 MiB"), std::string::npos) << r.err;
        }
    }
}

TEST(GreetingFile, APipeWithoutAWriterIsRefusedAfterTheStatedWait)
{
    const test::TempFolder folder("greeting_fifo");
    const std::string fifo = folder.path + "/greeting";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A short wait keeps the test quick and shows that the limit passed in is the one obeyed,
    // since the upper bound of 3000 ms leaves room only for a slow machine.
    const Read r = readGreeting(fifo, 300);
    EXPECT_FALSE(r.accepted);
    EXPECT_GE(r.ms, 300);
    EXPECT_LT(r.ms, 3000);
    // Said once before the wait and once when giving up.
    EXPECT_EQ(lineCount(r.err), 2) << r.err;
    // rfind with position 0 can match only at the start, so this is a prefix test. The 300 ms
    // appear as 0.3 seconds.
    EXPECT_EQ(r.err.rfind("tinselby: waiting up to 0.3 seconds for a program to write the greeting into " + fifo, 0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("nothing was written into " + fifo), std::string::npos) << r.err;
}

TEST(GreetingFile, PipesWithAWriterAreRead)
{
    const test::TempFolder folder("greeting_pipes");
    {
        SCOPED_TRACE("a FIFO whose writer comes during the wait");
        const std::string fifo = folder.path + "/late";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            // The delay lets the read start while the FIFO has no writer, which is what brings up
            // the waiting message checked below.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Opening a FIFO for writing blocks until somebody has it open for reading, so the two
            // threads may arrive in either order.
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::write(fd, "Late snow\n", 10), 10);
            ::close(fd);
        });
        const Read r = readGreeting(fifo, 5000);
        // Joined before the checks: the thread refers to the local `fifo`, and destroying a thread
        // that is still joinable ends the process.
        writer.join();
        EXPECT_TRUE(r.accepted) << r.err;
        EXPECT_EQ(r.bytes, "Late snow");
        EXPECT_NE(r.err.find("waiting up to 5 seconds"), std::string::npos) << r.err;
    }
    {
        SCOPED_TRACE("a FIFO whose writer leaves without a word");
        const std::string fifo = folder.path + "/silent";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            // Holding the FIFO open for a moment gives the reader time to notice the writer before
            // it leaves.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::close(fd);
        });
        const Read r = readGreeting(fifo, 5000);
        writer.join();
        EXPECT_FALSE(r.accepted);
        // Well under the 5000 ms allowed: a writer that has come and gone ends the wait at once,
        // and the refusal speaks of an empty greeting, not of a missing writer.
        EXPECT_LT(r.ms, 4000);
        EXPECT_NE(r.err.find("the greeting is empty"), std::string::npos) << r.err;
    }
    {
        SCOPED_TRACE("a shell's <(echo ...): a pipe already holding the text, by /dev/fd");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Six bytes fit in a new pipe's buffer, so this does not block although nobody is reading
        // yet. Closing the write end afterwards lets the reader find the end of the file after the
        // text.
        ASSERT_EQ(::write(fds[1], "Hello\n", 6), 6);
        ::close(fds[1]);
        const Read r = readGreeting("/dev/fd/" + std::to_string(fds[0]), 5000);
        ::close(fds[0]);
        EXPECT_TRUE(r.accepted) << r.err;
        EXPECT_EQ(r.bytes, "Hello");
        EXPECT_TRUE(r.err.empty()) << r.err;  // no wait, nothing said
    }
}

TEST(GreetingFile, NamesAreShownWithoutTheirControlCharacters)
{
    const test::TempFolder folder("greeting_names");
    // An escape sequence and a bell, both legal in a POSIX file name. Printed raw, they would turn
    // the terminal's text red and sound its bell.
    const std::string name = "x\x1B[31mRED\x07";
    const std::string shown = "x<U+001B>[31mRED<U+0007>";
    {
        SCOPED_TRACE("a file that is not there");
        const Read r = readGreeting(folder.path + "/" + name);
        EXPECT_FALSE(r.accepted);
        EXPECT_NE(r.err.find(folder.path + "/" + shown + ": "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find_first_of("\x1B\x07"), std::string::npos) << r.err;
    }
    {
        SCOPED_TRACE("an empty file, and one with characters the font lacks");
        // The two texts reach different messages: the empty file is refused, whereas U+0283 (bytes
        // CA 83) only draws a one-line notice and the greeting is accepted. Both messages must
        // show the name in its printable form.
        for (const char* text : {"", "caf\xCA\x83"}) {
            writeFile(folder.path + "/" + name, text);
            const Read r = readGreeting(folder.path + "/" + name);
            EXPECT_EQ(r.accepted, *text != '\0');
            EXPECT_EQ(lineCount(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(folder.path + "/" + shown + ": "), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find_first_of("\x1B\x07"), std::string::npos) << r.err;
        }
    }
}

TEST(PrintableText, ControlsInvisiblesAndBadBytesBecomeCodes)
{
    // Well-formed but unprintable characters appear as <U+XXXX>, and bytes that are not valid
    // UTF-8 as <0xXX>. Some literals are split because a hex escape takes in every hex digit that
    // follows: "\x9B2J" would read the 2 as part of the escape.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"plain/name.txt", "plain/name.txt"},
        {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83.txt", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83.txt"},  // kept as written
        {"a\tb\nc\rd", "a<U+0009>b<U+000A>c<U+000D>d"},
        {"\x1B]0;title\x07", "<U+001B>]0;title<U+0007>"},
        {"del\x7F", "del<U+007F>"},
        {"c1\xC2\x9B" "2J", "c1<U+009B>2J"},
        {"rtl\xE2\x80\xAEtxt.exe", "rtl<U+202E>txt.exe"},
        {"zw\xE2\x80\x8Bsp", "zw<U+200B>sp"},
        {"bad\xFF\xC3", "bad<0xFF><0xC3>"},
        {"\xE2\x98", "<0xE2><0x98>"},  // one ill-formed sequence, shown byte by byte
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printableText(c.text), c.shown) << c.text;
}

// ---- both programs ----------------------------------------------------------------

// Neither program hangs on a FIFO that nobody writes into: each says it
// waits, then gives up with status 2 before it opens anything.
TEST(GreetingFileCommand, BothProgramsRefuseAFifoWithoutAWriter)
{
    const test::TempFolder folder("greeting_fifo_programs");
    const std::string fifo = folder.path + "/greeting";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::vector<std::string> argv;
    } programs[] = {
        {"tinselby", {TINSELBY_DESKTOP_PATH, "--greeting", fifo}},
        {"tinselby-record", {TINSELBY_RECORD_PATH, "--greeting", fifo, "--frames", "2", "--raw",
                             folder.path + "/c.raw"}},
    };
    // Both at once: each waits the full time.
    std::vector<test::ProgramRun> runs(std::size(programs));
    std::vector<std::thread> threads;
    // `i` is captured by value because the loop goes on changing it. The vector already has its
    // full size, so each thread fills its own element without a lock and nothing is reallocated.
    for (std::size_t i = 0; i < std::size(programs); ++i)
        threads.emplace_back([&, i] { runs[i] = test::runProgram(programs[i].argv); });
    // All runs must be finished before the loop below reads their results.
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < std::size(programs); ++i) {
        SCOPED_TRACE(programs[i].name);
        const test::ProgramRun& r = runs[i];
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_GE(r.ms, GREETING_PIPE_WAIT_MS);
        EXPECT_EQ(lineCount(r.err), 2) << r.err;
        // Prefix test again: the message has to open with the name of the program that was run.
        EXPECT_EQ(r.err.rfind(std::string(programs[i].name) + ": waiting up to 5 seconds", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("nothing was written into " + fifo), std::string::npos) << r.err;
    }
    // The recorder must give up before creating its output; even an empty c.raw would fail here.
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/c.raw"));
}

// What a shell hands over for <(echo Hello) and for a pipe into the
// program still works, at once and without a word.
TEST(GreetingFileCommand, TheRecorderReadsAPipeByDevFdAndStandardInput)
{
    const test::TempFolder folder("greeting_pipe_programs");
    // "/dev/fd/N" is only a label, with the real descriptor number filled in below. The character
    // after "/dev/" tells the two cases apart, 'f' for fd and 's' for stdin.
    for (const char* name : {"/dev/fd/N", "/dev/stdin"}) {
        SCOPED_TRACE(name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], "Hello\n", 6), 6);
        ::close(fds[1]);
        const std::string path = name[5] == 'f' ? "/dev/fd/" + std::to_string(fds[0]) : "/dev/stdin";
        const std::string raw = folder.path + "/c.raw";
        // Without this, a file left by the first pass could satisfy the size check of the second.
        std::filesystem::remove(raw);
        // For /dev/fd the child must inherit the descriptor under the same number, which works
        // because pipe() does not set close-on-exec. For /dev/stdin the read end is handed to
        // runProgram instead.
        const test::ProgramRun r = test::runProgram({TINSELBY_RECORD_PATH, "--greeting", path, "--frames", "2", "--raw", raw},
                                 name[5] == 's' ? fds[0] : -1);
        ::close(fds[0]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        // Two frames of 77440 bytes each, 154880 in all, so both requested frames were written in
        // full.
        EXPECT_EQ(std::filesystem::file_size(raw), 2 * 77440u);
    }
}

} // namespace

} // namespace tinselby
