// PNG output: one RGB PNG per k-th frame, DIR/frame-00000.png, numbered by
// the frame's index and enlarged `scale` times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tinselby {

// Buffers are allocated by open, so adding a frame allocates nothing. Each
// failure is one line in `error`.
struct PngSequenceWriter {
    std::string directory;
    std::uint32_t every = 1;
    int width = 0, height = 0, scale = 1;
    std::vector<std::uint16_t> scaled;
    std::vector<std::uint8_t> row;
    std::uint32_t filesWritten = 0;

    // Makes `dir` (and its parents) and keeps the frame size w x h, the
    // scale k and the interval `everyK`.
    bool open(const std::string& dir, std::uint32_t everyK, int w, int h, int k, std::string& error);
    // Writes frame `index` (w x h RGB565, the width is the pitch) when it is
    // a multiple of the interval; other frames are passed over.
    bool addFrame(std::uint32_t index, const std::uint16_t* pixels, std::string& error);
};

} // namespace tinselby
