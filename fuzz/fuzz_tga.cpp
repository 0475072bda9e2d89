// Feeds arbitrary files to the TGA loaders (the card's fixed-rule one and
// the general reader), from memory and from a file, and stops when the two
// forms of either disagree.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tinselby/image/files.h>
#include <tinselby/image/tga.h>

using namespace tinselby;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    // Every header is tried, up to 32,767 x 32,767: the loader allocates a
    // picture only when the input holds its pixels, so no input costs more
    // than about twice its own size.
    Surface fromBytes;
    const int bytesResult = loadTgaBytes(fromBytes, {data, size});
    // Touch every pixel so a wrong size shows up under the sanitizers.
    unsigned sum = 0;
    for (std::size_t i = 0; i < std::size_t{fromBytes.width} * fromBytes.height; ++i)
        sum += fromBytes.pixels[i];

    // The same bytes as a file, one per process.
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tinselby-fuzz-" +
               std::to_string(::getpid()) + ".tga";
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Surface fromFile;
    const int fileResult = loadTgaPath(fromFile, path.c_str());

    Surface image, mask, fileImage, fileMask;
    const Error imageResult = loadTgaImageBytes(image, {data, size}, &mask);
    const Error fileImageResult = loadTgaImage(fileImage, path.c_str(), &fileMask);
    std::remove(path.c_str());
    const std::size_t imageCount = std::size_t{image.width} * image.height;
    for (std::size_t i = 0; i < imageCount; ++i)
        sum += image.pixels[i] + mask.pixels[i];
    if (imageResult.code != fileImageResult.code || image.width != fileImage.width ||
        image.height != fileImage.height ||
        (imageCount != 0 && (std::memcmp(image.pixels, fileImage.pixels, imageCount * 2) != 0 ||
                             std::memcmp(mask.pixels, fileMask.pixels, imageCount * 2) != 0)))
        std::abort();  // the two forms of the general reader disagree
    const std::size_t count = std::size_t{fromBytes.width} * fromBytes.height;
    if (bytesResult != fileResult || fromFile.width != fromBytes.width || fromFile.height != fromBytes.height ||
        (count != 0 && std::memcmp(fromFile.pixels, fromBytes.pixels, count * 2) != 0))
        std::abort();  // the two forms of one loader disagree
    return static_cast<int>(sum & 0);
}
