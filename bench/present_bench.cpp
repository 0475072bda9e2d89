// The desktop's enlarging of the 176 x 220 frame into a 3840 x 2160 window's
// pixels at 9 times its size (full screen at 4K without a graphics card):
// the whole frame through the vector path in use, beside the same through
// the scalar path (the plain loop it replaced), beside a memcpy of the same
// 12.5 MB of output (the memory's own floor), and only the pixels that
// changed between two frames of the main scene, where a fifth of the pixels
// differ (shown beside the whole frame; the goal counts the whole frame).
// Last, the card's own frames presented one after another as the desktop
// does in a full-screen window without a graphics card: the tiles that
// changed found, then only the changed pixels enlarged, into an image of the
// enlarged card's size (1584 x 1980, as the desktop's shared X image) out of
// the cache as the desktop finds it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <tinselby/app/app.h>
#include <tinselby/card/timeline.h>
#include <tinselby/gfx/kernels.h>
#include <tinselby/platform/sdl/present_scale.h>

#include "card_start.h"

namespace tinselby {

namespace {

using platform::sdl::DisplayRect;

constexpr int W = 176, H = 220, SCALE = 9;
constexpr int WINDOW_W = 3840, WINDOW_H = 2160;

struct Window4k {
    std::vector<std::uint16_t> frame, next;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> source;  // the memcpy's source, as large as the enlarged card
    std::uint32_t* card = nullptr;

    Window4k() : frame(W * H), next(W * H), pixels(static_cast<std::size_t>(WINDOW_W) * WINDOW_H)
    {
        std::mt19937 rng(4);
        for (std::uint16_t& p : frame)
            p = static_cast<std::uint16_t>(rng());
        // The next frame: about one pixel in five changed, in small clusters
        // as falling snow and moving letters change them.
        next = frame;
        for (int i = 0; i < W * H / 20; ++i) {
            const int at = static_cast<int>(rng() % static_cast<unsigned>(W * H - 4));
            for (int k = 0; k < 4; ++k)
                next[static_cast<std::size_t>(at + k)] ^= 0x0841;
        }
        card = pixels.data() + static_cast<std::size_t>((WINDOW_H - H * SCALE) / 2) * WINDOW_W + (WINDOW_W - W * SCALE) / 2;
        source.resize(static_cast<std::size_t>(W) * SCALE * H * SCALE, 0xFF102030u);
    }
};

Window4k& window4k()
{
    static Window4k w;
    return w;
}

void enlargeWhole(benchmark::State& state, KernelPath path)
{
    Window4k& w = window4k();
    for (auto _ : state) {
        platform::sdl::enlargeTo8888(path, w.frame.data(), W, DisplayRect{0, 0, W, H}, SCALE, w.card, WINDOW_W * 4);
        benchmark::ClobberMemory();
    }
}

void BM_ours_enlarge_4k(benchmark::State& state)
{
    enlargeWhole(state, activeKernels().path);
    state.SetLabel(kernelPathName(activeKernels().path));
}

void BM_plain_enlarge_4k(benchmark::State& state)
{
    enlargeWhole(state, KernelPath::scalar);
    state.SetLabel("the scalar path: each pixel widened once, stored 9 times, rows copied with memcpy");
}

void BM_memcpy_enlarge_4k(benchmark::State& state)
{
    Window4k& w = window4k();
    const std::size_t row = static_cast<std::size_t>(W) * SCALE;
    for (auto _ : state) {
        for (int y = 0; y < H * SCALE; ++y)
            std::memcpy(w.card + static_cast<std::size_t>(y) * WINDOW_W, w.source.data() + y * row, row * 4);
        benchmark::ClobberMemory();
    }
    state.SetLabel("memcpy of the 1584 x 1980 output rows, nothing converted");
    state.counters["shown_only"] = 1;
}

void BM_changes_enlarge_4k(benchmark::State& state)
{
    Window4k& w = window4k();
    const KernelPath path = activeKernels().path;
    bool forward = true;
    for (auto _ : state) {
        // Back and forth between the two frames, so that each pass has the changes to write.
        const std::uint16_t* from = forward ? w.frame.data() : w.next.data();
        const std::uint16_t* to = forward ? w.next.data() : w.frame.data();
        platform::sdl::enlargeChangesTo8888(path, from, to, W, DisplayRect{0, 0, W, H}, SCALE, w.card, WINDOW_W * 4);
        benchmark::ClobberMemory();
        forward = !forward;
    }
    state.SetLabel("only the pixels that changed (a fifth of them)");
    state.counters["shown_only"] = 1;
}

// Consecutive frames of the card's main scene, recorded once.
constexpr int CARD_FRAMES = 32;

const std::vector<std::uint16_t>& cardFrames()
{
    static const std::vector<std::uint16_t> frames = [] {
        std::vector<std::uint16_t> all(static_cast<std::size_t>(W) * H * CARD_FRAMES);
        startCardInMainScene();
        for (int i = 0; i < CARD_FRAMES; ++i) {
            drawCardFrame();
            std::memcpy(all.data() + static_cast<std::size_t>(i) * W * H, backBuffer.pixels, FRAME_BYTES);
        }
        resetProgramState();
        return all;
    }();
    return frames;
}

// Each iteration presents the next frame over the one before it (the last
// wraps to the first) as the desktop does: the rectangles to send, then the
// whole frame's changes in one pass; `path` enlarges. Before each, outside the timing, the
// caches are filled with other memory: the desktop presents a frame every
// 66 ms, and by then the window's 33 MB (and the caches' other contents)
// have long left them, so a loop that finds the window in the cache times
// stores the desktop never makes.
void presentCardFrames(benchmark::State& state, KernelPath path)
{
    const std::vector<std::uint16_t>& frames = cardFrames();
    static std::vector<std::uint32_t> image(static_cast<std::size_t>(W) * SCALE * H * SCALE);
    static std::vector<std::uint8_t> other(48u << 20);  // larger than this machine's last-level cache
    std::vector<DisplayRect> rects(256);
    int at = 0;
    std::int64_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < other.size(); i += 64)
            ++other[i];
        state.ResumeTiming();
        const std::uint16_t* previous = frames.data() + static_cast<std::size_t>(at) * W * H;
        at = (at + 1) % CARD_FRAMES;
        const std::uint16_t* current = frames.data() + static_cast<std::size_t>(at) * W * H;
        const int count = platform::sdl::changedRects(previous, current, W, H, rects.data(), 256);
        platform::sdl::enlargeChangesTo8888(path, previous, current, W, DisplayRect{0, 0, W, H}, SCALE, image.data(),
                                            static_cast<std::size_t>(W) * SCALE * 4);
        for (int i = 0; i < count; ++i)
            sent += rects[static_cast<std::size_t>(i)].w * rects[static_cast<std::size_t>(i)].h;
        benchmark::ClobberMemory();
    }
    state.counters["sent_px"] = benchmark::Counter(static_cast<double>(sent) / static_cast<double>(state.iterations()));
}

void BM_ours_present_card_4k(benchmark::State& state)
{
    presentCardFrames(state, activeKernels().path);
    state.SetLabel(kernelPathName(activeKernels().path));
}

void BM_plain_present_card_4k(benchmark::State& state)
{
    presentCardFrames(state, KernelPath::scalar);
    state.SetLabel("the card's frames through the scalar path");
}

BENCHMARK(BM_ours_enlarge_4k)->Name("ours/enlarge_4k")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_enlarge_4k)->Name("plain/enlarge_4k")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy_enlarge_4k)->Name("memcpy/enlarge_4k")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_changes_enlarge_4k)->Name("changes/enlarge_4k")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ours_present_card_4k)->Name("ours/present_card_4k")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_present_card_4k)->Name("plain/present_card_4k")->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace tinselby
