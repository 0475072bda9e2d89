// Feeds arbitrary files to the TGA loader.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <tinselby/image/files.h>

using namespace tinselby;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    // Headers may name pictures of up to 32,767 x 32,767 pixels, which the
    // loader allocates as asked (2 GiB and more); the fuzzer's memory limit
    // would count that as a failure, so such inputs are passed over.
    if (size >= 16) {
        const std::size_t width = data[12] | (data[13] << 8);
        const std::size_t height = data[14] | (data[15] << 8);
        if (width * height > (std::size_t{1} << 16))
            return 0;
    }
    // Short enough for the loader's 12-character limit, unique per process.
    static const std::string name = "f" + std::to_string(::getpid() % 100000) + ".tga";
    if (programDirectory == nullptr)
        initProgramDirectory();
    const std::string path = programPath(name.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Surface s;
    loadTgaFile(s, name.c_str());
    // Touch every pixel so a wrong size shows up under the sanitizers.
    unsigned sum = 0;
    for (std::size_t i = 0; i < std::size_t{s.width} * s.height; ++i)
        sum += s.pixels[i];
    std::remove(path.c_str());
    return static_cast<int>(sum & 0);
}
