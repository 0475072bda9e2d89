#include <tinselby/recorder/recorder.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <tinselby/app/app.h>
#include <tinselby/app/greeting_file.h>
#include <tinselby/audio/audio.h>
#include <tinselby/card/card.h>
#include <tinselby/card/greeting.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/sim/sim_device.h>
#include <tinselby/platform/window.h>
#include <tinselby/recorder/writers.h>

namespace tinselby {

extern const ResourceTable programResourceTable;

namespace {

constexpr int AUDIO_CHANNELS = 2;             // the speaker is opened in stereo
constexpr std::uint32_t ESCAPE_KEY = 27;
constexpr std::uint32_t FIRST_FRAME_WAIT_MS = 60000;  // no frame by then: the card is not running
constexpr std::uint32_t PROGRESS_MIN_FRAMES = 100;
constexpr std::uint32_t SOUND_MARGIN_MS = 50;         // two render blocks and a bit

// Sound the device did not make is written as this much silence at a time.
constexpr int SILENCE_FRAMES = 1024;
constexpr std::int16_t SILENCE[SILENCE_FRAMES * AUDIO_CHANNELS] = {};

// One recording: the outputs, where the stretch lies in virtual time, and how
// far it has got. The device's callbacks reach it through `session`.
struct Session {
    RecorderOptions options;
    std::string greeting;           // the scroller's bytes of --greeting; empty: the card's own
    std::FILE* err = nullptr;
    bool progressBar = false;

    std::unique_ptr<PngSequenceWriter> png;
    std::unique_ptr<RawWriter> raw;
    std::unique_ptr<WavWriter> wav;
    std::unique_ptr<GifWriter> gif;
    std::unique_ptr<Mp4Writer> mp4;
    std::unique_ptr<OutputFile> trace;

    int width = SCREEN_WIDTH, height = SCREEN_HEIGHT;
    std::size_t frameBytes = FRAME_BYTES;
    std::uint32_t audioRate = 0;

    // The stretch: from the first present, durationMs long.
    bool started = false;
    std::uint32_t firstTick = 0;
    std::uint32_t durationMs = 0;
    std::uint32_t periodMs = 0;
    std::uint32_t expectedFrames = 0;
    std::uint32_t frames = 0;

    // The sound: sample frame s of the stream plays at originTick + s / rate.
    bool originKnown = false;
    std::uint32_t originTick = 0;
    std::uint64_t audioReceived = 0;   // sample frames the device has rendered
    std::uint64_t audioStart = 0;      // first sample frame of the stretch
    std::uint64_t audioWanted = 0;     // sample frames in the stretch
    std::uint64_t audioWritten = 0;
    std::vector<std::int16_t> early;   // sound rendered before the first frame
    std::uint64_t earlyFirst = 0;      // stream position of early[0]

    bool failed = false;
    std::string error;
    int lastPercent = -1;
};

Session* session = nullptr;

// One error line. The message names files as the user gave them, so it is
// shown the way a greeting's characters are: no control reaches the terminal.
void reportError(std::FILE* err, const std::string& message)
{
    std::fprintf(err, "tinselby-record: %s\n", printableText(message).c_str());
}

void fail(Session& s, const std::string& message)
{
    if (!s.failed) {
        s.failed = true;
        s.error = message;
    }
}

// The handler of the stop signals: async-signal-safe, it only notes which came.
void onStopSignal(int signal)
{
    recorderStopSignal = signal;
}

// A stop asked for by a signal ends the card as a failure would: through
// the user's Escape and a full shutdown, and every file is then removed.
void checkStop(Session& s)
{
    if (recorderStopSignal != 0 && !s.failed) {
        fail(s, "stopped");
        sim::post(platform::WM_KEYDOWN, ESCAPE_KEY);
    }
}

void writeAudio(Session& s, const std::int16_t* samples, std::uint64_t position, int count)
{
    // Keep the part of [position, position + count) inside the stretch.
    const std::uint64_t begin = std::max(position, s.audioStart + s.audioWritten);
    const std::uint64_t end = std::min(position + static_cast<std::uint64_t>(count), s.audioStart + s.audioWanted);
    if (begin >= end || s.failed)
        return;
    // Sound missing before this block (a pause of the stream) becomes silence.
    std::string error;
    while (s.audioStart + s.audioWritten < begin && !s.failed) {
        const int gap =
            static_cast<int>(std::min<std::uint64_t>(SILENCE_FRAMES, begin - s.audioStart - s.audioWritten));
        if (s.wav && !s.wav->addSamples(SILENCE, gap, error))
            fail(s, error);
        if (s.mp4 && !s.mp4->addSamples(SILENCE, gap, AUDIO_CHANNELS, error))
            fail(s, error);
        s.audioWritten += static_cast<std::uint64_t>(gap);
    }
    const std::int16_t* from = samples + (begin - position) * AUDIO_CHANNELS;
    const int n = static_cast<int>(end - begin);
    if (s.wav && !s.wav->addSamples(from, n, error))
        fail(s, error);
    if (s.mp4 && !s.mp4->addSamples(from, n, AUDIO_CHANNELS, error))
        fail(s, error);
    s.audioWritten += static_cast<std::uint64_t>(n);
}

void onAudio(const std::int16_t* samples, int count)
{
    Session& s = *session;
    checkStop(s);
    const sim::Device& d = sim::device();
    if (d.audioChannels != AUDIO_CHANNELS || d.audioRate != s.audioRate) {
        fail(s, "the card opened its sound at " + std::to_string(d.audioRate) + " Hz with " +
                    std::to_string(d.audioChannels) + " channels; the recorder expects " +
                    std::to_string(s.audioRate) + " Hz stereo");
        return;
    }
    const std::uint64_t position = s.audioReceived;
    s.audioReceived += static_cast<std::uint64_t>(count);
    if (!s.originKnown) {
        // The device renders up to floor(ms * rate / 1000) frames for the ms
        // the stream has run; only one whole ms gives this count.
        const std::uint64_t ms = (s.audioReceived * 1000 + s.audioRate - 1) / s.audioRate;
        s.originTick = d.tick - static_cast<std::uint32_t>(ms);
        s.originKnown = true;
    }
    if (!s.started) {
        // Before the first frame the stretch's start is not known yet; keep
        // the last few seconds.
        const std::size_t limit = static_cast<std::size_t>(s.audioRate) * 4 * AUDIO_CHANNELS;
        if (s.early.size() + static_cast<std::size_t>(count) * AUDIO_CHANNELS > limit) {
            s.early.clear();
            s.earlyFirst = position;
        }
        if (s.early.empty())
            s.earlyFirst = position;
        s.early.insert(s.early.end(), samples, samples + static_cast<std::size_t>(count) * AUDIO_CHANNELS);
        return;
    }
    writeAudio(s, samples, position, count);
}

void drawProgress(Session& s, bool last)
{
    if (!s.progressBar)
        return;
    const std::uint32_t total = std::max<std::uint32_t>(s.expectedFrames, 1);
    const int percent = static_cast<int>(std::min<std::uint64_t>(100, std::uint64_t{s.frames} * 100 / total));
    if (percent == s.lastPercent && !last)
        return;
    s.lastPercent = percent;
    constexpr int WIDTH = 40;
    char bar[WIDTH + 1];
    const int filled = percent * WIDTH / 100;
    for (int i = 0; i < WIDTH; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[WIDTH] = '\0';
    std::fprintf(s.err, "\rRecording [%s] %3d%%  %u/%u frames", bar, percent, s.frames, total);
    if (last)
        std::fputc('\n', s.err);
    std::fflush(s.err);
}

void onPresent(const std::uint16_t* pixels, std::uint32_t tick)
{
    Session& s = *session;
    sim::Device& d = sim::device();
    checkStop(s);
    if (!s.started) {
        s.started = true;
        s.firstTick = tick;
        s.periodMs = static_cast<std::uint32_t>(std::max(frameClock.periodMs, 1));
        if (s.options.frames != 0) {
            s.expectedFrames = s.options.frames;
            s.durationMs = s.options.frames * s.periodMs;
        } else {
            s.durationMs = s.options.durationMs;
            s.expectedFrames = (s.durationMs + s.periodMs - 1) / s.periodMs;
        }
        // The user's Escape, once the stretch is over and its sound has been
        // rendered (the device renders in blocks of 512 sample frames, and
        // what is left at shutdown comes out after the music is turned
        // down); WM_CLOSE a little later should the program not listen.
        const std::uint32_t endMs = (tick - d.config.startTick) + s.durationMs + SOUND_MARGIN_MS;
        d.config.script.push_back({endMs, platform::WM_KEYDOWN, ESCAPE_KEY, 0});
        d.config.closeAfterMs = endMs + 5000;

        s.audioWanted = std::uint64_t{s.durationMs} * s.audioRate / 1000;
        if (s.originKnown && tick > s.originTick)
            s.audioStart = std::uint64_t{tick - s.originTick} * s.audioRate / 1000;
        if (!s.early.empty())
            writeAudio(s, s.early.data(), s.earlyFirst, static_cast<int>(s.early.size() / AUDIO_CHANNELS));
        s.early.clear();
        s.early.shrink_to_fit();
    }
    if (s.failed || tick - s.firstTick >= s.durationMs || s.frames >= s.expectedFrames)
        return;

    std::string error;
    const std::uint32_t index = s.frames;
    if (s.png && !s.png->addFrame(index, pixels, error))
        fail(s, error);
    if (s.raw && !s.raw->addFrame(pixels, s.frameBytes, error))
        fail(s, error);
    if (s.gif && !s.gif->addFrame(pixels, error))
        fail(s, error);
    if (s.mp4 && !s.mp4->addFrame(pixels, error))
        fail(s, error);
    ++s.frames;
    drawProgress(s, false);
    if (s.failed)
        sim::post(platform::WM_KEYDOWN, ESCAPE_KEY);  // stop early, still through a full shutdown
}

void onTrace(const std::string& line)
{
    Session& s = *session;
    if (s.trace && s.trace->file != nullptr) {
        std::fputs(line.c_str(), s.trace->file);
        std::fputc('\n', s.trace->file);
    }
}

// Opens every output before the run, so that a bad path fails at once.
bool openOutputs(Session& s, std::string& error)
{
    const RecorderOptions& o = s.options;
    const int period = 1000 / 15;  // the card's pace; checked against the real one after the run
    // Every file is held back until all are complete: a failed recording
    // leaves none of them (PNG frames are each put in place when written).
    if (!o.tracePath.empty()) {
        s.trace = std::make_unique<OutputFile>();
        s.trace->held = true;
        if (!s.trace->open(o.tracePath, error))
            return false;
    }
    if (!o.pngDirectory.empty()) {
        s.png = std::make_unique<PngSequenceWriter>();
        if (!s.png->open(o.pngDirectory, o.pngEvery, s.width, s.height, pngScale(o), error))
            return false;
    }
    if (!o.rawPath.empty()) {
        s.raw = std::make_unique<RawWriter>();
        s.raw->out.held = true;
        if (!s.raw->open(o.rawPath, error))
            return false;
    }
    if (!o.wavPath.empty()) {
        s.wav = std::make_unique<WavWriter>();
        s.wav->out.held = true;
        if (!s.wav->open(o.wavPath, s.audioRate, AUDIO_CHANNELS, error))
            return false;
    }
    if (o.videoKind == VideoKind::Gif) {
        s.gif = std::make_unique<GifWriter>();
        s.gif->out.held = true;
        if (!s.gif->open(o.videoPath, s.width, s.height, videoScale(o), period, error))
            return false;
    } else if (o.videoKind == VideoKind::Mp4) {
        const std::string ffmpeg = findFfmpeg();
        if (ffmpeg.empty()) {
            error = "cannot make " + o.videoPath +
                    ": ffmpeg is not installed (install it with 'sudo apt-get install ffmpeg', or record a .gif)";
            return false;
        }
        s.mp4 = std::make_unique<Mp4Writer>();
        s.mp4->held = true;
        if (!s.mp4->open(ffmpeg, o.videoPath, s.width, s.height, videoScale(o), period, s.audioRate, AUDIO_CHANNELS,
                         error))
            return false;
    }
    return true;
}

// Closes every output; the first failure wins. Only when the whole
// recording and every file succeeded do the files go into place; otherwise
// all of them are removed.
void finishOutputs(Session& s)
{
    std::string error;
    if (recorderStopSignal != 0) {
        // Stopped: nothing more is handed to ffmpeg or waited for.
        if (s.mp4)
            s.mp4->abort();
        fail(s, "stopped");
    }
    if (s.raw && !s.raw->finish(error))
        fail(s, error);
    if (s.wav && !s.wav->finish(error))
        fail(s, error);
    if (s.gif && !s.gif->finish(error))
        fail(s, error);
    if (s.mp4 && !s.mp4->finish(error))
        fail(s, error);
    if (s.trace) {
        const bool bad = s.trace->file != nullptr && std::ferror(s.trace->file) != 0;
        if (!s.trace->finish(!bad, error))
            fail(s, error);
    }
    // A stop that came while the files were being finished still removes
    // them; one during the renames below comes too late and changes nothing.
    if (recorderStopSignal != 0)
        fail(s, "stopped");
    if (!s.failed) {
        if (s.raw && !s.raw->out.commit(error))
            fail(s, error);
        if (s.wav && !s.failed && !s.wav->out.commit(error))
            fail(s, error);
        if (s.gif && !s.failed && !s.gif->out.commit(error))
            fail(s, error);
        if (s.mp4 && !s.failed && !s.mp4->commit(error))
            fail(s, error);
        if (s.trace && !s.failed && !s.trace->commit(error))
            fail(s, error);
    }
    if (s.failed) {
        if (s.raw)
            s.raw->out.discard();
        if (s.wav)
            s.wav->out.discard();
        if (s.gif)
            s.gif->out.discard();
        if (s.mp4)
            s.mp4->discard();
        if (s.trace)
            s.trace->discard();
    }
}

} // namespace

int pngScale(const RecorderOptions& options)
{
    return options.scale != 0 ? options.scale : 1;
}

int videoScale(const RecorderOptions& options)
{
    return options.scale != 0 ? options.scale : RECORD_VIDEO_DEFAULT_SCALE;
}

namespace {

// Whether `name` is one the PNG writer gives a frame: "frame-" and five digits, ".png".
bool frameFileName(const std::string& name)
{
    static constexpr char PREFIX[] = "frame-";
    constexpr std::size_t DIGITS = 5;
    if (name.size() != sizeof PREFIX - 1 + DIGITS + 4 || name.rfind(PREFIX, 0) != 0 ||
        name.compare(name.size() - 4, 4, ".png") != 0)
        return false;
    for (std::size_t i = sizeof PREFIX - 1; i < sizeof PREFIX - 1 + DIGITS; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// Whether the file `path` would be written as (its links followed, as the
// writers do) is named like a PNG frame inside the folder `pngDirectory`.
bool landsOnAFrame(const std::string& path, const std::string& pngDirectory)
{
    const std::string target = followLinks(path);
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (!frameFileName(name))
        return false;
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    return sameFile(identifyFile(folder), identifyFile(pngDirectory));
}

} // namespace

bool distinctOutputs(const RecorderOptions& o, std::string& error)
{
    const struct {
        const char* option;
        const std::string& path;
    } files[] = {{"--raw", o.rawPath}, {"--wav", o.wavPath}, {"--video", o.videoPath}, {"--trace", o.tracePath}};
    if (!o.pngDirectory.empty())
        for (const auto& f : files)
            if (!f.path.empty() && landsOnAFrame(f.path, o.pngDirectory)) {
                error = std::string(f.option) + " " + f.path + " would write over one of the PNG frames in " +
                        o.pngDirectory + "; give it another name";
                return false;
            }
    // The greeting is read before anything is written; an output that is
    // the greeting's own file would replace the text it was made from. (A
    // device or a pipe, such as /dev/stdin, is never replaced.)
    struct stat greetingInfo {};
    if (!o.greetingPath.empty() && ::stat(o.greetingPath.c_str(), &greetingInfo) == 0 &&
        S_ISREG(greetingInfo.st_mode)) {
        const FileIdentity greeting = identifyFile(o.greetingPath);
        for (const auto& f : files)
            if (greeting.exists && !f.path.empty() && sameFile(greeting, identifyFile(f.path))) {
                error = std::string(f.option) + " " + f.path + " would write over the greeting file " +
                        o.greetingPath;
                return false;
            }
    }

    const std::string* paths[] = {&o.rawPath, &o.wavPath, &o.videoPath, &o.tracePath};
    FileIdentity ids[std::size(paths)];
    bool sink[std::size(paths)] = {};  // a character device such as /dev/null: shared harmlessly
    for (std::size_t i = 0; i < std::size(paths); ++i)
        if (!paths[i]->empty()) {
            ids[i] = identifyFile(*paths[i]);
            struct stat info {};
            sink[i] = ::stat(paths[i]->c_str(), &info) == 0 && S_ISCHR(info.st_mode);
        }
    for (std::size_t i = 0; i < std::size(paths); ++i)
        for (std::size_t j = i + 1; j < std::size(paths); ++j)
            if (!paths[i]->empty() && !paths[j]->empty() && !sink[i] && sameFile(ids[i], ids[j])) {
                error = *paths[i] == *paths[j] ? "two outputs would write the same file " + *paths[i]
                                               : "two outputs would write the same file: " + *paths[i] + " and " +
                                                     *paths[j] + " are one file";
                return false;
            }
    return true;
}

namespace {

int record(Session& s)
{
    std::string error;
    if (!openOutputs(s, error)) {
        reportError(s.err, error);
        return 1;
    }

    sim::Config config;
    config.trace = false;
    config.keepFrames = false;
    config.captureAudio = false;
    config.onPresent = onPresent;
    config.onAudio = onAudio;
    if (s.trace)
        config.traceSink = onTrace;
    config.closeAfterMs = FIRST_FRAME_WAIT_MS;

    const auto wallStart = std::chrono::steady_clock::now();
    resetProgramState();
    sim::reset(config);
    programModule = &programResourceTable;
    cardGreeting = s.greeting;
    programMain(1);
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    if (!s.failed && s.started) {
        // Sound the device did not make (no output device, or a pause) is
        // silence, so the sound is as long as the pictures.
        while (!s.failed && s.audioWritten < s.audioWanted) {
            const std::uint64_t position = s.audioStart + s.audioWritten;
            const int n = static_cast<int>(std::min<std::uint64_t>(SILENCE_FRAMES, s.audioWanted - s.audioWritten));
            writeAudio(s, SILENCE, position, n);
        }
    }
    if (!s.failed && !s.started)
        fail(s, "the card showed no frame (it ended before drawing anything)");
    if (!s.failed && s.frames < s.expectedFrames)
        fail(s, "the card ended after " + std::to_string(s.frames) + " of " + std::to_string(s.expectedFrames) +
                    " frames");
    if (!s.failed && s.periodMs != 1000 / 15 && (s.gif || s.mp4))
        fail(s, "the card ran at one frame per " + std::to_string(s.periodMs) + " ms; the video was made for 66");
    finishOutputs(s);
    if (s.started)
        drawProgress(s, true);

    if (recorderStopSignal != 0 && s.failed) {
        const int signal = recorderStopSignal;
        std::fprintf(s.err, "tinselby-record: stopped by %s; the recording's files were removed\n",
                     signal == SIGINT ? "Ctrl-C (SIGINT)" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        return 128 + signal;  // as a shell reports a command that a signal ended
    }
    if (s.failed) {
        reportError(s.err, s.error);
        return 1;
    }
    if (s.progressBar)
        std::fprintf(s.err, "Recorded %u frames (%.3f s of the card) in %.2f s: %.0f frames a second\n", s.frames,
                     s.durationMs / 1000.0, wallSeconds, wallSeconds > 0 ? s.frames / wallSeconds : 0.0);
    return 0;
}

} // namespace

int recorderMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err)
{
    RecorderOptions options;
    std::string error;
    const ParseOutcome outcome = parseRecorderOptions(argc, argv, options, error);
    if (outcome != ParseOutcome::Help)
        std::fputs(kernelNotice("tinselby-record").c_str(), err);
    switch (outcome) {
    case ParseOutcome::Help:
        std::fputs(recorderUsage().c_str(), out);
        return 0;
    case ParseOutcome::Version:
        std::fprintf(out, "tinselby-record %s\n", programVersion());
        return 0;
    case ParseOutcome::Error:
        reportError(err, error);
        return 2;
    case ParseOutcome::Record:
        break;
    }
    if (!distinctOutputs(options, error)) {
        reportError(err, error);
        return 2;
    }

    Session s;
    s.options = options;
    // A greeting the card cannot show is refused before anything is written.
    if (!options.greetingPath.empty() &&
        !readGreetingFile(options.greetingPath.c_str(), "tinselby-record", err, s.greeting))
        return 2;
    s.err = err;
    s.audioRate = speakerRate != 0 ? speakerRate : 22050;
    s.expectedFrames = options.frames != 0 ? options.frames : (options.durationMs + 65) / 66;
    s.progressBar = ::isatty(::fileno(err)) != 0 && s.expectedFrames >= PROGRESS_MIN_FRAMES;

    // A vanished ffmpeg shows up as a failed write, not as a fatal signal.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous);
    // Ctrl-C, SIGTERM and SIGHUP only set a flag (no SA_RESTART, so a wait
    // returns at once); the recording notices it, stops and cleans up.
    recorderStopSignal = 0;
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previousStop[std::size(STOP_SIGNALS)] = {};
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
        ::sigaction(STOP_SIGNALS[i], &stop, &previousStop[i]);
    session = &s;
    const int status = record(s);
    session = nullptr;
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
        ::sigaction(STOP_SIGNALS[i], &previousStop[i], nullptr);
    recorderStopSignal = 0;
    ::sigaction(SIGPIPE, &previous, nullptr);
    std::fflush(out);
    return status;
}

} // namespace tinselby
