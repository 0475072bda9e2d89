#include <tinselby/image/files.h>

#include <tinselby/image/file_read.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace tinselby {

char* programDirectory = nullptr;

namespace detail {

File openForReading(const char* path, std::size_t* sizeBytes)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return File();
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return File();
    }
    File file(::fdopen(fd, "rb"));
    if (!file)
        ::close(fd);
    else if (sizeBytes != nullptr)
        *sizeBytes = static_cast<std::size_t>(info.st_size);
    return file;
}

} // namespace detail

namespace {

using detail::File;
using detail::openForReading;
using detail::ReadBytes;

using detail::FreeDeleter;

// A zero-filled buffer, so a short file never exposes unset memory.
std::unique_ptr<unsigned char[], FreeDeleter> zeroedBuffer(std::size_t bytes)
{
    return std::unique_ptr<unsigned char[], FreeDeleter>(static_cast<unsigned char*>(std::calloc(bytes, 1)));
}

constexpr std::size_t TGA_HEADER_BYTES = 18;

// What the loader takes from an 18-byte TGA header: the size (little-endian
// at bytes 12 and 14) and the layout (depth byte 8: colour-mapped).
struct TgaHeader {
    std::uint32_t width = 0, height = 0;
    bool indexed = false;
};

TgaHeader readTgaHeader(const std::uint8_t* header)
{
    return {std::uint32_t{header[12]} | (std::uint32_t{header[13]} << 8),
            std::uint32_t{header[14]} | (std::uint32_t{header[15]} << 8), header[16] == 8};
}

// The number of bytes from the start of a TGA file that the loader uses;
// 0 when the header names a size the loader refuses (the data model keeps
// sizes below 32,768).
std::size_t tgaBytesUsed(const TgaHeader& tga)
{
    if (tga.width >= 32768 || tga.height >= 32768)
        return 0;
    const std::size_t count = std::size_t{tga.width} * tga.height;
    return tga.indexed ? count + 788 : (count + 10) * 2;
}

// The bytes a file must hold for its picture to be loaded: the header, and
// when there are pixels, all of them (for the 8-bit layout after its colour
// map): what the loader reads, less the 2 spare bytes it reads beyond.
std::size_t tgaBytesNeeded(const TgaHeader& tga)
{
    return std::size_t{tga.width} * tga.height == 0 ? TGA_HEADER_BYTES : tgaBytesUsed(tga) - 2;
}

constexpr std::uint16_t pack888(unsigned red, unsigned green, unsigned blue)
{
    return static_cast<std::uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}

} // namespace

void initProgramDirectory()
{
    releaseProgramDirectory();
    char path[PATH_MAX + 1] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
    std::size_t length = 0;
    if (n > 0) {
        // The folder's length with its trailing separator.
        for (ssize_t i = n; i > 0; --i)
            if (path[i - 1] == '/') {
                length = static_cast<std::size_t>(i);
                break;
            }
    }
    if (length == 0) {
        path[0] = '/';
        length = 1;
    }
    programDirectory = static_cast<char*>(std::malloc(length + 1));
    if (programDirectory == nullptr)
        return;
    std::memcpy(programDirectory, path, length);
    programDirectory[length] = '\0';
}

void releaseProgramDirectory()
{
    std::free(programDirectory);
    programDirectory = nullptr;
}

std::string programPath(const char* name, int limit)
{
    std::string path = programDirectory != nullptr ? programDirectory : "";
    if (name == nullptr)
        return path;
    std::size_t length = std::strlen(name);
    if (limit >= 0 && length > static_cast<std::size_t>(limit))
        length = static_cast<std::size_t>(limit);
    path.append(name, length);
    return path;
}

Error tryLoadTgaBytes(Surface& surface, std::span<const std::uint8_t> bytes)
{
    // Bytes past the end read as 0, as from a short file.
    const auto at = [bytes](std::size_t i) -> unsigned { return i < bytes.size() ? bytes[i] : 0u; };
    std::uint8_t header[TGA_HEADER_BYTES];
    for (std::size_t i = 0; i < TGA_HEADER_BYTES; ++i)
        header[i] = static_cast<std::uint8_t>(at(i));
    // A header that promises more than the bytes hold is refused before
    // anything is allocated: no file costs far more storage than its size.
    const TgaHeader tga = readTgaHeader(header);
    if (tgaBytesUsed(tga) == 0)
        return makeError(ErrorCode::tooLarge, "a width or height of 32768 or more");
    if (bytes.size() < tgaBytesNeeded(tga))
        return makeError(ErrorCode::truncated, "the file holds less than its header promises");
    const std::uint32_t width = tga.width;
    const std::uint32_t height = tga.height;

    // New storage is had before the Surface is touched, so a failed
    // allocation leaves it as it was.
    Surface fresh;
    fresh.width = static_cast<std::uint16_t>(width);
    fresh.height = static_cast<std::uint16_t>(height);
    fresh.allocate();
    if (std::size_t{width} * height != 0 && fresh.pixels == nullptr)
        return makeError(ErrorCode::noMemory, "no storage for the pixels");
    surface = std::move(fresh);

    std::uint16_t* out = surface.pixels;
    if (tga.indexed) {
        std::uint16_t palette[256];
        for (std::size_t i = 0; i < 256; ++i)
            palette[i] = pack888(at(20 + 3 * i), at(19 + 3 * i), at(18 + 3 * i));
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::size_t row = 786 + std::size_t{height - 1 - y} * width;
            for (std::uint32_t x = 0; x < width; ++x)
                *out++ = palette[at(row + x)];
        }
    } else {
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::size_t row = 18 + 2 * std::size_t{height - 1 - y} * width;
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned v = at(row + 2 * x) | (at(row + 2 * x + 1) << 8);
                // Red and blue keep their five bits; the five green bits fill the
                // top of the six-bit field; bit 15 (attribute) is dropped.
                *out++ = static_cast<std::uint16_t>((((v >> 10) & 0x1F) << 11) | (((v >> 5) & 0x1F) << 6) | (v & 0x1F));
            }
        }
    }
    return Error{};
}

int loadTgaBytes(Surface& surface, std::span<const std::uint8_t> bytes)
{
    return tryLoadTgaBytes(surface, bytes).ok() ? 1 : 0;
}

Error tryLoadTgaPath(Surface& surface, const char* path)
{
    File file = openForReading(path);
    if (!file)
        return makeError(ErrorCode::cannotOpen, path);
    // The header says how much of the file the picture takes; nothing after
    // that is read.
    ReadBytes read;
    if (!read.readUpTo(file.get(), TGA_HEADER_BYTES))
        return makeError(ErrorCode::noMemory, "no storage for the file");
    std::uint8_t header[TGA_HEADER_BYTES] = {};
    std::memcpy(header, read.data.get(), read.size);
    // The bytes' loader checks that the file holds what its header promises.
    const std::size_t used = tgaBytesUsed(readTgaHeader(header));
    if (used == 0)
        return makeError(ErrorCode::tooLarge, "a width or height of 32768 or more");
    if (!read.readUpTo(file.get(), used))
        return makeError(ErrorCode::noMemory, "no storage for the file");
    file.reset();
    return tryLoadTgaBytes(surface, read.bytes());
}

int loadTgaPath(Surface& surface, const char* path)
{
    return tryLoadTgaPath(surface, path).ok() ? 1 : 0;
}

Error tryLoadTgaFile(Surface& surface, const char* name)
{
    return tryLoadTgaPath(surface, programPath(name, 12).c_str());
}

int loadTgaFile(Surface& surface, const char* name)
{
    return tryLoadTgaFile(surface, name).ok() ? 1 : 0;
}

Error tryLoadRunMaskPath(RunMask& mask, const char* path, const Surface& sheet)
{
    File file = openForReading(path);
    if (!file)
        return makeError(ErrorCode::cannotOpen, path);
    // The row table and the size field, then as much run data as they name.
    const std::size_t head = std::size_t{sheet.height} * 3 + 3;
    ReadBytes read;
    if (!read.readUpTo(file.get(), head))
        return makeError(ErrorCode::noMemory, "no storage for the file");
    if (read.size < head)
        return makeError(ErrorCode::truncated, "shorter than the row table and the run data's size");
    const std::uint8_t* size = read.data.get() + head - 3;
    const std::size_t runBytes = (std::size_t{size[0]} << 16) | (std::size_t{size[1]} << 8) | size[2];
    if (!read.readUpTo(file.get(), head + runBytes))
        return makeError(ErrorCode::noMemory, "no storage for the file");
    file.reset();
    return tryLoadRunMaskBytes(mask, read.bytes(), sheet);
}

int loadRunMaskPath(RunMask& mask, const char* path, const Surface& sheet)
{
    return tryLoadRunMaskPath(mask, path, sheet).ok() ? 1 : 0;
}

Error tryLoadRunMask(RunMask& mask, const char* name, const Surface& sheet)
{
    return tryLoadRunMaskPath(mask, programPath(name, 12).c_str(), sheet);
}

void loadRunMask(RunMask& mask, const char* name, const Surface& sheet)
{
    tryLoadRunMask(mask, name, sheet);
}

Error tryWriteCoverageFile(const Surface& plane, const char* path)
{
    constexpr int PLANE_WIDTH = 176;
    constexpr int PLANE_HEIGHT = 220;
    if (plane.pixels == nullptr || std::size_t{plane.width} * plane.height < std::size_t{PLANE_WIDTH} * PLANE_HEIGHT)
        return makeError(ErrorCode::invalidArgument, "the plane holds fewer than 176 x 220 pixels");
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return makeError(ErrorCode::cannotWrite, path);
    // One line at a time: each value as unsigned decimal followed by ", ".
    char line[PLANE_WIDTH * 7 + 2];
    const std::uint16_t* value = plane.pixels;
    bool written = true;
    for (int row = 0; row < PLANE_HEIGHT; ++row) {
        char* out = line;
        for (int i = 0; i < PLANE_WIDTH; ++i, ++value) {
            out = std::to_chars(out, line + sizeof line, *value).ptr;
            *out++ = ',';
            *out++ = ' ';
        }
        *out++ = '\r';
        *out++ = '\n';
        const auto length = static_cast<std::size_t>(out - line);
        written = written && std::fwrite(line, 1, length, file) == length;
    }
    // Success and "cannot be created" must not look alike to the caller, so
    // the result is 1 for a complete file rather than fclose's 0.
    const bool closed = std::fclose(file) == 0;
    if (!written)
        return makeError(ErrorCode::cannotWrite, "a write to the file failed");
    if (!closed)
        return makeError(ErrorCode::cannotWrite, "closing the file failed");
    return Error{};
}

int writeCoverageFile(const Surface& plane, const char* path)
{
    return tryWriteCoverageFile(plane, path).ok() ? 1 : 0;
}

Error tryDumpCoverage(const Surface& plane)
{
    return tryWriteCoverageFile(plane, programPath("mask.msk", 20).c_str());
}

int dumpCoverage(const Surface& plane)
{
    return tryDumpCoverage(plane).ok() ? 1 : 0;
}

Error tryReadProgramFile(std::uint32_t context, const char* name)
{
    const std::string path = programPath(name);
    File file = openForReading(path.c_str());
    if (!file)
        return makeError(ErrorCode::cannotOpen, path.c_str());
    auto buffer = zeroedBuffer(PROGRAM_FILE_BUFFER_BYTES);
    if (!buffer)
        return makeError(ErrorCode::noMemory, "no storage for the data");
    const std::size_t got = std::fread(buffer.get(), 1, PROGRAM_FILE_BUFFER_BYTES, file.get());
    file.reset();
    processFileData(buffer.get(), got, context);
    return Error{};
}

int readProgramFile(std::uint32_t context, const char* name)
{
    // An opened file counts as read, even when no buffer could be had.
    const Error error = tryReadProgramFile(context, name);
    return error.ok() || error.code == ErrorCode::noMemory ? 1 : 0;
}

void processFileData(const unsigned char* data, std::size_t length, std::uint32_t context)
{
    (void)data;
    (void)length;
    (void)context;
}

} // namespace tinselby
