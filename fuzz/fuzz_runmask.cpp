// Fuzzes the .msk loader with arbitrary file contents, then draws whatever it
// accepted through all four run-mask blitters at pseudo-random placements,
// including rectangles outside the sheet, the mask or the tag plane.
//
// Input: byte 0 the sheet height (0..32), byte 1 its width (1..64), bytes
// 2..3 a seed for the placements; the rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <tinselby/gfx/runmask.h>
#include <tinselby/gfx/surface.h>
#include <tinselby/image/files.h>

using namespace tinselby;

namespace {

std::uint32_t nextRandom(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    if (programDirectory == nullptr)
        initProgramDirectory();
    // A name of its own per process (at most 12 characters, the loader's limit).
    static const std::string name = [] {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "fz%05d.msk", static_cast<int>(::getpid() % 100000));
        return std::string(buffer);
    }();
    const std::string path = programPath(name.c_str());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data + 4, 1, size - 4, file);
    std::fclose(file);

    Surface sheet;
    sheet.resize(static_cast<std::uint16_t>(1 + data[1] % 64), static_cast<std::uint16_t>(data[0] % 33));
    for (int k = 0; k < sheet.width * sheet.height; ++k)
        sheet.pixels[k] = static_cast<std::uint16_t>(k * 40503u);

    RunMask mask;
    loadRunMask(mask, name.c_str(), sheet);
    if (mask.runData != nullptr) {
        Surface destination, tags;
        destination.resize(48, 40);
        std::uint32_t seed = data[2] | (data[3] << 8);
        tags.resize(static_cast<std::uint16_t>(40 + nextRandom(seed) % 16),
                    static_cast<std::uint16_t>(30 + nextRandom(seed) % 16));
        for (int round = 0; round < 16; ++round) {
            const int x = static_cast<int>(nextRandom(seed) % 200) - 100;
            const int y = static_cast<int>(nextRandom(seed) % 200) - 100;
            const int sx = static_cast<int>(nextRandom(seed) % (sheet.width + 4));
            const int sy = static_cast<int>(nextRandom(seed) % (sheet.height + 4));
            const int w = static_cast<int>(nextRandom(seed) % (sheet.width + 4));
            const int h = static_cast<int>(nextRandom(seed) % (sheet.height + 4));
            const int mirror = static_cast<int>(nextRandom(seed) % 3);
            const int alpha = static_cast<int>(nextRandom(seed) % 256);
            switch (round % 4) {
            case 0: blitRunMask(destination, x, y, sheet, sx, sy, w, h, mask); break;
            case 1: blitRunMaskMirror(destination, x, y, sheet, sx, sy, w, h, mask, mirror); break;
            case 2: shadeRunMask(destination, x, y, sx, sy, w, h, mask, mirror, tags, alpha & 1, alpha); break;
            default: blitRunMaskAlpha(destination, x, y, sheet, sx, sy, w, h, mask, mirror, alpha); break;
            }
        }
        // Loading again into a mask that holds buffers.
        loadRunMask(mask, name.c_str(), sheet);
    }
    freeRunMask(mask);
    return 0;
}
