// Runs the whole program on a fresh simulated device.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <tinselby/app/app.h>
#include <tinselby/audio/audio.h>
#include <tinselby/card/card.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/sim/sim_device.h>

namespace tinselby {

extern const ResourceTable programResourceTable;

namespace test {

// A run that ends by itself: Escape after `ms` virtual milliseconds unless
// the script ends it first, and WM_CLOSE as a last resort.
inline sim::Config configFor(std::uint32_t ms)
{
    sim::Config c;
    c.script.push_back({ms, 0x0100, 27, 0});
    c.closeAfterMs = ms + 1000;
    return c;
}

inline int runProgram(const sim::Config& config)
{
    resetProgramState();
    sim::reset(config);
    programModule = &programResourceTable;
    return programMain(1);
}

// The names of the traced calls, in order (the first word of each line).
inline std::vector<std::string> callNames(const std::vector<std::string>& trace)
{
    std::vector<std::string> names;
    for (const std::string& line : trace)
        names.push_back(line.substr(0, line.find(' ')));
    return names;
}

// Index of the first trace line starting with `name` at or after `from`, or -1.
inline long findCall(const std::vector<std::string>& trace, const std::string& name, long from = 0)
{
    for (long i = std::max(0L, from); i < static_cast<long>(trace.size()); ++i)
        if (trace[i].compare(0, name.size(), name) == 0 &&
            (trace[i].size() == name.size() || trace[i][name.size()] == ' '))
            return i;
    return -1;
}

// How many trace lines in [from, to) start with `name` (to < 0: to the end).
inline long countCalls(const std::vector<std::string>& trace, const std::string& name, long from = 0, long to = -1)
{
    long n = 0;
    for (long i = findCall(trace, name, from); i >= 0 && (to < 0 || i < to); i = findCall(trace, name, i + 1))
        ++n;
    return n;
}

// How startCard prepares the card.
struct CardStart {
    int width = 176, height = 220;                    // the display and the back buffer
    ModuleHandle resources = &programResourceTable;   // where the card's bitmaps and music come from
    bool withSound = false;  // open the speaker first, as start-up does, and capture its output
    std::string greeting;    // the program's greeting setting
};

// The card prepared for direct calls of its frame routines, without the
// frame loop: the shell's state as the program has it when it calls
// setupCard (with the program's greeting setting), then setupCard.
inline void startCard(const CardStart& start)
{
    resetProgramState();
    sim::Config config;
    config.trace = false;
    config.captureAudio = start.withSound;
    sim::reset(config);
    programModule = start.resources;
    cardGreeting = start.greeting;
    if (start.withSound)
        openAudio();
    displayInfo.width = start.width;
    displayInfo.bitsPerPixel = 16;
    backBuffer.width = static_cast<std::uint16_t>(start.width);
    backBuffer.height = static_cast<std::uint16_t>(start.height);
    backBuffer.allocate();
    buildBlendTables();
    setupCard();
}

inline void startCardDirectly(int width = 176, int height = 220, const std::string& greeting = {})
{
    CardStart start;
    start.width = width;
    start.height = height;
    start.greeting = greeting;
    startCard(start);
}

} // namespace test

} // namespace tinselby
