// The whole card on the simulated device, with each kernel set this target
// can run, against the golden frames the host's tests check
// (tests/golden/card_frames.txt): the vector kernels of another instruction
// set draw the card bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <tinselby/gfx/kernels.h>
#include "../sim_run.h"

namespace tinselby {
namespace {

constexpr std::uint32_t FRAME_MS = 66;

// 64-bit FNV-1a over the pixels, low byte first, as the golden file's lines are made.
std::uint64_t hashPixels(const std::vector<std::uint16_t>& frame)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint16_t p : frame)
        for (int shift = 0; shift < 16; shift += 8) {
            h ^= (p >> shift) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    return h;
}

// The "card N HASH" lines of the golden file, by frame number.
std::map<int, std::uint64_t> cardGoldens()
{
    std::map<int, std::uint64_t> goldens;
    std::ifstream in(std::string(TINSELBY_SOURCE_DIR) + "/tests/golden/card_frames.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, hex;
        int frame = 0;
        if (line.empty() || line[0] == '#' || !(fields >> name >> frame >> hex) || name != "card")
            continue;
        goldens[frame] = std::strtoull(hex.c_str(), nullptr, 16);
    }
    return goldens;
}

TEST(CrossCard, GoldenFramesUnderEveryKernelSet)
{
    const std::map<int, std::uint64_t> goldens = cardGoldens();
    ASSERT_FALSE(goldens.empty()) << "no golden frames read";
    const int count = goldens.rbegin()->first + 1;
    const KernelPath before = activeKernels().path;
    int sets = 0;
    for (KernelPath path : KERNEL_PATHS) {
        if (!kernelPathAvailable(path))
            continue;
        ++sets;
        useKernelPath(path);
        sim::Config config = test::configFor(FRAME_MS * static_cast<std::uint32_t>(count + 1) + 10);
        config.trace = false;
        config.captureAudio = false;
        test::runProgram(config);
        const std::vector<std::vector<std::uint16_t>>& frames = sim::device().frames;
        ASSERT_GE(static_cast<int>(frames.size()), count) << kernelPathName(path);
        for (const auto& [frame, hash] : goldens)
            EXPECT_EQ(hashPixels(frames[static_cast<std::size_t>(frame)]), hash)
                << kernelPathName(path) << " frame " << frame;
    }
    useKernelPath(before);
    // The scalar set and this target's vector set.
    EXPECT_GE(sets, 2);
}

} // namespace
} // namespace tinselby
