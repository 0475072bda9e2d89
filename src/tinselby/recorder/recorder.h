// tinselby-record: runs the card on the simulated device, headless and as
// fast as the machine allows, and writes what a viewer would see and hear.
//
// The recording starts with the first presented frame. It lasts `frames`
// frame periods (the card's 66 ms) or `durationMs` of virtual time; the sound
// covers exactly the same stretch, so the pictures and the sound stay in step.
// After the stretch the program gets the Escape key, as from a user, and
// shuts down in full.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <tinselby/app/command_line.h>

namespace tinselby {

inline constexpr std::uint32_t RECORD_MAX_FRAMES = 100000;      // about 110 minutes of card
inline constexpr std::uint32_t RECORD_MAX_MS = 6000 * 1000;     // 100 minutes
inline constexpr std::uint32_t RECORD_DEFAULT_MS = 20 * 1000;
inline constexpr int RECORD_MAX_SCALE = 8;
// Videos are enlarged this many times unless --scale says otherwise: 528 x
// 660, sharp where a shared video is shown large and smoothed by the player.
inline constexpr int RECORD_VIDEO_DEFAULT_SCALE = 3;

enum class VideoKind { None, Gif, Mp4 };

struct RecorderOptions {
    std::uint32_t frames = 0;       // frames to record; 0: use durationMs
    std::uint32_t durationMs = 0;   // virtual milliseconds to record; 0 with frames 0: the default
    std::string pngDirectory;       // empty: no PNGs
    std::uint32_t pngEvery = 1;     // every k-th frame becomes a PNG
    std::string rawPath;
    std::string wavPath;
    std::string videoPath;
    VideoKind videoKind = VideoKind::None;
    int scale = 0;                  // whole-number enlargement of PNG, GIF and MP4; 0: not given
                                    // (PNG frames 1, videos RECORD_VIDEO_DEFAULT_SCALE)
    std::string tracePath;
    std::string greetingPath;       // empty: the card's own greeting
};

enum class ParseOutcome { Record, Help, Version, Error };

// Reads the command line (argv[0] is the program name). On Error, `error`
// holds one line without the program's name or a newline.
ParseOutcome parseRecorderOptions(int argc, const char* const* argv, RecorderOptions& options,
                                  std::string& error);

// Parses seconds with at most three decimals ("20", "2.5", "0.066") into
// milliseconds in 1..maxMs. False on anything else.
bool parseSeconds(const char* text, std::uint32_t maxMs, std::uint32_t& milliseconds);

// The whole command: 0 when everything was written, 1 when recording or
// writing failed, 2 on a bad command line or a greeting the card cannot show. Help and version go to `out`;
// errors go to `err` as one line each, progress too when `err` is a terminal.
int recorderMain(int argc, const char* const* argv, std::FILE* out = stdout, std::FILE* err = stderr);

// The enlargement of PNG frames and of videos for `options`.
int pngScale(const RecorderOptions& options);
int videoScale(const RecorderOptions& options);

// False, with `error` set, when two of the output files are one file, by
// whatever spelling, link or hard link they are named, or when one of them
// would land on a PNG frame's name (DIR/frame-NNNNN.png) in the --png folder,
// or is the --greeting file itself.
bool distinctOutputs(const RecorderOptions& options, std::string& error);

// The usage text printed by --help.
std::string recorderUsage();

} // namespace tinselby
