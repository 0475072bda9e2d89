// The whole card on the simulated device, with each kernel set this target
// can run, against the golden frames the host's tests check
// (tests/golden/card_frames.txt): the vector kernels of another instruction
// set draw the card bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include <tinselby/gfx/kernels.h>
#include "../golden_frames.h"
#include "../sim_run.h"

namespace tinselby {
namespace {

constexpr std::uint32_t FRAME_MS = 66;

// The "card N" lines of the golden file, by frame number.
std::map<int, std::uint64_t> cardGoldens()
{
    std::map<int, std::uint64_t> frames;
    for (const auto& [key, hash] : test::readGoldens(TINSELBY_SOURCE_DIR))
        if (key.rfind("card ", 0) == 0)
            frames[std::atoi(key.c_str() + 5)] = hash;
    return frames;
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
            EXPECT_EQ(test::hashPixels(frames[static_cast<std::size_t>(frame)]), hash)
                << kernelPathName(path) << " frame " << frame;
    }
    useKernelPath(before);
    // The scalar set and this target's vector set.
    EXPECT_GE(sets, 2);
}

} // namespace
} // namespace tinselby
