// The desktop window's rules that need no window to decide: the start
// scale, how long the loop's sleep may wait, when the pointer hides, and
// which display a copy of the program belongs to.
#pragma once

#include <cstdint>
#include <string>

namespace tinselby {

namespace platform::sdl {

inline constexpr std::uint32_t POINTER_HIDE_MS = 3000;  // still pointer over the window: hidden after this

// The largest whole-number scale at which a `cardWidth` x `cardHeight` card,
// with the window frame's borders around it (`frameWidth` left plus right,
// `frameHeight` top plus bottom), fits the usable area of the screen; at
// least 1 (a screen too small still gets the card at its own size).
int fittingScale(int usableWidth, int usableHeight, int frameWidth, int frameHeight, int cardWidth,
                 int cardHeight);

// What the loop's sleep may wait for: a message only, or a message or the
// program's next tick (`untilTick`), whichever comes first.
struct SleepPlan {
    bool untilMessageOnly = false;
    std::uint32_t untilTick = 0;
};

// Milliseconds to wait for an event at tick `now`: until the plan's tick, or
// without limit (-1) for a message only; no later than `pointerHideTick`
// when `pointerHidePending`. 0 when a deadline has come or passed (ticks
// compared as wrapping 32-bit differences).
int waitTimeoutMs(const SleepPlan& plan, std::uint32_t now, bool pointerHidePending, std::uint32_t pointerHideTick);

// The pointer over the window is hidden in full screen, and in the window
// once it has not moved for POINTER_HIDE_MS.
bool pointerHidden(bool fullScreen, std::uint32_t now, std::uint32_t lastMotionTick);

// True when `rects` (anything with x, y, w and h) lie in rows, as X11's
// YXBanded order has them: each one in the row of the one before it (the
// same top and height) and wholly to its right, or wholly below it. Such a
// list given as a clip spares the X server sorting it; a list claimed to be
// so that is not may be refused with an error.
template <class Rect>
bool rectsInBands(const Rect* rects, int count)
{
    for (int i = 1; i < count; ++i) {
        const Rect& r = rects[i];
        const Rect& before = rects[i - 1];
        const bool sameRow = r.y == before.y && r.h == before.h && r.x >= before.x + before.w;
        if (!sameRow && r.y < before.y + before.h)
            return false;
    }
    return true;
}

// Whether the loop's wait must have Xlib send what it holds on SDL's X
// connection and read what has come (which costs reads that mostly find
// nothing) before it waits on the connection's socket: not when the wait
// did so before (`flushedBefore`, when the connection's next request number
// was `flushedAtRequest`) and no request has been made since (`nextRequest`
// the same), where only the program's own calls use the connection
// (`presentsWithoutRenderer`; a graphics driver's requests go around Xlib's
// count).
bool x11FlushNeeded(bool presentsWithoutRenderer, bool flushedBefore, unsigned long nextRequest,
                    unsigned long flushedAtRequest);

// A name for the display a copy runs on, to keep one copy per display: the X
// display (":0", ":0.0" and "unix:0" are one display, ":1" another), or else
// the Wayland display, or "none"; only letters, digits, '.', '_' and '-',
// and at most 40 of them from each name.
std::string displayKey(const char* x11Display, const char* waylandDisplay);

} // namespace platform::sdl

} // namespace tinselby
