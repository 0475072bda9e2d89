/*
 * Makes an MP4 by feeding raw RGB565 pictures and 16-bit sound to an ffmpeg child process over two
 * pipes. addFrame and addSamples copy their data through push into one ring buffer per stream, and
 * pump writes both rings to the pipes without blocking on either, since ffmpeg may want one stream
 * before it takes more of the other. finish drains the rings, closes the pipes, waits for ffmpeg
 * and puts the file in place; abort ends ffmpeg and discards the file. `child` is the process
 * still to be waited for, or -1, and a nonzero recorderStopSignal makes pump fail.
 */
#include <tinselby/recorder/mp4_writer.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tinselby/recorder/output_file.h>
#include <unistd.h>

extern char** environ;

namespace tinselby {

// TINSELBY_FFMPEG replaces the search: when it is set but not executable the result is empty, with
// no fallback to PATH. Otherwise the first match in PATH order wins.
std::string findFfmpeg()
{
    if (const char* chosen = std::getenv("TINSELBY_FFMPEG"); chosen != nullptr)
        return ::access(chosen, X_OK) == 0 ? std::string(chosen) : std::string();
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    const std::string folders = path;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', start);
        std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty PATH entry, as in "/a::/b" or after a trailing colon, means the current
        // directory.
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/ffmpeg";
        struct stat info {};
        // The regular-file test is needed because a directory named ffmpeg can pass X_OK too.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            return {};
        start = colon + 1;
    }
}

namespace {

constexpr std::size_t VIDEO_BUFFER_BYTES = 8u << 20;   // about 100 frames at scale 1
constexpr std::size_t AUDIO_BUFFER_BYTES = 4u << 20;
// Counted in pump as poll timeouts of one second each.
constexpr int FFMPEG_IDLE_LIMIT_S = 30;

// A pipe whose write end stays here: close-on-exec and non-blocking, moved
// above the standard descriptors so the child's dup2 calls cannot collide.
bool makePipe(int& readEnd, int& writeEnd)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    // The child gets its ends as descriptors 0 and 3. Were a read end already one of those, one
    // dup2 could overwrite the other's source, or leave close-on-exec set on a descriptor copied
    // onto itself.
    readEnd = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[0]);
    ::close(fds[1]);
    // A failed duplicate leaves -1 in its place; the caller closes whichever ends were made.
    if (readEnd < 0 || writeEnd < 0)
        return false;
    // Only the write end is non-blocking, so pump gets EAGAIN from a full pipe while ffmpeg's
    // reads still wait for data.
    return ::fcntl(writeEnd, F_SETFL, O_NONBLOCK) == 0;
}

} // namespace

bool Mp4Writer::open(const std::string& ffmpeg, const std::string& filePath, int w, int h, int k,
                     int framePeriodMs, std::uint32_t sampleRate, int channels, std::string& error)
{
    path = filePath;
    width = w;
    height = h;
    scale = k;
    scaled.resize(static_cast<std::size_t>(w) * k * h * k);
    // Two bytes a pixel and room for two frames. At 2560x1440 that is 14,745,600 bytes, which
    // exceeds the 8 MiB minimum and is used instead.
    video.pending.resize(std::max<std::size_t>(VIDEO_BUFFER_BYTES, scaled.size() * 2 * 2));
    audio.pending.resize(AUDIO_BUFFER_BYTES);

    // Fail early, with the path in the message, when the file cannot be made.
    // ffmpeg writes under the temporary name (whose ending tells it the
    // format); finish puts the file in place only when ffmpeg made it.
    const int probe = target.create(filePath, ".mp4", error);
    if (probe < 0)
        return false;
    ::close(probe);

    int videoRead = -1, audioRead = -1;
    if (!makePipe(videoRead, video.fd) || !makePipe(audioRead, audio.fd)) {
        error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
        if (videoRead >= 0)
            ::close(videoRead);
        if (audioRead >= 0)
            ::close(audioRead);
        closeAll();
        return false;
    }

    const std::string size = std::to_string(w * k) + "x" + std::to_string(h * k);
    // Given as a fraction, the rate is exact: 66 ms becomes 1000/66, not a rounded 15.15.
    const std::string rate = "1000/" + std::to_string(framePeriodMs);
    const std::string audioRate = std::to_string(sampleRate);
    const std::string audioChannels = std::to_string(channels);
    // "file:" keeps ffmpeg from reading the name as an option or a protocol.
    const std::string output = "file:" + (target.temporaryPath.empty() ? target.path : target.temporaryPath);
    // -y is needed because the probe has already created the file, and -nostdin because standard
    // input carries the pictures. The pointers refer to the strings above, which must live until
    // the spawn.
    const char* args[] = {ffmpeg.c_str(), "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                          // Both inputs are raw with their formats given: no probing, which
                          // would wait for seconds of one stream before reading the other.
                          "-probesize", "32", "-analyzeduration", "0",
                          "-f", "rawvideo", "-pixel_format", "rgb565le", "-video_size", size.c_str(),
                          "-framerate", rate.c_str(), "-i", "pipe:0",
                          "-probesize", "32", "-analyzeduration", "0",
                          "-f", "s16le", "-ar", audioRate.c_str(), "-ac", audioChannels.c_str(), "-i", "pipe:3",
                          "-map", "0:v", "-map", "1:a",
                          "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p",
                          "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", output.c_str(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copies lose close-on-exec, so they survive into ffmpeg while the write ends do not.
    // If ffmpeg held a write end itself, it would never see that stream end.
    posix_spawn_file_actions_adddup2(&actions, videoRead, 0);
    posix_spawn_file_actions_adddup2(&actions, audioRead, 3);
    const int spawned = posix_spawn(&child, ffmpeg.c_str(), &actions, nullptr, const_cast<char* const*>(args),
                                    environ);
    // The read ends are closed here whether or not the spawn worked: while this process kept one,
    // writing to a dead ffmpeg would not fail with EPIPE.
    posix_spawn_file_actions_destroy(&actions);
    ::close(videoRead);
    ::close(audioRead);
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) {
        // The value is not dependable after a failed spawn, and the destructor and abort act on
        // any positive one.
        child = -1;
        error = "cannot start " + ffmpeg + ": " + std::strerror(spawned);
        closeAll();
        return false;
    }
    return true;
}

// A successful push has copied the whole image, so the caller may reuse `pixels` at once.
bool Mp4Writer::addFrame(const std::uint16_t* pixels, std::string& error)
{
    const std::uint16_t* image = pixels;
    if (scale != 1) {
        scaleFrame(pixels, width, height, scale, scaled.data());
        image = scaled.data();
    }
    const std::size_t count = static_cast<std::size_t>(width) * scale * height * scale;
    // rgb565le: the low byte first, whatever the machine.
    if constexpr (std::endian::native == std::endian::little) {
        return push(video, reinterpret_cast<const std::uint8_t*>(image), count * 2, error);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t bytes[2] = {static_cast<std::uint8_t>(image[i]), static_cast<std::uint8_t>(image[i] >> 8)};
            if (!push(video, bytes, 2, error))
                return false;
        }
        return true;
    }
}

// `frameCount` counts samples per channel: 480 with 2 channels is 960 values, or 1,920 bytes.
bool Mp4Writer::addSamples(const std::int16_t* samples, int frameCount, int channels, std::string& error)
{
    const std::size_t count = static_cast<std::size_t>(frameCount) * channels;
    if constexpr (std::endian::native == std::endian::little) {
        return push(audio, reinterpret_cast<const std::uint8_t*>(samples), count * 2, error);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            // Made unsigned so the bytes come from the two's complement pattern: -2 is 0xFFFE and
            // goes out as 0xFE, 0xFF.
            const auto v = static_cast<std::uint16_t>(samples[i]);
            std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
            if (!push(audio, bytes, 2, error))
                return false;
        }
        return true;
    }
}

// Stores all the bytes before returning, waiting for room when the ring is full, then offers them
// to ffmpeg without waiting.
bool Mp4Writer::push(Pipe& pipe, const std::uint8_t* data, std::size_t bytes, std::string& error)
{
    while (bytes > 0) {
        const std::size_t capacity = pipe.pending.size();
        // pump returns once either stream has moved, so this ring may still be full and is tested
        // again.
        if (pipe.size == capacity) {
            // Full: wait until ffmpeg takes some of either stream.
            if (!pump(true, error))
                return false;
            continue;
        }
        const std::size_t tail = (pipe.head + pipe.size) % capacity;
        // A copy stops at the end of the buffer and the next round goes on at 0. With capacity 8,
        // head 6 and size 1, the tail is 7: one byte goes there, the rest from 0.
        const std::size_t n = std::min({bytes, capacity - pipe.size, capacity - tail});
        std::memcpy(pipe.pending.data() + tail, data, n);
        pipe.size += n;
        data += n;
        bytes -= n;
    }
    return pump(false, error);
}

// Writes what the pipes will take from both rings. Without `wait` it makes one pass; with it, it
// returns after some bytes of either stream have gone, or when there is nothing to send.
bool Mp4Writer::pump(bool wait, std::string& error)
{
    int idleSeconds = 0;
    for (;;) {
        // Tested on every round, so a poll interrupted by the signal ends here.
        if (recorderStopSignal != 0) {
            error = "stopped";
            return false;
        }
        bool progress = false;
        for (Pipe* p : {&video, &audio}) {
            while (p->size > 0 && p->fd >= 0) {
                const std::size_t capacity = p->pending.size();
                // Only the bytes up to the end of the buffer are contiguous; a wrapped remainder
                // goes in the next write.
                const std::size_t n = std::min(p->size, capacity - p->head);
                const ssize_t done = ::write(p->fd, p->pending.data() + p->head, n);
                if (done < 0) {
                    if (errno == EINTR)
                        continue;
                    // This pipe is full, so go on to the other stream.
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        break;
                    // EPIPE means ffmpeg closed its end; if it has exited, its status makes the
                    // better message. The error gets this far only while SIGPIPE does not end the
                    // process.
                    if (errno == EPIPE && childGone(error))
                        return false;
                    error = std::string("cannot feed ffmpeg: ") + std::strerror(errno);
                    return false;
                }
                p->head = (p->head + static_cast<std::size_t>(done)) % capacity;
                p->size -= static_cast<std::size_t>(done);
                progress = true;
            }
        }
        if (!wait || progress)
            return true;
        pollfd fds[2];
        nfds_t count = 0;
        // Only streams with data are polled: an empty one would usually be writable at once and
        // turn the wait into a busy loop.
        for (Pipe* p : {&video, &audio})
            if (p->size > 0 && p->fd >= 0)
                fds[count++] = {p->fd, POLLOUT, 0};
        if (count == 0)
            return true;
        const int ready = ::poll(fds, count, 1000);
        if (ready < 0 && errno != EINTR) {
            error = std::string("cannot feed ffmpeg: ") + std::strerror(errno);
            return false;
        }
        // A second without room may mean ffmpeg has died, so look before counting it as idle.
        if (ready == 0 && childGone(error))
            return false;
        if (ready == 0 && ++idleSeconds >= FFMPEG_IDLE_LIMIT_S) {
            error = "ffmpeg took no data for " + std::to_string(FFMPEG_IDLE_LIMIT_S) + " seconds; giving up";
            return false;
        }
    }
}

// Reaps ffmpeg if it has exited, without waiting, and puts its status in `error`. `child` becomes
// -1 so that nothing waits for or signals that process id later.
bool Mp4Writer::childGone(std::string& error)
{
    if (child < 0)
        return false;
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done != child)
        return false;
    child = -1;
    // A death by signal is shown the shell's way, as 128 plus its number: SIGKILL, 9, gives 137.
    error = "ffmpeg stopped before the recording ended (exit status " +
            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
    return true;
}

bool Mp4Writer::finish(std::string& error)
{
    // Hand ffmpeg everything and end each stream as soon as it has gone: the
    // encoder holds frames back until the pictures end, and only then does
    // ffmpeg take the rest of the sound.
    for (;;) {
        // Closing the write end is what tells ffmpeg the stream has ended, so it must wait until
        // the ring is empty.
        for (Pipe* p : {&video, &audio})
            if (p->size == 0 && p->fd >= 0) {
                ::close(p->fd);
                p->fd = -1;
            }
        if (video.fd < 0 && audio.fd < 0)
            break;
        if (!pump(true, error)) {
            if (recorderStopSignal != 0) {
                // pump has already set `error` to "stopped".
                abort();  // stopped: ffmpeg does not get to finish either
                return false;
            }
            // An ffmpeg that is still running stays in `child`, and the destructor waits for it.
            closeAll();
            target.discard();
            return false;
        }
    }
    // There is no process to wait for, as after a failed open; a reason already in `error` is
    // kept.
    if (child < 0) {
        if (error.empty())
            error = "ffmpeg did not make " + path;
        target.discard();
        return false;
    }
    int status = 0;
    pid_t done;
    do
        done = ::waitpid(child, &status, 0);
    while (done < 0 && errno == EINTR && recorderStopSignal == 0);
    // The interrupted wait did not reap ffmpeg, so abort can still signal it and collect it.
    if (done < 0 && recorderStopSignal != 0) {
        abort();
        error = "stopped";
        return false;
    }
    child = -1;
    if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "ffmpeg could not make " + path + " (exit status " +
                std::to_string(done < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                ")";
        target.discard();
        return false;
    }
    // With `held` set this succeeds without committing, and the file is not put in place here.
    return held || target.commit(error);
}

// Gives up the recording. ffmpeg is reaped before the file is discarded, so it is no longer
// writing to it.
void Mp4Writer::abort()
{
    closeAll();
    // The test matters: kill with -1 would signal every process this one may signal.
    if (child > 0) {
        ::kill(child, SIGTERM);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        child = -1;
    }
    target.discard();
}

// Drops whatever is still in the rings. Setting each descriptor to -1 makes a second call
// harmless, and keeps a reused number from being closed.
void Mp4Writer::closeAll()
{
    for (Pipe* p : {&video, &audio})
        if (p->fd >= 0) {
            ::close(p->fd);
            p->fd = -1;
        }
}

// The pipes are closed first so that ffmpeg sees both streams end and can exit; waiting with them
// open could last for ever.
Mp4Writer::~Mp4Writer()
{
    closeAll();
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace tinselby
