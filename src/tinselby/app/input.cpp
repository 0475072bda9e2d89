/*
 * Turns a pen stroke into key codes. The press resets the shared tracker, later moves are compared
 * with the one before for a flick, and the release decides whether the stroke was a tap. Codes
 * leave through gestureKeyHandler, at first handleKey, where only 27 and 118 have an effect.
 */
#include <tinselby/app/input.h>

#include <cstdint>

#include <tinselby/app/app.h>

namespace tinselby {

StylusTracker stylusTracker;
void (*gestureKeyHandler)(int code) = &handleKey;

void handleKey(int code)
{
    if (code == KEY_ESCAPE || code == KEY_F7)
        quitRequested = true;
}

void penDown(int x, int y)
{
    StylusTracker& t = stylusTracker;
    t.lastX = x;
    t.lastY = y;
    t.pressX = x;
    t.pressY = y;
    t.sampleCount = 0;
    t.moved = false;
}

void penMove(int x, int y)
{
    StylusTracker& t = stylusTracker;
    // The first move only sets the base: its step from the press is not tested.
    if (t.sampleCount <= 0) {
        t.lastX = x;
        t.lastY = y;
    } else {
        t.prevX = t.lastX;
        t.prevY = t.lastY;
        t.lastX = x;
        t.lastY = y;
        const std::int64_t dx = std::int64_t{x} - t.prevX;
        if (dx > -15 && dx < 15) {
            const std::int64_t dy = std::int64_t{y} - t.prevY;
            // From y 100, a move to 76 (-24) is a flick; 77 (-23) is not.
            if (dy < -23)
                gestureKeyHandler(KEY_UP);
            else if (dy > 23)
                gestureKeyHandler(KEY_DOWN);
        }
        t.moved = true;
    }
    if (t.sampleCount < INT32_MAX)  // a stroke of 2^31 samples would otherwise overflow
        ++t.sampleCount;
}

void penUp(int x, int y)
{
    StylusTracker& t = stylusTracker;
    if (!t.moved || t.sampleCount < 3) {
        const std::int64_t dx = std::int64_t{x} - t.pressX;
        const std::int64_t dy = std::int64_t{y} - t.pressY;
        if (dx > -15 && dx < 15 && dy > -15 && dy < 15)
            gestureKeyHandler(KEY_TAP);
    }
    t.sampleCount = 0;
    t.lastX = t.lastY = t.pressX = t.pressY = -1;
}

} // namespace tinselby
