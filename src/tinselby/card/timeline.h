// The card's timeline: a title fade-in from black, a hold, a cross-fade into
// the main scene, then the main scene for good (15 frames a band).
#pragma once

#include <cstdint>

#include <tinselby/gfx/surface.h>

namespace tinselby {

inline constexpr std::int32_t FADE_IN_END = 15;    // first frame of the hold
inline constexpr std::int32_t MAIN_SCENE_START = 30;  // first frame of the cross-fade
inline constexpr std::int32_t TIMELINE_END = 45;   // the counter stays here

// Frames drawn so far, counting up to TIMELINE_END and staying there.
extern std::int32_t timelineFrame;

// The rows of a picture that are black (0x0000) from edge to edge at its
// top and at its bottom: rows 0 .. top - 1 and bottom .. height - 1. A
// picture all black has top = bottom = height; `found` is false only for the
// bands that findBlackBands has not made (they are then not used).
struct BlackBands {
    int top = 0, bottom = 0;
    bool found = false;
};
BlackBands findBlackBands(const Surface& picture);

// blitAlpha(destination, 0, 0, picture, alpha), with the rows of `bands`
// drawn by fillRectAlpha toward black instead: the same pixels at every
// alpha (a black source pixel mixes by the fill's rule: 0..3 change
// nothing, 127 halves, 255 stores it, the rest mix565 at alpha >> 2), without
// reading those rows of the picture and in the quicker mix toward black.
// The bands take that way only when the picture has the destination's size
// and both are clipped to their whole size; otherwise this is the one
// blitAlpha call.
void blendPicture(Surface& destination, const Surface& picture, const BlackBands& bands, int alpha);

// The title's black bands, found by setupCard once the title is loaded (none
// before, and after resetTimeline).
extern BlackBands titleBlackBands;

// timelineFrame back to 0, and titleBlackBands to none.
void resetTimeline();

} // namespace tinselby
