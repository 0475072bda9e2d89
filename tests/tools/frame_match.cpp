// Finds which recorded frame a screenshot of the desktop window shows.
//
//   frame_match [--every-pixel] SHOT.rgb WIDTH HEIGHT FRAMES.raw [OTHER.raw]
//
// SHOT.rgb is the window's inside as 8-bit RGB rows (WIDTH x HEIGHT), the
// 176 x 220 card enlarged a whole number of times and centred. FRAMES.raw
// (and OTHER.raw) hold 176 x 220 RGB565 frames as the recorder writes them.
// Each pixel of the screenshot is taken back to RGB565 by rounding, so the
// comparison is exact whatever rounding the screen's 565-to-888 expansion
// used. The card's pixel is read at the centre of its block; with
// --every-pixel, every pixel of the screenshot is looked at too: each block
// of the enlarged card must be one colour (no row or column of it left from
// another frame) and everything around the card black, otherwise no frame
// matches. Prints the frames that match; with OTHER.raw, a match only counts
// where OTHER.raw's frame of the same number differs (the screenshot then
// shows something that only FRAMES.raw has). Exit status 0 on a match,
// 1 when none matches, 2 on bad input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr int W = 176, H = 220;
constexpr std::size_t FRAME_BYTES = W * H * 2;

std::vector<unsigned char> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<unsigned char> bytes;
    if (!in)
        return bytes;
    bytes.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in)
        bytes.clear();
    return bytes;
}

std::uint16_t pixelOf(const std::vector<unsigned char>& raw, std::size_t frame, int i)
{
    const std::size_t at = frame * FRAME_BYTES + static_cast<std::size_t>(i) * 2;
    return static_cast<std::uint16_t>(raw[at] | (raw[at + 1] << 8));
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

    // With --every-pixel, the whole screenshot: the card's blocks each of
    // one colour, black around them. A row at the centre of a block row is looked at pixel by
    // pixel; every other row must be the same as that one of its block (or,
    // above and below the card, black).
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const auto row = [&](int y) { return &shot[static_cast<std::size_t>(y) * rowBytes]; };
    const std::vector<unsigned char> blackRow(rowBytes, 0);
    const auto mismatch = [&](int x, int y, const unsigned char* want, const char* what) {
        const unsigned char* p = row(y) + static_cast<std::size_t>(x) * 3;
        std::printf("no frame matches: (%d, %d) of the screenshot is %d,%d,%d, not %d,%d,%d %s\n", x, y, p[0], p[1],
                    p[2], want[0], want[1], want[2], what);
        return 1;
    };
    const unsigned char black[3] = {0, 0, 0};
    for (int by = 0; by < H && everyPixel; ++by) {
        const unsigned char* centre = row(top + by * scale + scale / 2);
        for (int x = 0; x < width; ++x) {
            const bool inCard = x >= left && x < left + W * scale;
            const unsigned char* want =
                inCard ? centre + static_cast<std::size_t>(left + (x - left) / scale * scale + scale / 2) * 3 : black;
            if (std::memcmp(centre + static_cast<std::size_t>(x) * 3, want, 3) != 0)
                return mismatch(x, top + by * scale + scale / 2, want,
                                inCard ? "as the rest of its enlarged pixel" : "(black around the card)");
        }
    }
    for (int y = 0; y < height && everyPixel; ++y) {
        const bool inCard = y >= top && y < top + H * scale;
        const unsigned char* want = inCard ? row(top + (y - top) / scale * scale + scale / 2) : blackRow.data();
        if (std::memcmp(row(y), want, rowBytes) == 0)
            continue;
        int x = 0;
        while (std::memcmp(row(y) + static_cast<std::size_t>(x) * 3, want + static_cast<std::size_t>(x) * 3, 3) == 0)
            ++x;
        return mismatch(x, y, want + static_cast<std::size_t>(x) * 3,
                        inCard ? "as the rest of its enlarged pixel" : "(black around the card)");
    }

    // The card's pixels at the centre of each enlarged block, back in RGB565.
    std::vector<std::uint16_t> card(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t sx = static_cast<std::size_t>(left + x * scale + scale / 2);
            const std::size_t sy = static_cast<std::size_t>(top + y * scale + scale / 2);
            const unsigned char* p = &shot[(sy * static_cast<std::size_t>(width) + sx) * 3];
            const unsigned r = (p[0] * 31u + 127) / 255, g = (p[1] * 63u + 127) / 255, b = (p[2] * 31u + 127) / 255;
            card[static_cast<std::size_t>(y * W + x)] = static_cast<std::uint16_t>(r << 11 | g << 5 | b);
        }

    // The card as the recorder writes a frame (little-endian), compared
    // with each frame whole.
    std::vector<unsigned char> cardBytes(FRAME_BYTES);
    for (std::size_t i = 0; i < card.size(); ++i) {
        cardBytes[i * 2] = static_cast<unsigned char>(card[i] & 0xFF);
        cardBytes[i * 2 + 1] = static_cast<unsigned char>(card[i] >> 8);
    }
    const std::size_t count = frames.size() / FRAME_BYTES;
    bool matched = false;
    for (std::size_t k = 0; k < count; ++k) {
        if (std::memcmp(&frames[k * FRAME_BYTES], cardBytes.data(), FRAME_BYTES) != 0)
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
        std::size_t best = 0, bestDiff = W * H + 1;
        for (std::size_t k = 0; k < count; ++k) {
            std::size_t diff = 0;
            for (int i = 0; i < W * H; ++i)
                diff += pixelOf(frames, k, i) != card[static_cast<std::size_t>(i)];
            if (diff < bestDiff) {
                bestDiff = diff;
                best = k;
            }
        }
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
