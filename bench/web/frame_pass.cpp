// The card's frame pass timed on its own, the same program built natively
// and as WebAssembly (run under node), so the two can be compared on one
// machine: the main scene, a cross-fade frame and a fade-in frame, each drawn
// many times on the simulated device, as bench/card_bench.cpp draws them.
//
//   frame_pass [FRAMES]     prints one line per case: name, kernel set, µs a frame
//
// bench/web/frame_pass.sh builds and runs both and prints their ratio.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <tinselby/app/app.h>
#include <tinselby/card/card.h>
#include <tinselby/card/timeline.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/gfx/kernels.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/sim/sim_device.h>

#include "../card_start.h"

namespace {

using namespace tinselby;

struct Case {
    const char* name;
    std::int32_t frame;  // timeline frame on entry
};
constexpr Case CASES[] = {{"card_main_scene", TIMELINE_END}, {"card_cross_fade", 37}, {"card_fade_in", 8}};

// The fastest of 15 runs of `frames` passes, in microseconds a pass: on a
// shared machine the other processes only ever add time, so the fastest run
// is the one closest to the pass's own cost.
double microsecondsPerFrame(std::int32_t frameOnEntry, int frames)
{
    double best = 0;
    for (int run = 0; run < 15; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < frames; ++k) {
            timelineFrame = frameOnEntry;
            drawCardFrame();
        }
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        const double us = took.count() / frames;
        if (run == 0 || us < best)
            best = us;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    startCardInMainScene();
    std::uint32_t sum = 0;  // a checksum of the last frame, so the passes cannot be left out
    for (const Case& c : CASES) {
        const double us = microsecondsPerFrame(c.frame, frames);
        for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i)
            sum = sum * 31 + backBuffer.pixels[i];
        std::printf("%-16s %-7s %9.2f us\n", c.name, kernelPathName(activeKernels().path), us);
    }
    std::printf("checksum %08x\n", static_cast<unsigned>(sum));
    resetProgramState();
    return 0;
}
