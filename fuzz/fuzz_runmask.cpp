// Fuzzes the .msk reader with arbitrary file contents, from memory and from a
// file (stopping when the two disagree), then draws whatever it accepted
// through all four run-mask blitters at pseudo-random placements, including
// rectangles outside the sheet, the mask or the tag plane, with the pixel
// kernel build picked by the seed. The upright copy through the spans the
// loader decoded is compared with the record walk (the same mask without
// them), stopping when the two draw differently.
//
// Input: byte 0 the sheet height (0..32), byte 1 its width (1..64), bytes
// 2..3 a seed for the placements; the rest is the file.
//
// The seeds in fuzz/corpus/ are written by tools/fuzz-seeds.py, which encodes
// this input layout: change the two together.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include <tinselby/gfx/kernels.h>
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
    const std::span<const std::uint8_t> file(data + 4, size - 4);
    Surface sheet;
    sheet.resize(static_cast<std::uint16_t>(1 + data[1] % 64), static_cast<std::uint16_t>(data[0] % 33));
    for (int k = 0; k < sheet.width * sheet.height; ++k)
        sheet.pixels[k] = static_cast<std::uint16_t>(k * 40503u);

    RunMask mask;
    const int fromBytes = loadRunMaskBytes(mask, file, sheet);

    // The same bytes from a file must give the same mask.
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tinselby-fuzz-" +
               std::to_string(::getpid()) + ".msk";
    }();
    if (std::FILE* f = std::fopen(path.c_str(), "wb"); f != nullptr) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        RunMask fromFile;
        const int fileResult = loadRunMaskPath(fromFile, path.c_str(), sheet);
        std::remove(path.c_str());
        const bool same = fileResult == fromBytes && fromFile.rowCount == mask.rowCount &&
                          fromFile.runDataBytes == mask.runDataBytes &&
                          (fromBytes == 0 ||
                           (std::memcmp(fromFile.rowTable, mask.rowTable, std::size_t{mask.rowCount} * 3) == 0 &&
                            std::memcmp(fromFile.runData, mask.runData, mask.runDataBytes) == 0));
        freeRunMask(fromFile);
        if (!same)
            std::abort();  // the two forms of one loader disagree
    }

    if (mask.runData != nullptr) {
        Surface destination, tags;
        destination.resize(48, 40);
        std::uint32_t seed = data[2] | (data[3] << 8);
        // Each pixel kernel build in turn (scalar, SSE2, AVX2 where the CPU has it).
        useKernelPath(static_cast<KernelPath>(seed % 3));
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
            case 0: {
                Surface walkedDestination;
                walkedDestination.resize(destination.width, destination.height);
                std::memcpy(walkedDestination.pixels, destination.pixels,
                            std::size_t{destination.width} * destination.height * 2);
                RunMask walked = mask;  // the same buffers, no spans: not freed
                walked.opaqueSpans = nullptr;
                const int decodedResult = blitRunMask(destination, x, y, sheet, sx, sy, w, h, mask);
                const int walkedResult = blitRunMask(walkedDestination, x, y, sheet, sx, sy, w, h, walked);
                if (decodedResult != walkedResult ||
                    std::memcmp(walkedDestination.pixels, destination.pixels,
                                std::size_t{destination.width} * destination.height * 2) != 0)
                    std::abort();  // the decoded spans and the walk disagree
                break;
            }
            case 1: blitRunMaskMirror(destination, x, y, sheet, sx, sy, w, h, mask, mirror); break;
            case 2: shadeRunMask(destination, x, y, sx, sy, w, h, mask, mirror, tags, alpha & 1, alpha); break;
            default: blitRunMaskAlpha(destination, x, y, sheet, sx, sy, w, h, mask, mirror, alpha); break;
            }
        }
        // Loading again into a mask that holds buffers.
        loadRunMaskBytes(mask, file, sheet);
    }
    freeRunMask(mask);
    return 0;
}
