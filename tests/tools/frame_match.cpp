// Finds which recorded frame a screenshot of the desktop window shows.
//
//   frame_match [--every-pixel] SHOT.rgb WIDTH HEIGHT FRAMES.raw [OTHER.raw]
//
// SHOT.rgb is the window's inside as 8-bit RGB rows (WIDTH x HEIGHT), the
// 176 x 220 card enlarged a whole number of times and centred. FRAMES.raw
// (and OTHER.raw) hold 176 x 220 RGB565 frames as the recorder writes them.
// Each pixel of the screenshot is taken back to RGB565 by rounding, so the
// comparison is exact whatever rounding the screen's 565-to-888 expansion
// used. Prints the frames that match; with OTHER.raw, a match only counts
// where OTHER.raw's frame of the same number differs (the screenshot then
// shows something that only FRAMES.raw has). The card's pixel is read at the
// centre of its block; with --every-pixel, every pixel of every block must
// also be that pixel (no row or column of a block left from another frame).
// Exit status 0 on a match,
// 1 when none matches, 2 on bad input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int W = 176, H = 220;
constexpr std::size_t FRAME_BYTES = W * H * 2;

std::vector<unsigned char> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint16_t pixelOf(const std::vector<unsigned char>& raw, std::size_t frame, int i)
{
    const std::size_t at = frame * FRAME_BYTES + static_cast<std::size_t>(i) * 2;
    return static_cast<std::uint16_t>(raw[at] | (raw[at + 1] << 8));
}

// The screenshot's pixel at (sx, sy) back in RGB565, by rounding.
std::uint16_t shotPixel(const std::vector<unsigned char>& shot, int width, int sx, int sy)
{
    const unsigned char* p = &shot[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) + sx) * 3];
    const unsigned r = (p[0] * 31u + 127) / 255, g = (p[1] * 63u + 127) / 255, b = (p[2] * 31u + 127) / 255;
    return static_cast<std::uint16_t>(r << 11 | g << 5 | b);
}

} // namespace

int main(int argc, char** argv)
{
    const bool everyPixel = argc > 1 && std::strcmp(argv[1], "--every-pixel") == 0;
    if (everyPixel) {
        --argc;
        ++argv;
    }
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: frame_match [--every-pixel] SHOT.rgb WIDTH HEIGHT FRAMES.raw [OTHER.raw]\n");
        return 2;
    }
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const std::vector<unsigned char> shot = readFile(argv[1]);
    const std::vector<unsigned char> frames = readFile(argv[4]);
    const std::vector<unsigned char> other = argc == 6 ? readFile(argv[5]) : std::vector<unsigned char>{};
    const int scale = std::min(width / W, height / H);
    if (scale < 1 || shot.size() != static_cast<std::size_t>(width) * height * 3 || frames.empty() ||
        frames.size() % FRAME_BYTES != 0) {
        std::fprintf(stderr, "frame_match: a %dx%d screenshot of %zu bytes and %zu bytes of frames do not fit\n",
                     width, height, shot.size(), frames.size());
        return 2;
    }
    const int left = (width - W * scale) / 2, top = (height - H * scale) / 2;

    // The card's pixels at the centre of each enlarged block, back in RGB565.
    std::vector<std::uint16_t> card(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            card[static_cast<std::size_t>(y * W + x)] =
                shotPixel(shot, width, left + x * scale + scale / 2, top + y * scale + scale / 2);
    if (everyPixel)
        for (int sy = top; sy < top + H * scale; ++sy)
            for (int sx = left; sx < left + W * scale; ++sx) {
                const int x = (sx - left) / scale, y = (sy - top) / scale;
                const std::uint16_t centre = card[static_cast<std::size_t>(y * W + x)];
                if (shotPixel(shot, width, sx, sy) != centre) {
                    std::printf("the block of card pixel (%d, %d) is not one colour: %04X at (%d, %d) of it, %04X "
                                "at its centre\n",
                                x, y, shotPixel(shot, width, sx, sy), sx - left - x * scale, sy - top - y * scale,
                                centre);
                    return 1;
                }
            }

    const std::size_t count = frames.size() / FRAME_BYTES;
    std::size_t best = 0, bestDiff = W * H + 1;
    bool matched = false;
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t diff = 0;
        for (int i = 0; i < W * H; ++i)
            diff += pixelOf(frames, k, i) != card[static_cast<std::size_t>(i)];
        if (diff < bestDiff) {
            bestDiff = diff;
            best = k;
        }
        if (diff != 0)
            continue;
        bool distinct = true;
        if (!other.empty()) {
            distinct = (k + 1) * FRAME_BYTES > other.size() ||
                       std::memcmp(&frames[k * FRAME_BYTES], &other[k * FRAME_BYTES], FRAME_BYTES) != 0;
        }
        std::printf("frame %zu%s\n", k, distinct ? "" : " (the same in the other recording)");
        matched = matched || distinct;
    }
    if (!matched) {
        std::printf("no frame matches; the closest is frame %zu with %zu of %d pixels different", best, bestDiff,
                    W * H);
        int shown = 0;
        for (int i = 0; i < W * H && shown < 4; ++i)
            if (pixelOf(frames, best, i) != card[static_cast<std::size_t>(i)]) {
                std::printf("%s(%d, %d) is %04X, not %04X", shown == 0 ? ": " : ", ", i % W, i / W,
                            card[static_cast<std::size_t>(i)], pixelOf(frames, best, i));
                ++shown;
            }
        std::printf("\n");
    }
    return matched ? 0 : 1;
}
