// RIFF WAV images: the PCM the sound effects are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tinselby {

// Decodes a PCM WAV image (8 or 16 bits, mono or stereo, 1 to 192,000 Hz) into
// mono 16-bit samples (stereo is averaged) and its rate in Hz. false, with
// `samples` and `rateHz` untouched, when it is not such a WAV or holds no
// whole frame. A data chunk longer than the image is read as far as it goes.
bool decodeWav(const void* data, std::size_t bytes, std::vector<std::int16_t>& samples, std::uint32_t& rateHz);

} // namespace tinselby
