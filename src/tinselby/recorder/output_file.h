// What the recorder's writers share: the files they make, the folders those
// files go into, and the frame conversions.
//
// Every output file is opened and closed through OutputFile, so how a file
// comes into being (and how a failure is reported) is decided here for all
// formats at once.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <tinselby/gfx/surface.h>   // red8, green8, blue8

namespace tinselby {

// The signal (SIGINT, SIGTERM, SIGHUP) that asked the recording to stop, set
// by the recorder's handler and 0 until then. Anything that waits (on
// ffmpeg, on a full pipe) gives up once it is set; the recording then ends
// through a full shutdown and removes its files.
extern volatile std::sig_atomic_t recorderStopSignal;

// "WHAT PATH: <the text of errno>", the one-line form of a failed system call.
std::string systemError(const std::string& what, const std::string& path);

// Makes `path`'s folder and its missing parents. False with `error` set when
// it cannot be made or is not a writable folder.
bool makeDirectories(const std::string& path, std::string& error);

// Enlarges a width x height frame `scale` times, nearest neighbour, into
// `out` of (width * scale) x (height * scale) pixels.
void scaleFrame(const std::uint16_t* pixels, int width, int height, int scale, std::uint16_t* out);

// Which file a path reaches: device and inode when it exists (so links and
// other spellings of one file compare equal), else the path with every link
// and "." or ".." resolved.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0, inode = 0;
    std::string resolved;
};
FileIdentity identifyFile(const std::string& path);
// `path` with its symbolic links followed, also a last one that points
// nowhere: the file a writer replaces.
std::string followLinks(std::string path);
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// How long an output that is a FIFO may go without a reader before it is
// refused.
inline constexpr int OUTPUT_PIPE_WAIT_MS = 5000;

// A file that takes the place of `path` only when it is complete. It is
// written under a temporary name in the same folder (so the rename cannot
// cross file systems) and renamed over `path` by commit; discard, or
// destruction before commit, removes it, and whatever `path` held before stays
// as it was. When `path` is a link, the file it points to is replaced. When
// `path` is something other than a regular file (a device such as /dev/null,
// a FIFO) it is written in place, and commit and discard do nothing; a FIFO
// that no program reads within OUTPUT_PIPE_WAIT_MS is refused. An existing
// file that may not be written (as cp would find) is refused too.
struct PendingFile {
    std::string path;           // where the file ends up
    std::string temporaryPath;  // empty when written in place, or once committed or discarded

    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // Creates the file to write for `filePath` (its temporary name ends in
    // `suffix`, for programs that go by the extension). Returns its
    // descriptor, which the caller owns, or -1 with `error` set.
    int create(const std::string& filePath, const char* suffix, std::string& error);
    // Renames the finished file into place. False with `error` set.
    bool commit(std::string& error);
    // Removes the temporary file.
    void discard();
};

// One file being written. `open` creates it under a temporary name; `finish`
// ends it, says whether it was written whole, and then puts it in place,
// unless `held` asks the caller to commit it (so that several outputs go into
// place together, or none). A file that fails, or is destroyed unfinished, is
// removed. Not copyable: it owns its stdio stream.
struct OutputFile {
    std::FILE* file = nullptr;
    std::string path;
    PendingFile target;
    bool held = false;  // finish leaves a complete file for commit()

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates the file for `filePath`. False with `error` set when it cannot.
    bool open(const std::string& filePath, std::string& error);
    // Writes `bytes` bytes at the current position. False with `error` set.
    bool write(const void* data, std::size_t bytes, std::string& error);
    // Closes the file. `written` is the caller's verdict on everything it
    // wrote; false from it, or a failed close, gives false with `error` set
    // and removes the file. Finishing a file that is not open returns
    // `written` untouched.
    bool finish(bool written, std::string& error);
    // Puts a held, finished file in place. False with `error` set.
    bool commit(std::string& error) { return target.commit(error); }
    // Removes the file, finished or not.
    void discard();
};

} // namespace tinselby
