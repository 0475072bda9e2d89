// Starts the card on the simulated device, silent and untraced, and draws it
// into its main scene with the scroller's text on the screen: the state the
// frame benchmarks (bench/card_bench.cpp, bench/web/frame_pass.cpp) time from.
#pragma once

#include <string>

#include <tinselby/app/app.h>
#include <tinselby/card/card.h>
#include <tinselby/card/timeline.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/sim/sim_device.h>

namespace tinselby {

extern const ResourceTable programResourceTable;

// `greeting` is the scroller's bytes as mapGreetingText gives them; empty
// keeps the card's own text.
inline void startCardInMainScene(const std::string& greeting = {})
{
    resetProgramState();
    cardGreeting = greeting;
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
    while (timelineFrame < TIMELINE_END)
        drawCardFrame();
    for (int k = 0; k < 100; ++k)
        drawCardFrame();
}

} // namespace tinselby
