// Raw output: the presented frames one after another, exactly as they are in
// display memory (RGB565, native byte order, no header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tinselby/recorder/output_file.h>

namespace tinselby {

struct RawWriter {
    OutputFile out;

    // Creates `filePath`. False with `error` set when it cannot.
    bool open(const std::string& filePath, std::string& error);
    // Appends `bytes` bytes of one frame.
    bool addFrame(const std::uint16_t* pixels, std::size_t bytes, std::string& error);
    // Closes the file; false when a write or the close failed.
    bool finish(std::string& error);
};

} // namespace tinselby
