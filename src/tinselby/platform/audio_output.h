// The sound output: one stream of interleaved signed 16-bit samples, pulled
// from a render callback. On the desktop the callback runs on the audio
// device's thread; on the simulated device it runs as virtual time passes.
#pragma once

#include <cstdint>

namespace tinselby {

namespace platform {

// Fills `frames` frames of `channels` interleaved samples into `out`.
using AudioRender = void (*)(void* user, std::int16_t* out, int frames);

// Opens the output at `rate` Hz with `channels` channels; false when no device.
// Starts paused.
bool openAudioOutput(std::uint32_t rate, int channels, AudioRender render, void* user);
// Pauses or runs the stream.
void pauseAudioOutput(bool paused);
// Stops the stream; the render callback is not called after this returns.
void closeAudioOutput();

} // namespace platform

} // namespace tinselby
