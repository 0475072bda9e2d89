#include <tinselby/image/files.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace tinselby {

char* programDirectory = nullptr;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

File openForReading(const std::string& path)
{
    return File(std::fopen(path.c_str(), "rb"));
}

// A zero-filled buffer, so a short file never exposes unset memory.
std::unique_ptr<unsigned char[], FreeDeleter> zeroedBuffer(std::size_t bytes)
{
    return std::unique_ptr<unsigned char[], FreeDeleter>(static_cast<unsigned char*>(std::calloc(bytes, 1)));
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

int loadTgaFile(Surface& surface, const char* name)
{
    const std::string path = programPath(name, 12);
    unsigned char header[18] = {};
    {
        File file = openForReading(path);
        if (!file)
            return 0;
        if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
            // A file shorter than its header reads as zeros from where it ends.
        }
    }
    const std::uint32_t width = header[12] | (header[13] << 8);
    const std::uint32_t height = header[14] | (header[15] << 8);
    const bool indexed = header[16] == 8;
    // The data model keeps sizes below 32,768.
    if (width >= 32768 || height >= 32768)
        return 0;

    const std::size_t count = std::size_t{width} * height;
    const std::size_t bytes = indexed ? count + 788 : (count + 10) * 2;
    auto buffer = zeroedBuffer(bytes);
    if (!buffer)
        return 0;

    // New storage is had before the Surface is touched, so a failed
    // allocation leaves it as it was.
    Surface fresh;
    fresh.width = static_cast<std::uint16_t>(width);
    fresh.height = static_cast<std::uint16_t>(height);
    fresh.allocate();
    if (count != 0 && fresh.pixels == nullptr)
        return 0;
    std::swap(surface.pixels, fresh.pixels);
    surface.width = fresh.width;
    surface.height = fresh.height;
    surface.clip = fresh.clip;

    {
        File file = openForReading(path);
        if (!file)
            return 0;
        const std::size_t got = std::fread(buffer.get(), 1, bytes, file.get());
        (void)got;  // the rest of the buffer stays zero
    }
    const unsigned char* data = buffer.get();
    std::uint16_t* out = surface.pixels;
    if (indexed) {
        std::uint16_t palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = pack888(data[20 + 3 * i], data[19 + 3 * i], data[18 + 3 * i]);
        for (std::uint32_t y = 0; y < height; ++y) {
            const unsigned char* row = data + 786 + std::size_t{height - 1 - y} * width;
            for (std::uint32_t x = 0; x < width; ++x)
                *out++ = palette[row[x]];
        }
    } else {
        for (std::uint32_t y = 0; y < height; ++y) {
            const unsigned char* row = data + 18 + 2 * std::size_t{height - 1 - y} * width;
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
                // Red and blue keep their five bits; the five green bits fill the
                // top of the six-bit field; bit 15 (attribute) is dropped.
                *out++ = static_cast<std::uint16_t>((((v >> 10) & 0x1F) << 11) | (((v >> 5) & 0x1F) << 6) | (v & 0x1F));
            }
        }
    }
    return 1;
}

int readProgramFile(std::uint32_t context, const char* name)
{
    File file = openForReading(programPath(name));
    if (!file)
        return 0;
    auto buffer = zeroedBuffer(PROGRAM_FILE_BUFFER_BYTES);
    if (!buffer)
        return 1;
    const std::size_t got = std::fread(buffer.get(), 1, PROGRAM_FILE_BUFFER_BYTES, file.get());
    file.reset();
    processFileData(buffer.get(), got, context);
    return 1;
}

void processFileData(const unsigned char* data, std::size_t length, std::uint32_t context)
{
    (void)data;
    (void)length;
    (void)context;
}

} // namespace tinselby
