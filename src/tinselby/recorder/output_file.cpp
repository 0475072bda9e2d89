#include <tinselby/recorder/output_file.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tinselby {

std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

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

OutputFile::~OutputFile()
{
    if (file != nullptr)
        std::fclose(file);
}

bool OutputFile::open(const std::string& filePath, std::string& error)
{
    path = filePath;
    file = std::fopen(filePath.c_str(), "wb");
    if (file == nullptr) {
        error = systemError("cannot write", filePath);
        return false;
    }
    return true;
}

bool OutputFile::write(const void* data, std::size_t bytes, std::string& error)
{
    if (std::fwrite(data, 1, bytes, file) != bytes) {
        error = systemError("cannot write", path);
        return false;
    }
    return true;
}

bool OutputFile::finish(bool written, std::string& error)
{
    std::FILE* f = file;
    file = nullptr;
    if (f == nullptr)
        return written;
    if (std::fclose(f) != 0 || !written) {
        error = systemError("cannot write", path);
        return false;
    }
    return true;
}

} // namespace tinselby
