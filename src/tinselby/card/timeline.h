// The card's timeline: a title fade-in from black, a hold, a cross-fade into
// the main scene, then the main scene for good (15 frames a band).
#pragma once

#include <cstdint>

namespace tinselby {

inline constexpr std::int32_t FADE_IN_END = 15;    // first frame of the hold
inline constexpr std::int32_t MAIN_SCENE_START = 30;  // first frame of the cross-fade
inline constexpr std::int32_t TIMELINE_END = 45;   // the counter stays here

// Frames drawn so far, counting up to TIMELINE_END and staying there.
extern std::int32_t timelineFrame;

// timelineFrame back to 0.
void resetTimeline();

} // namespace tinselby
