// Input: the quit keys, and a stylus gesture recogniser that turns pen
// strokes into key codes (vertical flicks into the arrow keys, a tap into 255).
#pragma once

#include <cstdint>

namespace tinselby {

inline constexpr int KEY_ESCAPE = 27;
inline constexpr int KEY_F7 = 118;
inline constexpr int KEY_UP = 38;
inline constexpr int KEY_DOWN = 40;
inline constexpr int KEY_TAP = 255;

// 27 and 118 set quitRequested; every other code does nothing.
void handleKey(int code);

// The recogniser's state; positions are -1 while the pen is up.
struct StylusTracker {
    std::int32_t lastX = -1, lastY = -1;    // latest pen position
    std::int32_t prevX = -1, prevY = -1;    // the one before, from the second move on
    std::int32_t pressX = -1, pressY = -1;  // where the pen went down
    std::int32_t sampleCount = 0;           // move samples since the pen went down
    bool moved = false;                     // a move was compared with its predecessor
};

extern StylusTracker stylusTracker;

// Where the recogniser sends its codes; handleKey unless a scene routes them elsewhere.
extern void (*gestureKeyHandler)(int code);

// Calls come in the order press, any number of moves, release, in one pixel space.
void penDown(int x, int y);
// From the second move on: a vertical step of more than 23 pixels with a
// horizontal step strictly inside -15..15 gives handleKey(38) or (40).
void penMove(int x, int y);
// A release within 14 pixels of the press on both axes, with no compared move
// or fewer than 3 moves, gives handleKey(255).
void penUp(int x, int y);

} // namespace tinselby
