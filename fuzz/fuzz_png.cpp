// Feeds arbitrary files to the PNG reader, from memory and from a file, and
// stops when the two disagree or when a picture read does not come back
// unchanged through the writer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tinselby/image/png.h>

using namespace tinselby;

namespace {

bool samePixels(const Surface& a, const Surface& b)
{
    const std::size_t count = std::size_t{a.width} * a.height;
    return a.width == b.width && a.height == b.height &&
           (count == 0 || std::memcmp(a.pixels, b.pixels, count * 2) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    Surface picture, mask;
    const Error fromBytes = loadPngBytes(picture, {data, size}, &mask);
    // Touch every pixel so a wrong size shows up under the sanitizers.
    unsigned sum = 0;
    for (std::size_t i = 0; i < std::size_t{picture.width} * picture.height; ++i)
        sum += picture.pixels[i] + mask.pixels[i];

    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tinselby-fuzz-" +
               std::to_string(::getpid()) + ".png";
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Surface filePicture, fileMask;
    const Error fromFile = loadPng(filePicture, path.c_str(), &fileMask);
    std::remove(path.c_str());
    if (fromBytes.code != fromFile.code || !samePixels(picture, filePicture) || !samePixels(mask, fileMask))
        std::abort();  // the two forms of one reader disagree

    if (fromBytes.ok()) {
        std::vector<std::uint8_t> saved;
        Surface back, backMask;
        if (!savePngBytes(picture, saved, &mask).ok() || !loadPngBytes(back, saved, &backMask).ok() ||
            !samePixels(picture, back))
            std::abort();  // what was read does not survive the writer
        for (std::size_t i = 0; i < std::size_t{mask.width} * mask.height; ++i)
            if (((mask.pixels[i] ^ backMask.pixels[i]) & 0x07E0) != 0)
                std::abort();
    }
    return static_cast<int>(sum & 0);
}
