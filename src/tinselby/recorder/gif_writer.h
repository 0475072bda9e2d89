// GIF output: an animated GIF that loops for ever. Each frame gets its own
// palette of up to 255 colours by median cut (exact when the frame has that
// few); pixels that did not change since the previous frame are left
// transparent and only the rectangle that changed is stored, so still parts
// cost nothing.
#pragma once

#include <cstdint>
#include <string>
#include <tinselby/recorder/output_file.h>
#include <vector>

// giflib's handles (C API, global namespace).
struct GifFileType;
struct ColorMapObject;

namespace tinselby {

// The delay of GIF frame `index` in hundredths of a second, rounded so that
// the delays of frames 0..n-1 add up to round(n * periodMs / 10).
int gifDelayCs(std::uint32_t index, int periodMs);

// Every buffer is allocated by open, so adding a frame allocates nothing.
struct GifWriter {
    OutputFile out;
    GifFileType* gif = nullptr;   // giflib's encoder, writing into `out`
    int width = 0, height = 0, scale = 1, periodMs = 66;
    std::uint32_t frameCount = 0;
    std::vector<std::uint16_t> previous;
    std::vector<std::uint32_t> histogram;     // 65,536 counts, one per RGB565 colour
    std::vector<std::uint16_t> colours;       // the distinct colours of this frame
    std::vector<std::uint8_t> indexOf;        // RGB565 colour -> palette index
    std::vector<std::uint8_t> line;
    ColorMapObject* palette = nullptr;

    GifWriter() = default;
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;
    ~GifWriter();

    // Creates `filePath` for frames of w x h pixels shown k times enlarged,
    // one every `framePeriodMs` milliseconds.
    bool open(const std::string& filePath, int w, int h, int k, int framePeriodMs, std::string& error);
    // Appends one w x h RGB565 frame (the width is the pitch).
    bool addFrame(const std::uint16_t* pixels, std::string& error);
    // Writes the trailer and closes the file.
    bool finish(std::string& error);
};

} // namespace tinselby
