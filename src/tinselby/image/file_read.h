// Shared by the engine's file readers (not installed): opening a file for
// reading only when it is a regular file, reading it as data arrives, and
// the nearest RGB565 pixel to 8-bit channels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

namespace tinselby::detail {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading when it is a regular file. Anything else (a
// folder, a FIFO, a device) counts as a file that cannot be opened: it is
// opened without waiting for a writer, and closed again once its type is
// seen. `sizeBytes`, when given, receives the file's size.
File openForReading(const char* path, std::size_t* sizeBytes = nullptr);

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Bytes read from the start of a file, into storage that grows only as data
// arrives: a header that promises much from a short file costs little.
struct ReadBytes {
    std::unique_ptr<std::uint8_t[], FreeDeleter> data;
    std::size_t size = 0, capacity = 0;

    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }

    // Reads on from `file` until `total` bytes are held or the file ends.
    // False when storage cannot be had.
    bool readUpTo(std::FILE* file, std::size_t total)
    {
        constexpr std::size_t FIRST_CAPACITY = 64 * 1024;
        while (size < total) {
            if (size == capacity) {
                const std::size_t grown = std::min(total, std::max(FIRST_CAPACITY, capacity * 2));
                auto* more = static_cast<std::uint8_t*>(std::realloc(data.get(), grown));
                if (more == nullptr)
                    return false;
                data.release();
                data.reset(more);
                capacity = grown;
            }
            const std::size_t got = std::fread(data.get() + size, 1, capacity - size, file);
            size += got;
            if (got == 0)
                break;
        }
        return true;
    }
};

// The nearest 5- and 6-bit values to an 8-bit channel.
constexpr unsigned round5(unsigned c) { return (c * 31 + 127) / 255; }
constexpr unsigned round6(unsigned c) { return (c * 63 + 127) / 255; }
// The nearest RGB565 pixel to 8-bit channels.
constexpr std::uint16_t nearest565(unsigned r, unsigned g, unsigned b)
{
    return static_cast<std::uint16_t>((round5(r) << 11) | (round6(g) << 5) | round5(b));
}
// The mask pixel of the readers for an 8-bit alpha: its grey.
constexpr std::uint16_t alphaMaskPixel(unsigned alpha) { return nearest565(alpha, alpha, alpha); }

} // namespace tinselby::detail
