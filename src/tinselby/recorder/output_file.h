// What the recorder's writers share: the files they make, the folders those
// files go into, and the frame conversions.
//
// Every output file is opened and closed through OutputFile, so how a file
// comes into being (and how a failure is reported) is decided here for all
// formats at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tinselby {

// "WHAT PATH: <the text of errno>", the one-line form of a failed system call.
std::string systemError(const std::string& what, const std::string& path);

// Makes `path`'s folder and its missing parents. False with `error` set when
// it cannot be made or is not a writable folder.
bool makeDirectories(const std::string& path, std::string& error);

// 8-bit channels of an RGB565 pixel, the top bits repeated into the low ones
// so that 31 and 63 become 255.
inline std::uint8_t red8(std::uint16_t p) { return static_cast<std::uint8_t>(((p >> 11) << 3) | (p >> 13)); }
inline std::uint8_t green8(std::uint16_t p)
{
    return static_cast<std::uint8_t>((((p >> 5) & 63) << 2) | ((p >> 9) & 3));
}
inline std::uint8_t blue8(std::uint16_t p) { return static_cast<std::uint8_t>(((p & 31) << 3) | ((p >> 2) & 7)); }

// Enlarges a width x height frame `scale` times, nearest neighbour, into
// `out` of (width * scale) x (height * scale) pixels.
void scaleFrame(const std::uint16_t* pixels, int width, int height, int scale, std::uint16_t* out);

// One file being written. `open` creates (or empties) it; `finish` ends it and
// says whether it was written whole. A file that is destroyed unfinished is
// closed without a report. Not copyable: it owns its stdio stream.
struct OutputFile {
    std::FILE* file = nullptr;
    std::string path;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates `filePath` for writing. False with `error` set when it cannot.
    bool open(const std::string& filePath, std::string& error);
    // Writes `bytes` bytes at the current position. False with `error` set.
    bool write(const void* data, std::size_t bytes, std::string& error);
    // Closes the file. `written` is the caller's verdict on everything it
    // wrote; false from it, or a failed close, gives false with `error` set.
    // Finishing a file that is not open returns `written` untouched.
    bool finish(bool written, std::string& error);
};

} // namespace tinselby
