/*
 * Converts interleaved 16-bit samples to little-endian bytes and writes them behind a WAV header.
 * open sizes the conversion buffer and writes a header with a data length of zero, addSamples
 * appends and counts sample frames, and finish goes back to the start to write the header again
 * from that count. So open must come first and finish last.
 */
#include <tinselby/recorder/wav_writer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tinselby {

namespace {

void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    // put16 keeps the low 16 bits of what it is given, so v needs no mask: 0x12345678 is stored as
    // 78 56 34 12.
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The 44-byte header of a PCM WAV file with `dataBytes` of samples.
void wavHeader(std::uint8_t* h, std::uint32_t rate, int channels, std::uint32_t dataBytes)
{
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels) * 2;
    std::memcpy(h, "RIFF", 4);
    // This size leaves out the tag and the size field themselves: 44 - 8 = 36 header bytes plus
    // the samples.
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);                 // format chunk size
    put16(h + 20, 1);                  // PCM
    put16(h + 22, static_cast<std::uint32_t>(channels));
    put32(h + 24, rate);
    put32(h + 28, rate * blockAlign);  // bytes per second
    put16(h + 32, blockAlign);
    put16(h + 34, 16);                 // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

constexpr int WAV_CHUNK_FRAMES = 4096;

} // namespace

bool WavWriter::open(const std::string& filePath, std::uint32_t sampleRate, int channelCount, std::string& error)
{
    rate = sampleRate;
    channels = channelCount;
    bytes.resize(static_cast<std::size_t>(WAV_CHUNK_FRAMES) * channels * 2);
    if (!out.open(filePath, error))
        return false;
    std::uint8_t header[44];
    wavHeader(header, rate, channels, 0);
    return out.write(header, sizeof header, error);
}

bool WavWriter::addSamples(const std::int16_t* samples, int frameCount, std::string& error)
{
    while (frameCount > 0) {
        const int chunk = std::min(frameCount, WAV_CHUNK_FRAMES);
        const std::size_t count = static_cast<std::size_t>(chunk) * channels;
        // Little-endian whatever the machine.
        for (std::size_t i = 0; i < count; ++i)
            put16(&bytes[i * 2], static_cast<std::uint16_t>(samples[i]));
        if (!out.write(bytes.data(), count * 2, error))
            return false;
        frames += static_cast<std::uint64_t>(chunk);
        // The pointer moves by single values, the counter by frames: a full stereo chunk advances
        // samples by 8192.
        samples += count;
        frameCount -= chunk;
    }
    return true;
}

bool WavWriter::finish(std::string& error)
{
    // Without an open file there is no header to complete, which counts as success.
    if (out.file == nullptr)
        return true;
    std::uint8_t header[44];
    wavHeader(header, rate, channels, static_cast<std::uint32_t>(frames * static_cast<std::uint64_t>(channels) * 2));
    const bool ok = std::fseek(out.file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, out.file) == sizeof header;
    return out.finish(ok, error);
}

} // namespace tinselby
