// The shell's program-wide state that the card reads and writes: the display
// it was given, the quit flag, the frame clock and the back buffer it draws
// into. The shell (app/) owns and defines these; the card (card/) includes
// only this header, so the two do not depend on each other's headers.
#pragma once

#include <cstdint>

#include <tinselby/gfx/surface.h>

namespace tinselby {

// Frame pacing: the minimum time between frame starts and the last start.
struct FrameClock {
    std::int32_t periodMs = 1;          // milliseconds from one frame start to the next
    std::uint32_t lastFrameTick = 0;    // tick count read when the last frame started
    std::int32_t elapsedMs = 0;         // tick count - lastFrameTick, on every unsuspended pass

    // periodMs = 1000 / fps, truncated (15 gives 66); fps is at least 1.
    void setRate(int fps);
};

// What the display reported when it was opened; -1 before.
struct DisplayInfo {
    std::int32_t width = -1;            // pixels per row (cxWidth)
    std::int32_t bitsPerPixel = -1;     // cBPP
};

// Set to end the program after the frame loop's current pass.
extern bool quitRequested;
extern DisplayInfo displayInfo;
extern FrameClock frameClock;
// The 176 x 220 frame that is presented; the card draws every frame into it.
extern Surface backBuffer;

} // namespace tinselby
