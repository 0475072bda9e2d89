// How the music is rendered, the same wherever it plays: the controls every
// module player sets on a module when it loads it (libopenmpt's names and
// values), on the desktop and the simulated device and in the web page's
// player alike.
#pragma once

namespace tinselby {

struct MusicControl {
    const char* name;
    const char* value;
};

// Amiga resampler emulation for four-channel modules, and no dither, so that
// the same run always renders the same samples.
inline constexpr MusicControl MUSIC_CONTROLS[] = {
    {"render.resampler.emulate_amiga", "1"},
    {"dither", "0"},
};

} // namespace tinselby
