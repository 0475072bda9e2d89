// The card's whole per-frame work against a plain copy of one frame.
//
// Each card benchmark also times a 77,440-byte memcpy for as many rounds
// and reports its own time as a multiple of it ("x_memcpy").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include <tinselby/app/app.h>
#include <tinselby/card/card.h>
#include <tinselby/card/timeline.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/sim/sim_device.h>

namespace tinselby {

extern const ResourceTable programResourceTable;

namespace {

void startCard()
{
    resetProgramState();
    sim::Config config;
    config.trace = false;
    config.captureAudio = false;
    config.keepFrames = false;
    sim::reset(config);
    programModule = &programResourceTable;
    displayInfo.width = SCREEN_WIDTH;
    displayInfo.bitsPerPixel = 16;
    backBuffer.width = SCREEN_WIDTH;
    backBuffer.height = SCREEN_HEIGHT;
    backBuffer.allocate();
    buildBlendTables();
    setupCard();
    // Into the main scene, with the scroller's text on the screen.
    while (timelineFrame < TIMELINE_END)
        drawCardFrame();
    for (int k = 0; k < 100; ++k)
        drawCardFrame();
}

// Seconds per 77,440-byte memcpy, over `rounds` copies.
double memcpySeconds(benchmark::IterationCount rounds)
{
    std::vector<unsigned char> from(FRAME_BYTES, 0x5A), to(FRAME_BYTES);
    const auto start = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < rounds; ++i) {
        std::memcpy(to.data(), from.data(), FRAME_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / static_cast<double>(rounds);
}

void runFrames(benchmark::State& state, std::int32_t frameOnEntry)
{
    startCard();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        timelineFrame = frameOnEntry;
        drawCardFrame();
        benchmark::DoNotOptimize(backBuffer.pixels);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double perFrame = elapsed.count() / static_cast<double>(state.iterations());
    state.counters["x_memcpy"] = perFrame / memcpySeconds(state.iterations());
    resetProgramState();
}

void BM_CardMainSceneFrame(benchmark::State& state)
{
    runFrames(state, TIMELINE_END);
}
BENCHMARK(BM_CardMainSceneFrame)->Unit(benchmark::kMicrosecond);

void BM_CardCrossFadeFrame(benchmark::State& state)
{
    runFrames(state, 37);  // alpha 128: the general mixing path
}
BENCHMARK(BM_CardCrossFadeFrame)->Unit(benchmark::kMicrosecond);

void BM_FrameMemcpy(benchmark::State& state)
{
    std::vector<unsigned char> from(FRAME_BYTES, 0x5A), to(FRAME_BYTES);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), FRAME_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FRAME_BYTES);
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace tinselby
