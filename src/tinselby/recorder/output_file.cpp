/*
 * Makes output files appear whole or not at all. PendingFile::create makes a temporary file beside
 * the destination and hands out its descriptor; commit renames it over the destination and discard
 * unlinks it. An empty temporaryPath means there is nothing to rename or remove, which also covers
 * devices and pipes written in place. OutputFile puts a stdio stream on top: open, then writes,
 * then finish, which commits unless `held` is set. The remaining functions make folders, tell
 * whether two names reach one file, and enlarge frames.
 */
#include <tinselby/recorder/output_file.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tinselby {

volatile std::sig_atomic_t recorderStopSignal = 0;

// Reads errno itself, so it must be called right after the failing call, before anything else can
// change errno.
std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// Widens each source row once, then copies the result for the other scale - 1 rows. At width 176
// and scale 3 an output row has 528 pixels, and source row 2 starts at 2 * 3 * 528 = 3168. `out`
// must not overlap `pixels`.
void scaleFrame(const std::uint16_t* pixels, int width, int height, int scale, std::uint16_t* out)
{
    const int outWidth = width * scale;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* src = pixels + static_cast<std::size_t>(y) * width;
        std::uint16_t* first = out + static_cast<std::size_t>(y) * scale * outWidth;
        std::uint16_t* d = first;
        for (int x = 0; x < width; ++x)
            for (int i = 0; i < scale; ++i)
                *d++ = src[x];
        for (int i = 1; i < scale; ++i)
            std::memcpy(first + static_cast<std::size_t>(i) * outWidth, first, sizeof(std::uint16_t) * outWidth);
    }
}

bool makeDirectories(const std::string& path, std::string& error)
{
    if (path.empty()) {
        error = "empty folder name";
        return false;
    }
    // Make each missing folder from the top down.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // For "a/b/c" the parts are "a", "a/b" and "a/b/c". EEXIST says only that the name is
        // taken, perhaps by a plain file, so the full path is checked after the loop.
        if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = systemError("cannot make folder", part);
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "not a folder: " + path;
        return false;
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        error = systemError("cannot write into", path);
        return false;
    }
    return true;
}

namespace {

constexpr int MAX_LINKS = 40;  // as the kernel allows in one lookup

} // namespace

// Each round replaces the path by one link's target and stops at a name that is missing or not a
// link, so a dangling link gives the name it points to. A relative target belongs to the link's
// folder: "out/a.gif" pointing to "b.gif" becomes "out/b.gif". The round limit ends circular
// links.
std::string followLinks(std::string path)
{
    for (int i = 0; i < MAX_LINKS; ++i) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size())
            break;
        target.resize(static_cast<std::size_t>(n));
        if (target.empty() || target[0] != '/') {
            const std::size_t slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = target;
    }
    return path;
}

namespace {

mode_t creationMode()
{
    // umask can be read only by setting it, so the second call puts the old value back at once. A
    // mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

FileIdentity identifyFile(const std::string& path)
{
    FileIdentity id;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        id.exists = true;
        id.device = info.st_dev;
        id.inode = info.st_ino;
        return id;
    }
    std::error_code ignored;
    // followLinks comes first because weakly_canonical takes a dangling link for a missing name
    // and would leave it unresolved.
    id.resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(followLinks(path), ignored), ignored)
                      .lexically_normal()
                      .string();
    return id;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
    if (a.exists != b.exists)
        return false;
    return a.exists ? a.device == b.device && a.inode == b.inode : a.resolved == b.resolved;
}

PendingFile::~PendingFile()
{
    discard();
}

int PendingFile::create(const std::string& filePath, const char* suffix, std::string& error)
{
    discard();
    path = followLinks(filePath);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // A device or a FIFO is written as it is; a folder fails here. A
        // FIFO is opened without blocking, which fails while no program
        // reads it: it gets a few seconds to appear instead of forever.
        const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (S_ISFIFO(info.st_mode) ? O_NONBLOCK : 0);
        int fd = ::open(path.c_str(), flags, 0666);
        // ENXIO means that the FIFO has no reader. At 50 ms a round this makes up to 100 more
        // tries, and it ends early on a stop signal.
        for (int waited = 0; fd < 0 && errno == ENXIO && waited < OUTPUT_PIPE_WAIT_MS && recorderStopSignal == 0;
             waited += 50) {
            ::usleep(50 * 1000);
            fd = ::open(path.c_str(), flags, 0666);
        }
        if (fd < 0 && errno == ENXIO) {
            error = "cannot write " + filePath + ": no program reads from this pipe (waited " +
                    std::to_string(OUTPUT_PIPE_WAIT_MS / 1000) + " seconds)";
            return -1;
        }
        // An opened FIFO goes back to blocking mode, so that a full pipe makes later writes wait
        // instead of failing with EAGAIN.
        if (fd < 0)
            error = systemError("cannot write", filePath);
        else if ((flags & O_NONBLOCK) != 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    // The file is replaced by a rename, which its own permissions do not
    // govern; so, as cp would, a file that may not be written is refused,
    // and a replaced file keeps its permissions.
    const bool replacing = ::stat(path.c_str(), &info) == 0;
    if (replacing && ::access(path.c_str(), W_OK) != 0) {
        error = systemError("cannot write", filePath) + " (the file is write-protected; it was left as it is)";
        return -1;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string ending = suffix != nullptr ? suffix : "";
    std::string pattern = folder + "." + name + ".part-XXXXXX" + ending;
    // The destination "out/card.mp4" with the suffix ".mp4" gives "out/.card.mp4.part-XXXXXX.mp4";
    // the suffix length tells mkostemps where the X's are. The new file is open to its owner only,
    // hence the fchmod below.
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(ending.size()), O_CLOEXEC);
    if (fd < 0) {
        // The folder is what cannot be written: say so, naming it.
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            error = systemError("cannot write " + filePath + ": cannot make a file in the folder",
                                folder.empty() ? "." : folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder);
        else
            error = systemError("cannot write", filePath);
        return -1;
    }
    // As the file would have been made under its own name, or as it was.
    ::fchmod(fd, replacing ? info.st_mode & 0777 : creationMode());
    temporaryPath = pattern;
    return fd;
}

bool PendingFile::commit(std::string& error)
{
    if (temporaryPath.empty())
        return true;
    // rename swaps the file in one step, so a reader finds either the old file or the whole new
    // one. The error text is built before discard, whose unlink may change errno.
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        error = systemError("cannot write", path);
        discard();
        return false;
    }
    temporaryPath.clear();
    return true;
}

void PendingFile::discard()
{
    if (!temporaryPath.empty())
        ::unlink(temporaryPath.c_str());
    temporaryPath.clear();
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const std::string& filePath, std::string& error)
{
    discard();
    path = filePath;
    const int fd = target.create(filePath, "", error);
    if (fd < 0)
        return false;
    file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        error = systemError("cannot write", filePath);
        ::close(fd);
        target.discard();
        return false;
    }
    return true;
}

bool OutputFile::write(const void* data, std::size_t bytes, std::string& error)
{
    // After a success, bytes may still sit in the stdio buffer; a full disk can show up as late as
    // the fclose in finish.
    if (std::fwrite(data, 1, bytes, file) != bytes) {
        error = systemError("cannot write", path);
        return false;
    }
    return true;
}

bool OutputFile::finish(bool written, std::string& error)
{
    std::FILE* f = file;
    // Cleared first so that a later discard or the destructor cannot close the stream twice. The
    // test below calls fclose before it looks at `written`, so a failed file is closed too.
    file = nullptr;
    if (f == nullptr)
        return written;
    if (std::fclose(f) != 0 || !written) {
        error = systemError("cannot write", path);
        target.discard();
        return false;
    }
    return held || target.commit(error);
}

void OutputFile::discard()
{
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
    target.discard();
}

} // namespace tinselby
