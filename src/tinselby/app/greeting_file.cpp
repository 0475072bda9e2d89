/*
 * Loads a greeting from a path, which may be a named pipe, and converts it to the bytes the card
 * shows. readGreetingFile gets the content from readWholeFile and hands it to mapGreetingText; a
 * failure in either prints one line to err and returns false with the caller's bytes unchanged.
 * For a pipe, waitForPipe runs between opening and reading, so a missing writer costs a limited
 * wait. Characters outside the font cause a warning, not a failure.
 */
#include <tinselby/app/greeting_file.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <tinselby/card/greeting.h>

namespace tinselby {

namespace {

// 5000 -> "5 seconds", 1000 -> "1 second", 300 -> "0.3 seconds".
std::string secondsText(int ms)
{
    std::string text = std::to_string(ms / 1000);
    // 1050 gives "1" and ".050", trimmed to "1.05". The remainder is not 0 here, so the trimming
    // stops at a digit before it reaches the point.
    if (ms % 1000 != 0) {
        char decimals[8];
        std::snprintf(decimals, sizeof decimals, ".%03d", ms % 1000);
        std::string d = decimals;
        while (d.back() == '0')
            d.pop_back();
        text += d;
    }
    return text + (ms == 1000 ? " second" : " seconds");
}

// Waits up to `waitMs` for data (or the writer's end) on the pipe `fd`,
// saying so first when none is there yet. False when nothing came.
bool waitForPipe(int fd, const std::string& shownPath, const char* program, std::FILE* err, int waitMs)
{
    pollfd ready{fd, POLLIN, 0};
    // A zero timeout only looks, so no waiting message appears when data or a hangup is already
    // there.
    if (::poll(&ready, 1, 0) > 0)
        return true;
    std::fprintf(err, "%s: waiting up to %s for a program to write the greeting into %s\n", program,
                 secondsText(waitMs).c_str(), shownPath.c_str());
    std::fflush(err);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Measured against a fixed deadline, so a signal does not restart the wait. Rounding up
        // turns a last 0.4 ms into 1; rounding down would give up early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        ready.revents = 0;
        const int n = ::poll(&ready, 1, static_cast<int>(left));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true;  // the read that follows reports it
    }
}

// The whole file, or false with `error` set.
bool readWholeFile(const char* path, const char* program, std::FILE* err, int pipeWaitMs, std::string& text,
                   std::string& error)
{
    const std::string shown = printableText(path);
    // Opened without blocking: opening a FIFO for reading would otherwise
    // wait, without limit, for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + shown + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Reading a FIFO that no writer has open reports end of file at once, so without this wait the
    // greeting would come out empty.
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && !waitForPipe(fd, shown, program, err, pipeWaitMs)) {
        ::close(fd);
        error = "nothing was written into " + shown + " within " + secondsText(pipeWaitMs) +
                "; a pipe needs a program writing the greeting into it";
        return false;
    }
    // From here on reads wait for the rest, as for any file.
    const int flags = ::fcntl(fd, F_GETFL);
    // Left non-blocking, a writer pausing between two pieces would make read fail with EAGAIN,
    // which the loop reports as an error. The wait limit covers only the first data.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    text.clear();
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Composed before close, which may change errno.
            error = "cannot read " + shown + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(block.data(), static_cast<std::size_t>(n));
        // Checked after each block, so an endless source is cut off at most 65536 bytes past the
        // limit; a file of exactly the limit passes.
        if (text.size() > GREETING_FILE_MAX_BYTES) {
            ::close(fd);
            error = shown + " is over " + std::to_string(GREETING_FILE_MAX_BYTES >> 20) +
                    " MiB, far more than the card holds";
            return false;
        }
    }
    ::close(fd);
    return true;
}

} // namespace

bool readGreetingFile(const char* path, const char* program, std::FILE* err, std::string& bytes, int pipeWaitMs)
{
    std::string text, error;
    if (!readWholeFile(path, program, err, pipeWaitMs, text, error)) {
        std::fprintf(err, "%s: %s\n", program, error.c_str());
        return false;
    }
    const std::string shown = printableText(path);
    GreetingMapping mapping = mapGreetingText(text);
    if (mapping.status != GreetingStatus::Ok) {
        std::fprintf(err, "%s: %s: %s\n", program, shown.c_str(), greetingRefusal(mapping).c_str());
        return false;
    }
    const std::string unknown = describeUnknownCharacters(mapping);
    if (!unknown.empty())
        std::fprintf(err, "%s: warning: %s: not in the card's font, shown as \"-\": %s\n", program, shown.c_str(),
                     unknown.c_str());
    bytes = std::move(mapping.bytes);
    return true;
}

} // namespace tinselby
