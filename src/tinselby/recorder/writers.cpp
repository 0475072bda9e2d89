/*
 * Turns RGB565 frames and 16-bit samples into PNG sequences, raw dumps, WAV, animated GIF and,
 * through an ffmpeg child process, MP4. A writer is opened first, which sizes its buffers, then
 * fed frames or samples; finish, where there is one, completes the file and reports errors that
 * surface late, and a destructor releases what finish did not. Failures come back as false with a
 * message in error. The GIF writer encodes the difference from the previous frame, and the MP4
 * writer queues pictures and sound in two ring buffers that one pump drains into ffmpeg's pipes.
 */
#include <tinselby/recorder/writers.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tinselby {

namespace {

// Reads errno, so it has to be called before anything else can change the value the failed call
// left.
std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

// Each pixel becomes a square of scale x scale equal pixels. out needs room for width * scale *
// height * scale values and must not overlap pixels.
void scaleFrame(const std::uint16_t* pixels, int width, int height, int scale, std::uint16_t* out)
{
    const int outWidth = width * scale;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* src = pixels + static_cast<std::size_t>(y) * width;
        std::uint16_t* first = out + static_cast<std::size_t>(y) * scale * outWidth;
        std::uint16_t* d = first;
        for (int x = 0; x < width; ++x)
            for (int i = 0; i < scale; ++i)
                *d++ = src[x];
        // The widened row is built once and then copied for the other scale - 1 rows: at scale 3
        // the row "a b" becomes "aaabbb", followed by two copies.
        for (int i = 1; i < scale; ++i)
            std::memcpy(first + static_cast<std::size_t>(i) * outWidth, first, sizeof(std::uint16_t) * outWidth);
    }
}

bool makeDirectories(const std::string& path, std::string& error)
{
    if (path.empty()) {
        error = "empty folder name";
        return false;
    }
    // Make each missing folder from the top down.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        // For "a/b/c" the parts are "a", "a/b" and "a/b/c"; at the end slash is npos and substr
        // takes the whole path. The search begins at index 1, so the leading slash of an absolute
        // path does not yield an empty part.
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = systemError("cannot make folder", part);
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    // mkdir also reports EEXIST for a plain file of that name, so stat has to settle that the path
    // is a folder. It follows links, so a link to a folder is accepted.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "not a folder: " + path;
        return false;
    }
    // Creating files takes both write and search permission. An existing folder may lack them, and
    // finding out here fails before the first frame is drawn.
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        error = systemError("cannot write into", path);
        return false;
    }
    return true;
}

int gifDelayCs(std::uint32_t index, int periodMs)
{
    // Frame i ends at (i + 1) * period ms; each delay is the difference of
    // the rounded end times, so the rounding never adds up.
    const auto endCs = [periodMs](std::uint64_t i) { return (i * static_cast<std::uint64_t>(periodMs) + 5) / 10; };
    // With a period of 66 ms the end times round to 7, 13, 20, 26 and 33, so the delays are 7, 6,
    // 7, 6 and 7: 33 hundredths for 330 ms. The ULL widens the sum, so the largest index does not
    // wrap to 0.
    return static_cast<int>(endCs(index + 1ULL) - endCs(index));
}

// ---- PNG ----------------------------------------------------------------------

bool PngSequenceWriter::open(const std::string& dir, std::uint32_t everyK, int w, int h, int k, std::string& error)
{
    if (!makeDirectories(dir, error))
        return false;
    directory = dir;
    // addFrame divides by this value, so it must be at least 1.
    every = everyK;
    width = w;
    height = h;
    scale = k;
    // Both buffers get their final size here and serve every frame: scaled holds one enlarged
    // picture, row one enlarged line at three bytes a pixel.
    scaled.resize(static_cast<std::size_t>(w) * k * h * k);
    row.resize(static_cast<std::size_t>(w) * k * 3);
    return true;
}

namespace {

// Writes one RGB PNG of `width` x `height` RGB565 pixels to `file`, using
// `row` (width * 3 bytes) for the conversion. False when libpng fails.
bool writePng(std::FILE* file, const std::uint16_t* image, int width, int height, std::uint8_t* row)
{
    // With no error handlers given, libpng uses its own, which end in the long jump caught below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // The info struct is made from the png struct, so the first may exist without the second; the
    // one destroy call copes with either case.
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // libpng reports its errors by long jump; nothing here has a destructor
    // and nothing read after the jump changes before it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // libpng writes through the stream but leaves it open; addFrame closes it on both outcomes.
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* src = image + static_cast<std::size_t>(y) * width;
        std::uint8_t* d = row;
        for (int x = 0; x < width; ++x) {
            *d++ = red8(src[x]);
            *d++ = green8(src[x]);
            *d++ = blue8(src[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool PngSequenceWriter::addFrame(std::uint32_t index, const std::uint16_t* pixels, std::string& error)
{
    // Frame 0 is written whatever the value of every. The file keeps the frame's own index, so
    // with every = 3 the names run 00000, 00003, 00006.
    if (index % every != 0)
        return true;
    char name[32];
    // Five digits are a minimum width, not a limit. The longest 32-bit index takes ten, and 7 + 10
    // + 4 characters and the terminator still fit in name.
    std::snprintf(name, sizeof name, "/frame-%05u.png", static_cast<unsigned>(index));
    const std::string filePath = directory + name;

    const std::uint16_t* image = pixels;
    // At scale 1 the caller's pixels are encoded directly, without a copy.
    if (scale != 1) {
        scaleFrame(pixels, width, height, scale, scaled.data());
        image = scaled.data();
    }
    std::FILE* file = std::fopen(filePath.c_str(), "wb");
    if (file == nullptr) {
        error = systemError("cannot write", filePath);
        return false;
    }
    const bool written = writePng(file, image, width * scale, height * scale, row.data());
    // fclose comes first in the test so that the stream is closed even when encoding failed. Its
    // own result matters too: buffered bytes may reach the disk only now, and a full disk then
    // shows up here.
    if (std::fclose(file) != 0 || !written) {
        error = systemError("cannot write", filePath);
        return false;
    }
    ++filesWritten;
    return true;
}

// ---- raw ------------------------------------------------------------------------

bool RawWriter::open(const std::string& filePath, std::string& error)
{
    // Kept for the messages of addFrame and finish, which are not given the path.
    path = filePath;
    file = std::fopen(filePath.c_str(), "wb");
    if (file == nullptr) {
        error = systemError("cannot write", filePath);
        return false;
    }
    return true;
}

bool RawWriter::addFrame(const std::uint16_t* pixels, std::size_t bytes, std::string& error)
{
    // The stream is buffered, so a success here does not yet mean the bytes are on disk; an error
    // may surface at a later frame or at the close in finish.
    if (std::fwrite(pixels, 1, bytes, file) != bytes) {
        error = systemError("cannot write", path);
        return false;
    }
    return true;
}

bool RawWriter::finish(std::string& error)
{
    // The member is cleared before the close, so neither a second finish nor the destructor closes
    // the stream again. With nothing open, finish succeeds.
    std::FILE* f = file;
    file = nullptr;
    if (f != nullptr && std::fclose(f) != 0) {
        error = systemError("cannot write", path);
        return false;
    }
    return true;
}

// Reached with an open stream when finish was not called; a failing close cannot be reported from
// here.
RawWriter::~RawWriter()
{
    if (file != nullptr)
        std::fclose(file);
}

// ---- WAV ------------------------------------------------------------------------

namespace {

void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    // The low half goes first and put16 cuts off the rest, which gives little-endian order on any
    // machine: 0x0000AC44 becomes 44 AC 00 00.
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The 44-byte header of a PCM WAV file with `dataBytes` of samples.
void wavHeader(std::uint8_t* h, std::uint32_t rate, int channels, std::uint32_t dataBytes)
{
    // Bytes in one sample frame: two for each channel, so 4 for stereo. At 22050 Hz that makes the
    // 88200 bytes per second stored below.
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels) * 2;
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts what follows it, so the first 8 of the 44 header bytes are left out and
    // 36 remain.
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
    path = filePath;
    rate = sampleRate;
    channels = channelCount;
    // Room for one full chunk in bytes, 4096 * 2 * 2 = 16384 for stereo; addSamples relies on this
    // size and does not check it.
    bytes.resize(static_cast<std::size_t>(WAV_CHUNK_FRAMES) * channels * 2);
    file = std::fopen(filePath.c_str(), "wb");
    if (file == nullptr) {
        error = systemError("cannot write", filePath);
        return false;
    }
    std::uint8_t header[44];
    // The sample count is not known yet, so this header holds a data size of 0. It reserves the 44
    // bytes that finish overwrites, and samples follow directly behind it.
    wavHeader(header, rate, channels, 0);
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
        error = systemError("cannot write", filePath);
        return false;
    }
    return true;
}

bool WavWriter::addSamples(const std::int16_t* samples, int frameCount, std::string& error)
{
    while (frameCount > 0) {
        // Longer input is cut to the buffer: 10000 frames go out as 4096, 4096 and 1808. A zero or
        // negative count writes nothing and succeeds.
        const int chunk = std::min(frameCount, WAV_CHUNK_FRAMES);
        const std::size_t count = static_cast<std::size_t>(chunk) * channels;
        // Little-endian whatever the machine.
        for (std::size_t i = 0; i < count; ++i)
            put16(&bytes[i * 2], static_cast<std::uint16_t>(samples[i]));
        if (std::fwrite(bytes.data(), 1, count * 2, file) != count * 2) {
            error = systemError("cannot write", path);
            return false;
        }
        // Counted after the write has been accepted, because finish derives the header's data size
        // from this number.
        frames += static_cast<std::uint64_t>(chunk);
        samples += count;
        frameCount -= chunk;
    }
    return true;
}

bool WavWriter::finish(std::string& error)
{
    std::FILE* f = file;
    file = nullptr;
    if (f == nullptr)
        return true;
    std::uint8_t header[44];
    wavHeader(header, rate, channels, static_cast<std::uint32_t>(frames * static_cast<std::uint64_t>(channels) * 2));
    // The header is written only if the seek worked; otherwise its 44 bytes would land after the
    // last sample.
    const bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, f) == sizeof header;
    // The close is tested first so that the stream is released even when rewriting the header
    // failed.
    if (std::fclose(f) != 0 || !ok) {
        error = systemError("cannot write", path);
        return false;
    }
    return true;
}

WavWriter::~WavWriter()
{
    if (file != nullptr)
        std::fclose(file);
}

// ---- GIF ------------------------------------------------------------------------

namespace {

constexpr int GIF_COLOURS = 255;           // palette entries 0..254
constexpr int GIF_TRANSPARENT = 255;       // entry 255: "unchanged"

int channelOf(std::uint16_t c, int channel)
{
    return channel == 0 ? red8(c) : channel == 1 ? green8(c) : blue8(c);
}

std::string gifError(const std::string& what, const std::string& path, int code)
{
    // The library returns null for a code it has no text for, and a null pointer must not be
    // appended to a string.
    const char* text = GifErrorString(code);
    return what + " " + path + ": " + (text != nullptr ? text : "GIF error");
}

} // namespace

bool GifWriter::open(const std::string& filePath, int w, int h, int k, int framePeriodMs, std::string& error)
{
    path = filePath;
    width = w;
    height = h;
    scale = k;
    periodMs = framePeriodMs;
    // The zeros are not compared with anything: addFrame treats all of the first frame as changed
    // and then stores it here.
    previous.assign(static_cast<std::size_t>(w) * h, 0);
    // One counter for each possible 16-bit colour. addFrame expects all of them to be zero on
    // entry and puts them back itself.
    histogram.assign(65536, 0);
    // There are at most 65536 distinct colours, so collecting them does not reallocate.
    colours.reserve(65536);
    indexOf.assign(65536, 0);
    line.resize(static_cast<std::size_t>(w) * k);
    palette = GifMakeMapObject(256, nullptr);
    if (palette == nullptr) {
        error = "out of memory for " + filePath;
        return false;
    }
    // Close-on-exec keeps this descriptor out of child processes such as ffmpeg.
    const int fd = ::open(filePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = systemError("cannot write", filePath);
        return false;
    }
    int code = 0;
    gif = EGifOpenFileHandle(fd, &code);  // owns fd from here on
    if (gif == nullptr) {
        ::close(fd);
        error = gifError("cannot write", filePath, code);
        return false;
    }
    // Selects GIF89a, the version that defines the extension blocks used for looping, delays and
    // transparency.
    EGifSetGifVersion(gif, true);
    // No global palette is given, because addFrame sends a palette of its own with each picture.
    if (EGifPutScreenDesc(gif, w * k, h * k, 8, 0, nullptr) == GIF_ERROR) {
        // gif stays set on this path, so the destructor still closes the file.
        error = gifError("cannot write", path, gif->Error);
        return false;
    }
    // Loop for ever: the application extension browsers and players know.
    static const char LOOP_NAME[] = "NETSCAPE2.0";
    // The sub-block number 1, then the repeat count as a little-endian 16-bit value, where 0 means
    // endless.
    static const unsigned char LOOP_FOREVER[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 11, LOOP_NAME) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 3, LOOP_FOREVER) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR) {
        error = gifError("cannot write", path, gif->Error);
        return false;
    }
    return true;
}

bool GifWriter::addFrame(const std::uint16_t* pixels, std::string& error)
{
    const bool first = frameCount == 0;
    // The rectangle of pixels that changed (all of the first frame), and the
    // distinct colours drawn there with their pixel counts.
    colours.clear();
    // The rectangle starts inside out, so the first changed pixel sets all four edges, and a right
    // of -1 afterwards means that nothing changed.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* p = pixels + static_cast<std::size_t>(y) * width;
        const std::uint16_t* q = previous.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            if (first || p[x] != q[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                // The old count is tested, so a colour joins the list the first time it is seen
                // and later pixels merely add to its weight.
                if (histogram[p[x]]++ == 0)
                    colours.push_back(p[x]);
            }
        }
    }
    // A frame without changes is still written, since its delay is what keeps the playing time
    // right; a single transparent pixel is enough to carry it.
    const bool still = right < 0;
    if (still)
        left = right = top = bottom = 0;  // one transparent pixel

    // Median cut over the distinct colours: split the box with the widest
    // channel at its pixel-weighted median until there are 255 boxes.
    struct Box {
        // A half-open range in colours. The boxes divide the list without gaps or overlap, and
        // splitting one reorders entries inside its own range.
        std::size_t begin, end;
    };
    Box boxes[GIF_COLOURS];
    int boxCount = 0;
    if (!colours.empty())
        boxes[boxCount++] = {0, colours.size()};
    while (boxCount < GIF_COLOURS) {
        int best = -1, bestChannel = 0, bestRange = 0;
        for (int b = 0; b < boxCount; ++b) {
            // A box with one colour cannot be divided further.
            if (boxes[b].end - boxes[b].begin < 2)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                int lo = 255, hi = 0;
                for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
                    const int v = channelOf(colours[i], ch);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                // The comparison is strict, so equal ranges go to the earlier box, and within a
                // box to red before green before blue.
                if (hi - lo > bestRange) {
                    bestRange = hi - lo;
                    best = b;
                    bestChannel = ch;
                }
            }
        }
        if (best < 0)
            break;  // every box holds one colour: the palette is exact
        Box& box = boxes[best];
        // Ordering the box by its widest channel makes every cut through the range a cut between
        // lower and higher values of that channel.
        std::sort(colours.begin() + static_cast<std::ptrdiff_t>(box.begin),
                  colours.begin() + static_cast<std::ptrdiff_t>(box.end),
                  [bestChannel](std::uint16_t a, std::uint16_t b) {
                      return channelOf(a, bestChannel) < channelOf(b, bestChannel);
                  });
        std::uint64_t total = 0;
        for (std::size_t i = box.begin; i < box.end; ++i)
            total += histogram[colours[i]];
        std::uint64_t running = 0;
        std::size_t split = box.begin + 1;
        // Stopping one short of the end leaves at least one colour for the upper half. Weights 5,
        // 1, 1, 1 split after the first colour, as 5 * 2 >= 8; weights 1, 1, 6 run to the limit
        // and split before the last.
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            running += histogram[colours[i]];
            split = i + 1;
            if (running * 2 >= total)
                break;
        }
        // The upper half takes the old end, so it has to be stored before the next line shortens
        // the box.
        boxes[boxCount++] = {split, box.end};
        box.end = split;
    }

    // Each box's colour is its pixel-weighted mean.
    GifColorType* map = palette->Colors;
    // The palette object is reused, so entries of the previous frame are cleared first.
    for (int i = 0; i < 256; ++i)
        map[i] = {0, 0, 0};
    for (int b = 0; b < boxCount; ++b) {
        std::uint64_t sum[3] = {0, 0, 0}, weight = 0;
        for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
            const std::uint16_t c = colours[i];
            const std::uint64_t n = histogram[c];
            sum[0] += n * red8(c);
            sum[1] += n * green8(c);
            sum[2] += n * blue8(c);
            weight += n;
            // Only colours drawn in this frame are refreshed; other entries may be left from
            // earlier frames, and the pixel loop below does not look them up.
            indexOf[c] = static_cast<std::uint8_t>(b);
        }
        // Adding half the weight rounds to the nearest value: red 10 on three pixels and 20 on one
        // give (50 + 2) / 4 = 13. The weight is above zero because each listed colour was counted
        // at least once.
        map[b] = {static_cast<GifByteType>((sum[0] + weight / 2) / weight),
                  static_cast<GifByteType>((sum[1] + weight / 2) / weight),
                  static_cast<GifByteType>((sum[2] + weight / 2) / weight)};
    }
    // Clears just the counters that were used, not all 65536. A counter left above zero would keep
    // its colour out of the next frame's list.
    for (std::uint16_t c : colours)
        histogram[c] = 0;

    GraphicsControlBlock control{};
    // The picture stays on screen under the next one. Transparent pixels and the reduced rectangle
    // both depend on this.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = gifDelayCs(frameCount, periodMs);
    // The first frame has nothing beneath it to show through, so it is fully opaque.
    control.TransparentColor = first ? NO_TRANSPARENT_COLOR : GIF_TRANSPARENT;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    const int boxWidth = right - left + 1, boxHeight = bottom - top + 1;
    // The rectangle was found in unscaled pixels, so position and size are multiplied here to
    // match the enlarged screen.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR ||
        EGifPutImageDesc(gif, left * scale, top * scale, boxWidth * scale, boxHeight * scale, false, palette) ==
            GIF_ERROR) {
        error = gifError("cannot write", path, gif->Error);
        return false;
    }
    for (int y = top; y <= bottom; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * width;
        std::uint8_t* d = line.data();
        for (int x = left; x <= right; ++x) {
            const std::uint16_t c = pixels[rowStart + x];
            // Unchanged pixels inside the rectangle must take the transparent entry: their colours
            // were not counted, so the palette need not contain them.
            const bool unchanged = still || (!first && c == previous[rowStart + x]);
            const std::uint8_t index = unchanged ? GIF_TRANSPARENT : indexOf[c];
            for (int i = 0; i < scale; ++i)
                *d++ = index;
        }
        // The line is already widened; sending it scale times gives the height.
        for (int i = 0; i < scale; ++i)
            if (EGifPutLine(gif, line.data(), boxWidth * scale) == GIF_ERROR) {
                error = gifError("cannot write", path, gif->Error);
                return false;
            }
    }
    // The original colours are kept, not the palette's approximations, so a pixel counts as
    // changed only when the source changed.
    std::memcpy(previous.data(), pixels, previous.size() * sizeof(std::uint16_t));
    ++frameCount;
    return true;
}

bool GifWriter::finish(std::string& error)
{
    // Cleared before the close, so the destructor will not close the same handle again.
    GifFileType* g = gif;
    gif = nullptr;
    if (g == nullptr)
        return true;
    int code = 0;
    if (EGifCloseFile(g, &code) == GIF_ERROR) {
        error = gifError("cannot write", path, code);
        return false;
    }
    return true;
}

GifWriter::~GifWriter()
{
    if (gif != nullptr) {
        int code = 0;
        EGifCloseFile(gif, &code);
    }
    // finish leaves the palette alone, so it is freed here whether or not finish ran.
    GifFreeMapObject(palette);
}

// ---- MP4 through ffmpeg --------------------------------------------------------

std::string findFfmpeg()
{
    // The variable overrides the search completely: when it is set to something that cannot be
    // run, the result is empty and PATH is not tried.
    if (const char* chosen = std::getenv("TINSELBY_FFMPEG"); chosen != nullptr)
        return ::access(chosen, X_OK) == 0 ? std::string(chosen) : std::string();
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    const std::string folders = path;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', start);
        std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // By convention an empty entry means the current folder: "/usr/bin::/opt/bin" is searched
        // as "/usr/bin", "." and "/opt/bin".
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/ffmpeg";
        struct stat info {};
        // Folders usually carry the execute bit as well, so access alone would accept a folder
        // named ffmpeg.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            return {};
        start = colon + 1;
    }
}

namespace {

constexpr std::size_t VIDEO_BUFFER_BYTES = 8u << 20;   // about 100 frames at scale 1
constexpr std::size_t AUDIO_BUFFER_BYTES = 4u << 20;
constexpr int FFMPEG_IDLE_LIMIT_S = 30;

// A pipe whose write end stays here: close-on-exec and non-blocking, moved
// above the standard descriptors so the child's dup2 calls cannot collide.
bool makePipe(int& readEnd, int& writeEnd)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    // Returns the lowest free descriptor from 10 up. Close-on-exec matters for the write ends: a
    // copy inherited by ffmpeg would keep its own input from ever ending.
    readEnd = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[0]);
    ::close(fds[1]);
    // One end may exist when the other failed; both are handed back as they are, and open closes
    // whatever is valid.
    if (readEnd < 0 || writeEnd < 0)
        return false;
    // Just the write end is non-blocking, so pump can turn to the other stream when this pipe is
    // full, while ffmpeg reads in the ordinary blocking way.
    return ::fcntl(writeEnd, F_SETFL, O_NONBLOCK) == 0;
}

} // namespace

bool Mp4Writer::open(const std::string& ffmpeg, const std::string& filePath, int w, int h, int k,
                     int framePeriodMs, std::uint32_t sampleRate, int channels, std::string& error)
{
    path = filePath;
    width = w;
    height = h;
    scale = k;
    scaled.resize(static_cast<std::size_t>(w) * k * h * k);
    // Two bytes a pixel and two frames at least. For 176 x 220 pixels at scale 8 that is 9912320
    // bytes, more than the 8 MiB minimum.
    video.pending.resize(std::max<std::size_t>(VIDEO_BUFFER_BYTES, scaled.size() * 2 * 2));
    audio.pending.resize(AUDIO_BUFFER_BYTES);

    // Fail early, with the path in the message, when the file cannot be made.
    if (std::FILE* probe = std::fopen(filePath.c_str(), "wb"); probe != nullptr) {
        // The empty file left by the probe is no obstacle, as ffmpeg is told to overwrite with -y.
        std::fclose(probe);
    } else {
        error = systemError("cannot write", filePath);
        return false;
    }

    int videoRead = -1, audioRead = -1;
    if (!makePipe(videoRead, video.fd) || !makePipe(audioRead, audio.fd)) {
        error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
        if (videoRead >= 0)
            ::close(videoRead);
        if (audioRead >= 0)
            ::close(audioRead);
        closeAll();
        return false;
    }

    const std::string size = std::to_string(w * k) + "x" + std::to_string(h * k);
    // Passed as a fraction, 1000/66 for instance, so that the frame rate is exact and not a
    // rounded decimal.
    const std::string rate = "1000/" + std::to_string(framePeriodMs);
    const std::string audioRate = std::to_string(sampleRate);
    const std::string audioChannels = std::to_string(channels);
    // "file:" keeps ffmpeg from reading the name as an option or a protocol.
    const std::string output = "file:" + filePath;
    // The entries point into the strings above, which must live until the spawn has returned. The
    // inputs are read from descriptors 0 and 3, matching the dup2 actions below.
    const char* args[] = {ffmpeg.c_str(), "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                          // Both inputs are raw with their formats given: no probing, which
                          // would wait for seconds of one stream before reading the other.
                          "-probesize", "32", "-analyzeduration", "0",
                          "-f", "rawvideo", "-pixel_format", "rgb565le", "-video_size", size.c_str(),
                          "-framerate", rate.c_str(), "-i", "pipe:0",
                          "-probesize", "32", "-analyzeduration", "0",
                          "-f", "s16le", "-ar", audioRate.c_str(), "-ac", audioChannels.c_str(), "-i", "pipe:3",
                          "-map", "0:v", "-map", "1:a",
                          "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p",
                          "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", output.c_str(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both sources are 10 or higher, so placing the first cannot overwrite the second. The copies
    // made by dup2 lose close-on-exec and therefore survive into ffmpeg.
    posix_spawn_file_actions_adddup2(&actions, videoRead, 0);
    posix_spawn_file_actions_adddup2(&actions, audioRead, 3);
    const int spawned = posix_spawn(&child, ffmpeg.c_str(), &actions, nullptr, const_cast<char* const*>(args),
                                    environ);
    // The parent drops its read ends next. With one still open here, writing after ffmpeg has
    // ended would not fail with EPIPE.
    posix_spawn_file_actions_destroy(&actions);
    ::close(videoRead);
    ::close(audioRead);
    // posix_spawn returns the error number itself, so the message is made from that value and not
    // from errno.
    if (spawned != 0) {
        // No process exists, and the destructor waits for any child above 0.
        child = -1;
        error = "cannot start " + ffmpeg + ": " + std::strerror(spawned);
        closeAll();
        return false;
    }
    return true;
}

bool Mp4Writer::addFrame(const std::uint16_t* pixels, std::string& error)
{
    const std::uint16_t* image = pixels;
    if (scale != 1) {
        scaleFrame(pixels, width, height, scale, scaled.data());
        image = scaled.data();
    }
    const std::size_t count = static_cast<std::size_t>(width) * scale * height * scale;
    // rgb565le: the low byte first, whatever the machine.
    if constexpr (std::endian::native == std::endian::little) {
        // Memory already has the wanted byte order here, so the whole picture is queued at once;
        // other machines swap each pixel.
        return push(video, reinterpret_cast<const std::uint8_t*>(image), count * 2, error);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t bytes[2] = {static_cast<std::uint8_t>(image[i]), static_cast<std::uint8_t>(image[i] >> 8)};
            if (!push(video, bytes, 2, error))
                return false;
        }
        return true;
    }
}

bool Mp4Writer::addSamples(const std::int16_t* samples, int frameCount, int channels, std::string& error)
{
    const std::size_t count = static_cast<std::size_t>(frameCount) * channels;
    if constexpr (std::endian::native == std::endian::little) {
        return push(audio, reinterpret_cast<const std::uint8_t*>(samples), count * 2, error);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const auto v = static_cast<std::uint16_t>(samples[i]);
            std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
            if (!push(audio, bytes, 2, error))
                return false;
        }
        return true;
    }
}

// Copies data into the ring buffer of one stream, then offers ffmpeg what it will take without
// waiting. The queued bytes start at head, are size long and may wrap past the end of pending.
bool Mp4Writer::push(Pipe& pipe, const std::uint8_t* data, std::size_t bytes, std::string& error)
{
    while (bytes > 0) {
        const std::size_t capacity = pipe.pending.size();
        if (pipe.size == capacity) {
            // Full: wait until ffmpeg takes some of either stream.
            if (!pump(true, error))
                return false;
            // pump may have moved bytes of the other stream only, so the room is measured again
            // before copying.
            continue;
        }
        // With capacity 10, head 7 and size 2 the tail is 9 and one byte fits before the end; the
        // next round has tail (7 + 3) % 10 = 0 and goes on at the front.
        const std::size_t tail = (pipe.head + pipe.size) % capacity;
        const std::size_t n = std::min({bytes, capacity - pipe.size, capacity - tail});
        std::memcpy(pipe.pending.data() + tail, data, n);
        pipe.size += n;
        data += n;
        bytes -= n;
    }
    return pump(false, error);
}

// Writes queued bytes of both streams until their pipes are full. With wait set, it returns once
// some bytes of either stream have gone, or nothing is left to send. A broken pipe has to arrive
// as EPIPE, so SIGPIPE must be ignored, as recorderMain does during a recording.
bool Mp4Writer::pump(bool wait, std::string& error)
{
    int idleSeconds = 0;
    for (;;) {
        bool progress = false;
        for (Pipe* p : {&video, &audio}) {
            while (p->size > 0 && p->fd >= 0) {
                const std::size_t capacity = p->pending.size();
                // One write covers the stretch up to the end of the buffer; a wrapped remainder
                // follows in the next round.
                const std::size_t n = std::min(p->size, capacity - p->head);
                const ssize_t done = ::write(p->fd, p->pending.data() + p->head, n);
                if (done < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        break;
                    // If ffmpeg has already ended, childGone supplies its exit status as the
                    // clearer message; otherwise the plain system error is used.
                    if (errno == EPIPE && childGone(error))
                        return false;
                    error = std::string("cannot feed ffmpeg: ") + std::strerror(errno);
                    return false;
                }
                p->head = (p->head + static_cast<std::size_t>(done)) % capacity;
                p->size -= static_cast<std::size_t>(done);
                progress = true;
            }
        }
        if (!wait || progress)
            return true;
        pollfd fds[2];
        nfds_t count = 0;
        // Pipes with nothing queued are left out: an idle one is writable at once and would wake
        // poll over and over with no work to do.
        for (Pipe* p : {&video, &audio})
            if (p->size > 0 && p->fd >= 0)
                fds[count++] = {p->fd, POLLOUT, 0};
        if (count == 0)
            return true;
        // The timeout of one second is what lets idleSeconds count seconds. An interrupted poll is
        // not counted and simply tries again.
        const int ready = ::poll(fds, count, 1000);
        if (ready < 0 && errno != EINTR) {
            error = std::string("cannot feed ffmpeg: ") + std::strerror(errno);
            return false;
        }
        // The child is checked before the idle limit, so a dead ffmpeg is reported with its status
        // and not as a slow one.
        if (ready == 0 && childGone(error))
            return false;
        if (ready == 0 && ++idleSeconds >= FFMPEG_IDLE_LIMIT_S) {
            error = "ffmpeg took no data for " + std::to_string(FFMPEG_IDLE_LIMIT_S) + " seconds; giving up";
            return false;
        }
    }
}

bool Mp4Writer::childGone(std::string& error)
{
    if (child < 0)
        return false;
    int status = 0;
    // WNOHANG returns at once while ffmpeg is still running, so this can be asked in the middle of
    // a recording.
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done != child)
        return false;
    // The process has been collected and its number may be reused, so it must not be waited for
    // again.
    child = -1;
    // An end by signal is reported as 128 plus its number, as shells do: signal 9 gives 137.
    error = "ffmpeg stopped before the recording ended (exit status " +
            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
    return true;
}

bool Mp4Writer::finish(std::string& error)
{
    // Hand ffmpeg everything and end each stream as soon as it has gone: the
    // encoder holds frames back until the pictures end, and only then does
    // ffmpeg take the rest of the sound.
    for (;;) {
        // Closing an empty stream's pipe is how ffmpeg learns that the input is complete. The
        // other stream may still have bytes queued and keeps its pipe until a later round.
        for (Pipe* p : {&video, &audio})
            if (p->size == 0 && p->fd >= 0) {
                ::close(p->fd);
                p->fd = -1;
            }
        if (video.fd < 0 && audio.fd < 0)
            break;
        if (!pump(true, error)) {
            closeAll();
            return false;
        }
    }
    // The child was collected earlier or never started. A message already in error is kept because
    // it names the cause more closely.
    if (child < 0) {
        if (error.empty())
            error = "ffmpeg did not make " + path;
        return false;
    }
    int status = 0;
    pid_t done;
    do
        done = ::waitpid(child, &status, 0);
    while (done < 0 && errno == EINTR);
    child = -1;
    // The file counts as made only if ffmpeg exited by itself with status 0; a failed wait is
    // shown as status -1.
    if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "ffmpeg could not make " + path + " (exit status " +
                std::to_string(done < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                ")";
        return false;
    }
    return true;
}

// Marks each closed descriptor with -1, so repeated calls from open, finish and the destructor do
// no harm.
void Mp4Writer::closeAll()
{
    for (Pipe* p : {&video, &audio})
        if (p->fd >= 0) {
            ::close(p->fd);
            p->fd = -1;
        }
}

Mp4Writer::~Mp4Writer()
{
    // The pipes have to be closed before the wait below: ffmpeg runs until its inputs end, so the
    // reverse order could wait for ever.
    closeAll();
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace tinselby
