// The program's sound objects and the two calls the shell makes.
#pragma once

#include <cstdint>

#include <tinselby/audio/hss.h>

namespace tinselby {

inline constexpr int SOUND_SLOT_COUNT = 40;

extern std::uint32_t speakerRate;   // output rate in Hz, 22050; 0 leaves the speaker closed
extern hssSpeaker speaker;
extern hssSound soundSlots[SOUND_SLOT_COUNT];
extern hssMusic cardMusic;

// Opens the speaker at speakerRate, stereo, 16-bit, when speakerRate is not 0.
void openAudio();
// Music volume down to 1, then the speaker closed.
void closeAudio();

} // namespace tinselby
