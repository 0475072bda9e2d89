// The card's whole per-frame work against a plain copy of one frame.
//
// Each frame ("ours/card_...") pairs with one 77,440-byte memcpy
// ("memcpy/card_..."); its goal is a number of such copies. The scroller
// alone pairs with its plain walk over every character.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <tinselby/app/app.h>
#include <tinselby/card/card.h>
#include <tinselby/card/greeting.h>
#include <tinselby/card/scroller.h>
#include <tinselby/card/timeline.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/sim/sim_device.h>

#include "card_start.h"

namespace tinselby {

namespace {

// Frames `first` to `last` on entry, one per iteration in turn (a single
// frame when they are equal).
void runFrames(benchmark::State& state, std::int32_t first, std::int32_t last, double goal)
{
    startCardInMainScene();
    std::int32_t frame = first;
    for (auto _ : state) {
        timelineFrame = frame;
        frame = frame == last ? first : frame + 1;
        drawCardFrame();
        benchmark::DoNotOptimize(backBuffer.pixels);
        benchmark::ClobberMemory();
    }
    state.counters["goal"] = goal;
    resetProgramState();
}

// The peer of every card frame: one copy of a frame, as the shell presents it.
void frameMemcpy(benchmark::State& state)
{
    std::vector<unsigned char> from(FRAME_BYTES, 0x5A), to(FRAME_BYTES);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), FRAME_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FRAME_BYTES);
    state.SetLabel("one 77,440-byte memcpy");
}

struct CardCase {
    const char* name;
    std::int32_t first, last;  // timeline frames on entry, in turn
    double goal;               // at most this many frame copies
};
// Fade-in frame 8 mixes the title at alpha 128 over the last frame; cross-fade
// frame 37 draws the whole scene and the title over it at alpha 128. The
// "_every_frame" rows take each frame of the fade in turn (alphas 16 to 224
// over the last frame; 240 down to 16 over the scene), so that no single
// alpha stands for the whole fade.
constexpr CardCase CARD_CASES[] = {
    {"card_main_scene", TIMELINE_END, TIMELINE_END, 15},
    {"card_cross_fade", 37, 37, 20},
    {"card_cross_fade_every_frame", MAIN_SCENE_START, TIMELINE_END - 1, 20},
    {"card_fade_in", 8, 8, 6},
    {"card_fade_in_every_frame", 1, FADE_IN_END - 1, 6},
};

void registerCard()
{
    for (const CardCase& c : CARD_CASES) {
        benchmark::RegisterBenchmark((std::string("ours/") + c.name).c_str(), runFrames, c.first, c.last, c.goal)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("memcpy/") + c.name).c_str(), frameMemcpy)
            ->Unit(benchmark::kMicrosecond);
    }
}

// The scroller alone over a long greeting of the sender's own (4,900
// bytes): one frame at each of 64 pen positions spread over the text's whole
// pass, with the skip of off-screen characters and with the plain walk over
// every character (its reference twin, the goal's peer).
struct ScrollerPass {
    std::vector<std::int32_t> positions;  // scrollX of each frame
};

ScrollerPass startScrollerPass()
{
    std::string greeting;
    const char* words[] = {"merry", "a", "Christmas,", "and", "HAPPY", "new-year!", "don't", "snow?", "far/away."};
    for (std::size_t k = 0; greeting.size() < 4900; ++k)
        greeting += std::string(words[k % std::size(words)]) + " ";
    startCardInMainScene(mapGreetingText(greeting).bytes);
    std::int64_t width = 0;
    for (const char* p = scrollText; *p != '\0'; ++p)
        width += *p == ' ' ? cardFont.spaceWidth
                           : cardFont.glyphWidth[cardFont.glyphIndex[static_cast<unsigned char>(*p)]] + 1;
    ScrollerPass pass;
    for (int k = 0; k < 64; ++k)
        pass.positions.push_back(static_cast<std::int32_t>(-(width * k / 64) / 4 * 4));
    return pass;
}

// Off-screen characters skipped: at most half the plain walk's time.
constexpr double SCROLLER_GOAL = 0.5;

template <void (*Draw)(Surface&, const BitmapFont&, const char*, int)>
void scrollerPass(benchmark::State& state)
{
    const ScrollerPass pass = startScrollerPass();
    std::size_t k = 0;
    for (auto _ : state) {
        scrollX = pass.positions[k];
        k = (k + 1) % pass.positions.size();
        Draw(backBuffer, cardFont, scrollText, 160);
        advanceScroller();
        benchmark::DoNotOptimize(backBuffer.pixels);
        benchmark::ClobberMemory();
    }
    if (Draw == &drawWaveText)
        state.counters["goal"] = SCROLLER_GOAL;
    resetProgramState();
}

const bool cardRegistered = (registerCard(), true);

} // namespace

BENCHMARK(scrollerPass<drawWaveText>)->Name("ours/scroller_long_greeting")->Unit(benchmark::kMicrosecond);
BENCHMARK(scrollerPass<drawWaveTextPlain>)
    ->Name("plain/scroller_long_greeting")
    ->Unit(benchmark::kMicrosecond);

} // namespace tinselby
