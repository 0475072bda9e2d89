// The recorder's outputs: PNG sequences, raw frames, WAV sound, GIF and MP4
// video. Frames come in as RGB565 rows with no gap (the width is the pitch);
// sound as interleaved signed 16-bit samples.
//
// Every writer allocates its buffers when it opens, so recording a frame
// allocates nothing, and reports a failure as one line in `error`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include <tinselby/gfx/surface.h>

// giflib's handles (C API, global namespace).
struct GifFileType;
struct ColorMapObject;

namespace tinselby {

// Enlarges a width x height frame `scale` times, nearest neighbour, into
// `out` of (width * scale) x (height * scale) pixels.
void scaleFrame(const std::uint16_t* pixels, int width, int height, int scale, std::uint16_t* out);

// Makes `path`'s folder and its missing parents. False with `error` set when
// it cannot be made or is not a writable folder.
bool makeDirectories(const std::string& path, std::string& error);

// The delay of GIF frame `index` in hundredths of a second, rounded so that
// the delays of frames 0..n-1 add up to round(n * periodMs / 10).
int gifDelayCs(std::uint32_t index, int periodMs);

// One PNG per k-th frame: DIR/frame-00000.png, numbered by frame.
struct PngSequenceWriter {
    std::string directory;
    std::uint32_t every = 1;
    int width = 0, height = 0, scale = 1;
    std::vector<std::uint16_t> scaled;
    std::vector<std::uint8_t> row;
    std::uint32_t filesWritten = 0;

    bool open(const std::string& dir, std::uint32_t everyK, int w, int h, int k, std::string& error);
    bool addFrame(std::uint32_t index, const std::uint16_t* pixels, std::string& error);
};

// The presented frames one after another, as they are in display memory.
struct RawWriter {
    std::FILE* file = nullptr;
    std::string path;

    bool open(const std::string& filePath, std::string& error);
    bool addFrame(const std::uint16_t* pixels, std::size_t bytes, std::string& error);
    bool finish(std::string& error);
    ~RawWriter();
};

// A 16-bit PCM WAV file; the header is completed by finish.
struct WavWriter {
    std::FILE* file = nullptr;
    std::string path;
    std::uint32_t rate = 0;
    int channels = 0;
    std::uint64_t frames = 0;
    std::vector<std::uint8_t> bytes;

    bool open(const std::string& filePath, std::uint32_t sampleRate, int channelCount, std::string& error);
    bool addSamples(const std::int16_t* samples, int frameCount, std::string& error);
    bool finish(std::string& error);
    ~WavWriter();
};

// An animated GIF that loops. Each frame gets its own palette of up to 255
// colours by median cut (exact when the frame has that few); pixels that did
// not change since the previous frame are left transparent and only the
// rectangle that changed is stored, so still parts cost nothing.
struct GifWriter {
    GifFileType* gif = nullptr;
    std::string path;
    int width = 0, height = 0, scale = 1, periodMs = 66;
    std::uint32_t frameCount = 0;
    std::vector<std::uint16_t> previous;
    std::vector<std::uint32_t> histogram;     // 65,536 counts, one per RGB565 colour
    std::vector<std::uint16_t> colours;       // the distinct colours of this frame
    std::vector<std::uint8_t> indexOf;        // RGB565 colour -> palette index
    std::vector<std::uint8_t> line;
    ColorMapObject* palette = nullptr;

    bool open(const std::string& filePath, int w, int h, int k, int framePeriodMs, std::string& error);
    bool addFrame(const std::uint16_t* pixels, std::string& error);
    bool finish(std::string& error);
    ~GifWriter();
};

// Where ffmpeg is: $TINSELBY_FFMPEG when set, otherwise the first executable
// "ffmpeg" on $PATH. Empty when there is none.
std::string findFfmpeg();

// An H.264/AAC MP4 made by ffmpeg, started directly with an argument list (no
// shell). Raw frames go to its standard input and raw sound to its file
// descriptor 3, both through pipes written without blocking, so neither
// stream can hold the other up; data that ffmpeg has not taken yet waits in a
// bounded buffer.
struct Mp4Writer {
    struct Pipe {
        int fd = -1;
        std::vector<std::uint8_t> pending;    // ring buffer
        std::size_t head = 0, size = 0;
    };
    pid_t child = -1;
    std::string path;
    int width = 0, height = 0, scale = 1;
    Pipe video, audio;
    std::vector<std::uint16_t> scaled;

    bool open(const std::string& ffmpeg, const std::string& filePath, int w, int h, int k, int framePeriodMs,
              std::uint32_t sampleRate, int channels, std::string& error);
    bool addFrame(const std::uint16_t* pixels, std::string& error);
    bool addSamples(const std::int16_t* samples, int frameCount, int channels, std::string& error);
    bool finish(std::string& error);
    ~Mp4Writer();

private:
    bool push(Pipe& pipe, const std::uint8_t* data, std::size_t bytes, std::string& error);
    bool pump(bool wait, std::string& error);
    bool childGone(std::string& error);
    void closeAll();
};

} // namespace tinselby
