/*
 * Encodes RGB565 frames as a looping GIF through giflib, storing for each frame just the rectangle
 * that differs from the one before. open sets up the buffers, file and header; addFrame compares
 * the pixels with `previous`, reduces the changed colours to at most 255 palette entries and
 * writes the enlarged rows; finish closes the encoder and then the output file. Between frames
 * `histogram` must be all zero and `previous` must hold the last frame written, since the next
 * comparison and colour count start from them. Failures return false with the reason in `error`.
 */
#include <tinselby/recorder/gif_writer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gif_lib.h>

namespace tinselby {

int gifDelayCs(std::uint32_t index, int periodMs)
{
    // Frame i ends at (i + 1) * period ms; each delay is the difference of
    // the rounded end times, so the rounding never adds up.
    const auto endCs = [periodMs](std::uint64_t i) { return (i * static_cast<std::uint64_t>(periodMs) + 5) / 10; };
    // With a period of 66 ms the rounded end times are 7, 13 and 20, so the delays run 7, 6, 7.
    // The 1ULL widens the sum so that the largest index cannot wrap to 0.
    return static_cast<int>(endCs(index + 1ULL) - endCs(index));
}

namespace {

constexpr int GIF_COLOURS = 255;           // palette entries 0..254
constexpr int GIF_TRANSPARENT = 255;       // entry 255: "unchanged"

// The channels are compared at 8 bits, so the ranges of 5-bit red and blue and 6-bit green can be
// weighed against each other.
int channelOf(std::uint16_t c, int channel)
{
    return channel == 0 ? red8(c) : channel == 1 ? green8(c) : blue8(c);
}

std::string gifError(const std::string& what, const std::string& path, int code)
{
    const char* text = GifErrorString(code);
    return what + " " + path + ": " + (text != nullptr ? text : "GIF error");
}

// giflib's output function: everything the encoder makes goes into the
// writer's OutputFile.
int writeToOutput(GifFileType* encoder, const GifByteType* data, int length)
{
    // UserData is the `&out` that open gave EGifOpen, so the writer must stay at the same address
    // while the encoder is open.
    auto* out = static_cast<OutputFile*>(encoder->UserData);
    const auto bytes = static_cast<std::size_t>(length);
    // giflib takes a count other than `length` as a failed write, so a short write is reported as
    // 0.
    return std::fwrite(data, 1, bytes, out->file) == bytes ? length : 0;
}

} // namespace

bool GifWriter::open(const std::string& filePath, int w, int h, int k, int framePeriodMs, std::string& error)
{
    width = w;
    height = h;
    scale = k;
    periodMs = framePeriodMs;
    previous.assign(static_cast<std::size_t>(w) * h, 0);
    histogram.assign(65536, 0);
    // RGB565 has 65,536 values, so push_back in addFrame can never outgrow this.
    colours.reserve(65536);
    indexOf.assign(65536, 0);
    line.resize(static_cast<std::size_t>(w) * k);
    // giflib wants a power of two here, hence 256 entries although the boxes fill at most 255.
    palette = GifMakeMapObject(256, nullptr);
    if (palette == nullptr) {
        error = "out of memory for " + filePath;
        return false;
    }
    if (!out.open(filePath, error))
        return false;
    int code = 0;
    gif = EGifOpen(&out, writeToOutput, &code);
    if (gif == nullptr) {
        error = gifError("cannot write", filePath, code);
        return false;
    }
    // Delays, transparency and the loop extension need the 89a version of the format.
    EGifSetGifVersion(gif, true);
    // No global palette: each image brings its own.
    if (EGifPutScreenDesc(gif, w * k, h * k, 8, 0, nullptr) == GIF_ERROR) {
        error = gifError("cannot write", out.path, gif->Error);
        return false;
    }
    // Loop for ever: the application extension browsers and players know.
    static const char LOOP_NAME[] = "NETSCAPE2.0";
    static const unsigned char LOOP_FOREVER[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 11, LOOP_NAME) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 3, LOOP_FOREVER) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR) {
        error = gifError("cannot write", out.path, gif->Error);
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
    // The bounds start inverted, so the first changed pixel sets all four, and `right` stays -1
    // when nothing changed.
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
                // A count of 0 means the colour is new in this frame, so it enters `colours` once
                // however many pixels have it.
                if (histogram[p[x]]++ == 0)
                    colours.push_back(p[x]);
            }
        }
    }
    // An unchanged frame is still written, because its delay has to pass; an image needs at least
    // one pixel to carry it.
    const bool still = right < 0;
    if (still)
        left = right = top = bottom = 0;  // one transparent pixel

    // Median cut over the distinct colours: split the box with the widest
    // channel at its pixel-weighted median until there are 255 boxes.
    struct Box {
        // A half-open range of `colours`; together the boxes cover the whole list without
        // overlapping.
        std::size_t begin, end;
    };
    Box boxes[GIF_COLOURS];
    int boxCount = 0;
    if (!colours.empty())
        boxes[boxCount++] = {0, colours.size()};
    while (boxCount < GIF_COLOURS) {
        int best = -1, bestChannel = 0, bestRange = 0;
        for (int b = 0; b < boxCount; ++b) {
            if (boxes[b].end - boxes[b].begin < 2)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                int lo = 255, hi = 0;
                for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
                    const int v = channelOf(colours[i], ch);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                // The strict comparison gives ties to the earlier box and channel, and leaves
                // `best` at -1 when no box can be split.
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
        // Only this box's range is reordered, so the ranges of the other boxes stay valid.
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
        // Stopping before the last colour leaves at least one in each half. Counts 8, 1, 1 split
        // after the first colour (16 >= 10); counts 1, 1, 8 never reach half and split before the
        // last.
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            running += histogram[colours[i]];
            split = i + 1;
            if (running * 2 >= total)
                break;
        }
        // The new box takes the old end, so it must be made before `box.end` is cut back.
        boxes[boxCount++] = {split, box.end};
        box.end = split;
    }

    // Each box's colour is its pixel-weighted mean.
    GifColorType* map = palette->Colors;
    // Clears what the last frame left; entry 255 stays black and is used only as the transparent
    // index.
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
            // Entries for colours outside this frame's list are stale, but rows look up only
            // changed pixels, whose colours are all in the list.
            indexOf[c] = static_cast<std::uint8_t>(b);
        }
        // Adding half the weight rounds to nearest: one pixel of 10 and one of 11 give (21 + 1) /
        // 2 = 11. The weight is never 0, as every box has a counted colour.
        map[b] = {static_cast<GifByteType>((sum[0] + weight / 2) / weight),
                  static_cast<GifByteType>((sum[1] + weight / 2) / weight),
                  static_cast<GifByteType>((sum[2] + weight / 2) / weight)};
    }
    // Resets only the counts that were used, rather than all 65,536, ready for the next frame.
    for (std::uint16_t c : colours)
        histogram[c] = 0;

    GraphicsControlBlock control{};
    // The earlier picture has to stay on the canvas, since transparent pixels let it show through.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = gifDelayCs(frameCount, periodMs);
    control.TransparentColor = first ? NO_TRANSPARENT_COLOR : GIF_TRANSPARENT;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    const int boxWidth = right - left + 1, boxHeight = bottom - top + 1;
    // The control block applies to the image that follows it, so it goes first. At scale 2,
    // columns 3 to 5 become an image at offset 6, 6 wide.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR ||
        EGifPutImageDesc(gif, left * scale, top * scale, boxWidth * scale, boxHeight * scale, false, palette) ==
            GIF_ERROR) {
        error = gifError("cannot write", out.path, gif->Error);
        return false;
    }
    for (int y = top; y <= bottom; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * width;
        std::uint8_t* d = line.data();
        for (int x = left; x <= right; ++x) {
            const std::uint16_t c = pixels[rowStart + x];
            const bool unchanged = still || (!first && c == previous[rowStart + x]);
            const std::uint8_t index = unchanged ? GIF_TRANSPARENT : indexOf[c];
            for (int i = 0; i < scale; ++i)
                *d++ = index;
        }
        // The enlarged row is built once and written `scale` times for the height.
        for (int i = 0; i < scale; ++i)
            if (EGifPutLine(gif, line.data(), boxWidth * scale) == GIF_ERROR) {
                error = gifError("cannot write", out.path, gif->Error);
                return false;
            }
    }
    // Only now may `previous` change, as the rows above were compared with it.
    std::memcpy(previous.data(), pixels, previous.size() * sizeof(std::uint16_t));
    ++frameCount;
    return true;
}

bool GifWriter::finish(std::string& error)
{
    // Cleared before closing, so the destructor cannot close the encoder a second time.
    GifFileType* g = gif;
    gif = nullptr;
    if (g == nullptr)
        return out.finish(true, error);
    int code = 0;
    // Closing writes the trailer through writeToOutput, so `out` must still be open and is
    // finished afterwards.
    const bool closed = EGifCloseFile(g, &code) != GIF_ERROR;
    if (!out.finish(closed, error)) {
        if (!closed)
            error = gifError("cannot write", out.path, code);  // giflib's reason says more
        return false;
    }
    return true;
}

// Closes an encoder that finish never reached, ignoring errors; `out` is still alive here because
// members are destroyed after this body. The palette belongs to the writer, and giflib accepts a
// null one.
GifWriter::~GifWriter()
{
    if (gif != nullptr) {
        int code = 0;
        EGifCloseFile(gif, &code);
    }
    GifFreeMapObject(palette);
}

} // namespace tinselby
