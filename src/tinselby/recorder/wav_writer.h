// WAV output: a 16-bit PCM WAV file of interleaved samples; the header's
// sizes are filled in by finish.
#pragma once

#include <cstdint>
#include <string>
#include <tinselby/recorder/output_file.h>
#include <vector>

namespace tinselby {

// The conversion buffer is allocated by open, so adding samples allocates
// nothing.
struct WavWriter {
    OutputFile out;
    std::uint32_t rate = 0;
    int channels = 0;
    std::uint64_t frames = 0;
    std::vector<std::uint8_t> bytes;

    // Creates `filePath` and writes a header for `sampleRate` Hz and
    // `channelCount` channels.
    bool open(const std::string& filePath, std::uint32_t sampleRate, int channelCount, std::string& error);
    // Appends `frameCount` frames of `channels` interleaved samples each.
    bool addSamples(const std::int16_t* samples, int frameCount, std::string& error);
    // Completes the header with the sizes written and closes the file.
    bool finish(std::string& error);
};

} // namespace tinselby
