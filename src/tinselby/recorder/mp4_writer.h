// MP4 output: H.264 video with AAC sound, made by ffmpeg.
#pragma once

#include <tinselby/recorder/output_file.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tinselby {

// Where ffmpeg is: $TINSELBY_FFMPEG when set, otherwise the first executable
// "ffmpeg" on $PATH. Empty when there is none.
std::string findFfmpeg();

// ffmpeg is started directly with an argument list (no shell). Raw frames go
// to its standard input and raw sound to its file descriptor 3, both through
// pipes written without blocking, so neither stream can hold the other up;
// data that ffmpeg has not taken yet waits in a bounded buffer allocated by
// open.
struct Mp4Writer {
    struct Pipe {
        int fd = -1;
        std::vector<std::uint8_t> pending;    // ring buffer
        std::size_t head = 0, size = 0;
    };
    pid_t child = -1;
    std::string path;
    PendingFile target;  // what ffmpeg writes, put in place when it is complete
    bool held = false;   // finish leaves a complete file for commit()
    int width = 0, height = 0, scale = 1;
    Pipe video, audio;
    std::vector<std::uint16_t> scaled;

    // Starts `ffmpeg` making `filePath` from w x h frames shown k times
    // enlarged, one every `framePeriodMs` ms, and `channels` channels of sound
    // at `sampleRate` Hz.
    bool open(const std::string& ffmpeg, const std::string& filePath, int w, int h, int k, int framePeriodMs,
              std::uint32_t sampleRate, int channels, std::string& error);
    bool addFrame(const std::uint16_t* pixels, std::string& error);
    bool addSamples(const std::int16_t* samples, int frameCount, int channels, std::string& error);
    // Hands ffmpeg the rest, ends both streams and waits for it; false when
    // ffmpeg did not make the file, which is then removed.
    bool finish(std::string& error);
    // Puts a held, finished file in place; removes it.
    bool commit(std::string& error) { return target.commit(error); }
    void discard() { target.discard(); }
    // Stops at once: ends both streams, stops ffmpeg (SIGTERM) and waits
    // for it, and removes what it made.
    void abort();
    ~Mp4Writer();

private:
    bool push(Pipe& pipe, const std::uint8_t* data, std::size_t bytes, std::string& error);
    bool pump(bool wait, std::string& error);
    bool childGone(std::string& error);
    void closeAll();
};

} // namespace tinselby
