/*
 * Walks the image's chunks once, noting the format fields and where the PCM lies, and checks them
 * only after the walk, so the two chunks may come in either order. The frames are then mixed to
 * mono in a local vector, and the outputs are assigned last, which leaves them untouched on every
 * false return.
 */
#include <tinselby/audio/wav.h>

#include <algorithm>
#include <cstring>

namespace tinselby {

namespace {

// The top byte is widened first: as a promoted int, a value of 128 or more shifted by 24 would
// reach the sign bit.
std::uint32_t readLE32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
std::uint16_t readLE16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

bool decodeWav(const void* data, std::size_t bytes, std::vector<std::int16_t>& samples, std::uint32_t& rateHz)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (p == nullptr || bytes < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return false;
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const unsigned char* pcm = nullptr;
    std::size_t pcmBytes = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes) {
        const std::uint32_t chunk = readLE32(p + at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = bytes - body;
        if (std::memcmp(p + at, "fmt ", 4) == 0 && chunk >= 16 && available >= 16) {
            format = readLE16(p + body);
            channels = readLE16(p + body + 2);
            rate = readLE32(p + body + 4);
            bits = readLE16(p + body + 14);
        } else if (std::memcmp(p + at, "data", 4) == 0) {
            pcm = p + body;
            pcmBytes = std::min<std::size_t>(chunk, available);
        }
        // Stopping here keeps `at` from passing the end by more than the pad byte, and the
        // subtraction for `available` from wrapping.
        if (chunk > available)
            break;
        // Chunks are padded to an even length, so one of 5 bytes takes 6.
        at = body + chunk + (chunk & 1);
    }
    if (format != 1 || (bits != 8 && bits != 16) || channels < 1 || channels > 2 || rate == 0 || rate > 192000 ||
        pcm == nullptr)
        return false;
    const std::size_t frameBytes = std::size_t{channels} * (bits / 8);
    const std::size_t frames = pcmBytes / frameBytes;
    if (frames == 0)
        return false;
    std::vector<std::int16_t> decoded(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < channels; ++c) {
            const unsigned char* s = pcm + i * frameBytes + static_cast<std::size_t>(c) * (bits / 8);
            // 8-bit samples are unsigned around 128: 0 gives -32768, 255 gives 32512.
            sum += bits == 8 ? (s[0] - 128) * 256 : static_cast<std::int16_t>(readLE16(s));
        }
        decoded[i] = static_cast<std::int16_t>(sum / channels);
    }
    samples = std::move(decoded);
    rateHz = rate;
    return true;
}

} // namespace tinselby
