// The desktop's frame enlarged into a window's 32-bit pixels without a
// graphics card's help, through every vector path this build and CPU run
// against the plain reference, and the rectangles of a frame that changed.
// Free of SDL, so it also runs for the other targets' vector paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tinselby/gfx/kernels.h>
#include <tinselby/platform/sdl/desktop_rules.h>
#include <tinselby/platform/sdl/present_scale.h>
#include <tinselby/platform/sdl/present_scale_lanes.h>

#include "test_random.h"

namespace tinselby {

namespace {

TEST(DesktopPresent, WidensEveryChannelToEightBits)
{
    const struct {
        std::uint16_t pixel;
        std::uint32_t xrgb;
    } cases[] = {
        {0x0000, 0xFF000000u}, {0xFFFF, 0xFFFFFFFFu}, {0xF800, 0xFFFF0000u}, {0x07E0, 0xFF00FF00u},
        {0x001F, 0xFF0000FFu}, {0x8410, 0xFF848284u}, {0x0821, 0xFF080408u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::sdl::xrgbFrom565(c.pixel), c.xrgb) << std::hex << c.pixel;
}

TEST(DesktopPresent, FastEnlargingMatchesTheReferenceAndStaysInItsRows)
{
    constexpr int W = 7, H = 5;
    std::uint16_t source[W * H];
    test::TestRandom random{12345};
    for (std::uint16_t& p : source)
        p = static_cast<std::uint16_t>(random.next() >> 16);
    for (int scale = 1; scale <= 5; ++scale) {
        const std::size_t pitch = static_cast<std::size_t>(W * scale + 3);   // rows wider than the picture
        constexpr std::uint32_t UNTOUCHED = 0x12345678u;
        std::vector<std::uint32_t> fast(pitch * H * scale, UNTOUCHED), reference(fast);
        platform::sdl::scaleTo8888(source, W, H, scale, fast.data(), pitch * 4);
        platform::sdl::scaleTo8888Reference(source, W, H, scale, reference.data(), pitch * 4);
        EXPECT_EQ(fast, reference) << "scale " << scale;
        for (std::size_t y = 0; y < static_cast<std::size_t>(H * scale); ++y)
            for (std::size_t x = static_cast<std::size_t>(W * scale); x < pitch; ++x)
                ASSERT_EQ(fast[y * pitch + x], UNTOUCHED) << "scale " << scale << " wrote past its row";
    }
}

// Every enlarging path against the reference: over every RGB565 value, at
// every scale a window shows the card at up to 8K and a few beyond, for
// rectangles of every width around the vector widths, at every alignment of
// the output, whole and as the changes from a frame that differs in every
// pixel (the changes' rows streamed); nothing outside the rectangle's blocks
// is written.
TEST(DesktopPresent, EveryPathEnlargesAnyRectangleLikeTheReference)
{
    using platform::sdl::DisplayRect;
    constexpr std::uint32_t UNTOUCHED = 0x12345678u;
    std::vector<KernelPath> paths;
    for (KernelPath p : KERNEL_PATHS)
        if (kernelPathAvailable(p))
            paths.push_back(p);

    // The whole domain: a 256 x 256 display holding each value once.
    {
        constexpr int W = 256, H = 256;
        std::vector<std::uint16_t> source(W * H);
        for (int i = 0; i < W * H; ++i)
            source[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
        for (int scale = 1; scale <= 3; ++scale) {
            const std::size_t pitch = static_cast<std::size_t>(W * scale);
            std::vector<std::uint32_t> reference(pitch * H * scale);
            platform::sdl::scaleTo8888Reference(source.data(), W, H, scale, reference.data(), pitch * 4);
            for (KernelPath path : paths) {
                std::vector<std::uint32_t> out(reference.size(), UNTOUCHED);
                platform::sdl::enlargeTo8888(path, source.data(), W, DisplayRect{0, 0, W, H}, scale, out.data(),
                                             pitch * 4);
                EXPECT_EQ(out, reference) << kernelPathName(path) << " scale " << scale;
            }
        }
    }

    // Rectangles of a 40 x 6 display of random pixels.
    constexpr int W = 40, H = 6;
    std::uint16_t source[W * H];
    test::TestRandom random{2024};
    for (std::uint16_t& p : source)
        p = static_cast<std::uint16_t>(random.next() >> 16);
    std::uint16_t inverse[W * H];
    for (int i = 0; i < W * H; ++i)
        inverse[i] = static_cast<std::uint16_t>(~source[i]);
    const DisplayRect rects[] = {
        {0, 0, W, H}, {0, 0, 1, 1}, {39, 5, 1, 1}, {1, 1, 3, 2}, {3, 0, 4, 6}, {5, 2, 5, 1}, {2, 3, 7, 2},
        {0, 4, 8, 2}, {31, 0, 9, 6}, {7, 1, 16, 3}, {11, 2, 17, 4}, {0, 0, 33, 1}, {6, 5, 34, 1},
    };
    for (int scale : {1, 2, 3, 4, 5, 7, 8, 9, 12, 19}) {
        for (int shift = 0; shift < 8; ++shift) {  // the output's first pixel at each alignment
            const std::size_t pitch = static_cast<std::size_t>(W * scale + 5);
            std::vector<std::uint32_t> reference(pitch * H * scale + 8);
            platform::sdl::scaleTo8888Reference(source, W, H, scale, reference.data() + shift, pitch * 4);
            for (const DisplayRect& r : rects) {
                for (int way = 0; way < 2; ++way) {
                    for (KernelPath path : paths) {
                        // The whole rectangle, or its changes from a frame that differs in every pixel.
                        std::vector<std::uint32_t> out(reference.size(), UNTOUCHED);
                        if (way == 0)
                            platform::sdl::enlargeTo8888(path, source, W, r, scale, out.data() + shift, pitch * 4);
                        else
                            platform::sdl::enlargeChangesTo8888(path, inverse, source, W, r, scale, out.data() + shift,
                                                                pitch * 4);
                        const std::string where = std::string(way == 0 ? "whole " : "changes ") +
                                                  kernelPathName(path) + " scale " + std::to_string(scale) +
                                                  " shift " + std::to_string(shift) + " rect " + std::to_string(r.x) +
                                                  "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                                                  std::to_string(r.h);
                        for (std::size_t i = 0; i < out.size(); ++i) {
                            const bool inside = i >= static_cast<std::size_t>(shift) &&
                                                [&] {
                                                    const std::size_t at = i - static_cast<std::size_t>(shift);
                                                    const std::size_t y = at / pitch, x = at % pitch;
                                                    return x < static_cast<std::size_t>(W * scale) &&
                                                           y < static_cast<std::size_t>(H * scale) &&
                                                           static_cast<int>(x) / scale >= r.x &&
                                                           static_cast<int>(x) / scale < r.x + r.w &&
                                                           static_cast<int>(y) / scale >= r.y &&
                                                           static_cast<int>(y) / scale < r.y + r.h;
                                                }();
                            ASSERT_EQ(out[i], inside ? reference[i] : UNTOUCHED) << where << " at " << i;
                        }
                    }
                }
            }
        }
    }
}

// Enlarging only what changed: over an output that shows the previous frame
// enlarged, every path leaves exactly the current frame enlarged inside the
// rectangle and the previous one outside it, whatever the changes (single
// pixels, runs, gaps of every length up to beyond the run gap, the edges).
TEST(DesktopPresent, EnlargingTheChangesGivesTheCurrentFrame)
{
    using platform::sdl::DisplayRect;
    constexpr int W = 48, H = 5;
    std::uint16_t previous[W * H], current[W * H];
    test::TestRandom random{99};
    for (std::uint16_t& p : previous)
        p = static_cast<std::uint16_t>(random.next() >> 16);
    std::memcpy(current, previous, sizeof current);
    // Row 0: nothing changes. Row 1: every pixel. Row 2: single pixels with
    // gaps of 1 to 5 between them, the first and last pixel included.
    // Row 3: runs of 1 to 9 pixels. Row 4: random.
    for (int x = 0; x < W; ++x)
        current[1 * W + x] ^= 0x8001;
    for (int x = 0, gap = 1; x < W; x += gap + 1, gap = gap % 5 + 1)
        current[2 * W + x] ^= 0x0020;
    current[2 * W + W - 1] ^= 0x0020;
    for (int x = 0, run = 1; x < W; x += run + 2, run = run % 9 + 1)
        for (int i = 0; i < run && x + i < W; ++i)
            current[3 * W + x + i] ^= 0x0801;
    for (int x = 0; x < W; ++x) {
        const std::uint32_t r = random.next();
        if ((r >> 20) % 3 == 0)
            current[4 * W + x] = static_cast<std::uint16_t>(r >> 8);
    }
    for (KernelPath path : KERNEL_PATHS) {
        if (!kernelPathAvailable(path))
            continue;
        // Rows that are whole 64-byte lines apart (where the changes are
        // written in whole lines) with the display starting at the start of
        // a line or 5 pixels into one, and rows that are not.
        struct Layout {
            int extraPixels, phase;
        };
        for (const auto writes : {platform::sdl::ChangeWrites::pieces, platform::sdl::ChangeWrites::wholeLines})
        for (const Layout layout : {Layout{3, 0}, Layout{0, 0}, Layout{0, 5}})
        for (int scale : {1, 2, 3, 5, 8, 9}) {
            const std::size_t pitch = static_cast<std::size_t>(W * scale + layout.extraPixels);
            std::vector<std::uint32_t> before(pitch * H * scale), after(before.size());
            platform::sdl::scaleTo8888Reference(previous, W, H, scale, before.data(), pitch * 4);
            platform::sdl::scaleTo8888Reference(current, W, H, scale, after.data(), pitch * 4);
            std::vector<std::uint32_t> storage(before.size() + 32);
            const std::size_t start = (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) % 64 / 4;
            std::uint32_t* out = storage.data() + start + layout.phase;
            for (const DisplayRect& r : {DisplayRect{0, 0, W, H}, DisplayRect{3, 1, 29, 4}, DisplayRect{47, 2, 1, 1}}) {
                std::copy(before.begin(), before.end(), out);
                platform::sdl::enlargeChangesTo8888(path, previous, current, W, r, scale, out, pitch * 4, writes);
                for (std::size_t y = 0; y < static_cast<std::size_t>(H * scale); ++y)
                    for (std::size_t x = 0; x < pitch; ++x) {
                        const std::size_t i = y * pitch + x;
                        const bool inside = x < static_cast<std::size_t>(W * scale) &&
                                            static_cast<int>(x) / scale >= r.x && static_cast<int>(x) / scale < r.x + r.w &&
                                            static_cast<int>(y) / scale >= r.y && static_cast<int>(y) / scale < r.y + r.h;
                        ASSERT_EQ(out[i], inside ? after[i] : before[i])
                            << kernelPathName(path) << " writes " << static_cast<int>(writes) << " scale " << scale
                            << " pitch " << pitch << " phase "
                            << layout.phase << " rect " << r.x << "," << r.y << " " << r.w << "x" << r.h << " at " << x
                            << "," << y;
                    }
            }
        }
    }
}

// Rows with more runs than are gathered at a time, and with more enlarged
// pixels than the row buffer holds, whether in one run or in many: every
// path still leaves exactly the current frame.
TEST(DesktopPresent, EnlargingTheChangesOfLongAndBusyRows)
{
    using platform::sdl::DisplayRect;
    constexpr int W = 700, H = 4;
    std::vector<std::uint16_t> previous(W * H), current;
    test::TestRandom random{7};
    for (std::uint16_t& p : previous)
        p = static_cast<std::uint16_t>(random.next() >> 16);
    current = previous;
    // Row 0: every third pixel (233 runs); row 1: one run over the whole
    // row; row 2: runs of 100 with gaps of 2; row 3: runs of 1 to 40.
    for (int x = 0; x < W; x += 3)
        current[static_cast<std::size_t>(x)] ^= 0x0821;
    for (int x = 0; x < W; ++x)
        current[static_cast<std::size_t>(W + x)] ^= 0xF000;
    for (int x = 0; x < W; ++x)
        if (x % 102 < 100)
            current[static_cast<std::size_t>(2 * W + x)] ^= 0x001F;
    for (int x = 0, run = 1; x < W; x += run + 3, run = run % 40 + 1)
        for (int i = 0; i < run && x + i < W; ++i)
            current[static_cast<std::size_t>(3 * W + x + i)] ^= 0x07E0;
    for (KernelPath path : KERNEL_PATHS) {
        if (!kernelPathAvailable(path))
            continue;
        // Run by run, and in whole lines with rows rounded up to whole lines.
        for (const auto writes : {platform::sdl::ChangeWrites::pieces, platform::sdl::ChangeWrites::wholeLines})
        for (int scale : {1, 2, 6, 9}) {
            const std::size_t pitch = writes == platform::sdl::ChangeWrites::pieces
                                          ? static_cast<std::size_t>(W * scale + 1)
                                          : static_cast<std::size_t>(W * scale + 15) / 16 * 16;
            std::vector<std::uint32_t> out(pitch * H * scale), after(out.size());
            platform::sdl::scaleTo8888Reference(previous.data(), W, H, scale, out.data(), pitch * 4);
            platform::sdl::scaleTo8888Reference(current.data(), W, H, scale, after.data(), pitch * 4);
            platform::sdl::enlargeChangesTo8888(path, previous.data(), current.data(), W, DisplayRect{0, 0, W, H},
                                                scale, out.data(), pitch * 4, writes);
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], after[i]) << kernelPathName(path) << " writes " << static_cast<int>(writes)
                                            << " scale " << scale << " at " << i % pitch << "," << i / pitch;
        }
    }
}

// The vector paths find a row's changed runs from its change bits, 64
// pixels at a time: the same runs as the pixel-by-pixel scan, for changes
// of every density, runs and gaps that cross the 64-pixel words, and
// rectangles starting and ending anywhere in them.
TEST(DesktopPresent, RunsFromChangeBitsAreThePixelScansRuns)
{
    using platform::sdl::DisplayRect;
    constexpr int W = 203, H = 12;
    std::vector<std::uint16_t> previous(W * H), current;
    test::TestRandom random{31};
    const auto next = [&random] { return random.next() >> 8; };
    for (std::uint16_t& p : previous)
        p = static_cast<std::uint16_t>(next());
    current = previous;
    // Rows 0 and 1: every pixel and none; row 2: a run over each word's
    // edges (pixels 60 to 70 and 126 to 130); row 3: single changes two
    // apart (one unchanged between: a single run) across the edges; row 4:
    // changes three apart; the rest at random densities.
    for (int x = 0; x < W; ++x)
        current[x] ^= 1;
    for (int x : {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 126, 127, 128, 129, 130})
        current[2 * W + x] ^= 1;
    for (int x = 1; x < W; x += 2)
        current[3 * W + x] ^= 1;
    for (int x = 0; x < W; x += 3)
        current[4 * W + x] ^= 1;
    for (int y = 5; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (next() % 16 < static_cast<unsigned>(y - 4) * 2)
                current[static_cast<std::size_t>(y * W + x)] ^= 0x0800;
    struct Run {
        int x, y, w;
        bool operator==(const Run&) const = default;
    };
    for (const DisplayRect& r : {DisplayRect{0, 0, W, H}, DisplayRect{63, 0, 2, H}, DisplayRect{1, 2, 130, 3},
                                 DisplayRect{64, 0, 139, H}, DisplayRect{100, 5, 1, 7}, DisplayRect{5, 3, 70, 9}}) {
        std::vector<Run> byPixel, byBits;
        platform::sdl::lanes::forEachChange(previous.data(), current.data(), W, r,
                                            [&](int x, int y, int w) { byPixel.push_back({x, y, w}); });
        platform::sdl::lanes::forEachChangeByBits(previous.data(), current.data(), W, r,
                                                  [&](int x, int y, int w) { byBits.push_back({x, y, w}); });
        EXPECT_FALSE(byPixel.empty());
        EXPECT_TRUE(byBits == byPixel) << "rect " << r.x << "," << r.y << " " << r.w << "x" << r.h << ": "
                                       << byBits.size() << " runs, the pixel scan " << byPixel.size();
    }
}

// What changed between two frames, as rectangles of tiles.
TEST(DesktopPresent, ChangedRectanglesFollowTheTiles)
{
    using platform::sdl::changedRects;
    using platform::sdl::DisplayRect;
    constexpr int W = 44, H = 10;  // tiles of 8 x 4: five and a half across, two and a half down
    struct Change {
        int x, y;
    };
    const struct {
        const char* what;
        std::vector<Change> changes;
        int maxRects;
        std::vector<DisplayRect> rects;
    } cases[] = {
        {"nothing", {}, 8, {}},
        {"one pixel", {{9, 5}}, 8, {{8, 4, 8, 4}}},
        {"the last, narrower and shorter tile", {{43, 9}}, 8, {{40, 8, 4, 2}}},
        {"two adjacent tiles", {{7, 0}, {8, 3}}, 8, {{0, 0, 16, 4}}},
        {"one unchanged tile between", {{0, 0}, {16, 0}}, 8, {{0, 0, 24, 4}}},
        {"two unchanged tiles between", {{0, 0}, {24, 0}}, 8, {{0, 0, 8, 4}, {24, 0, 8, 4}}},
        {"rows of tiles apart", {{0, 0}, {0, 9}}, 8, {{0, 0, 8, 4}, {0, 8, 8, 2}}},
        {"too many: the rest across the width", {{0, 0}, {0, 4}, {30, 5}}, 2,
         {{0, 0, 8, 4}, {0, 4, W, 4}}},
        {"too many from the first row of tiles", {{0, 0}, {24, 0}, {40, 9}}, 2, {{0, 0, W, 10}}},
        {"one place: the rows with changes", {{20, 5}, {3, 6}}, 1, {{0, 4, W, 4}}},
    };
    std::uint16_t previous[W * H], current[W * H];
    for (int i = 0; i < W * H; ++i)
        previous[i] = static_cast<std::uint16_t>(i * 7);
    for (const auto& c : cases) {
        std::memcpy(current, previous, sizeof current);
        for (const Change& change : c.changes)
            current[change.y * W + change.x] ^= 0x0400;
        DisplayRect out[8];
        const int count = changedRects(previous, current, W, H, out, c.maxRects);
        ASSERT_EQ(count, static_cast<int>(c.rects.size())) << c.what;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].x, c.rects[i].x) << c.what << " rect " << i;
            EXPECT_EQ(out[i].y, c.rects[i].y) << c.what << " rect " << i;
            EXPECT_EQ(out[i].w, c.rects[i].w) << c.what << " rect " << i;
            EXPECT_EQ(out[i].h, c.rects[i].h) << c.what << " rect " << i;
        }
    }
}

// Random changes at every limit: the rectangles stay inside the display,
// never overlap, never exceed the limit and cover every changed pixel.
TEST(DesktopPresent, ChangedRectanglesCoverEveryChangeWithinTheLimit)
{
    using platform::sdl::changedRects;
    using platform::sdl::DisplayRect;
    constexpr int W = 176, H = 220;
    std::vector<std::uint16_t> previous(W * H), current(W * H);
    test::TestRandom random{7};
    const auto next = [&random] { return random.next() >> 8; };
    for (std::uint16_t& p : previous)
        p = static_cast<std::uint16_t>(next());
    std::vector<DisplayRect> out(256);
    for (int round = 0; round < 200; ++round) {
        current = previous;
        const int changes = static_cast<int>(next() % 400);
        for (int i = 0; i < changes; ++i)
            current[next() % (W * H)] ^= static_cast<std::uint16_t>(1 + next() % 0xFFFF);
        const int maxRects = 1 + static_cast<int>(next() % 256);
        const int count = changedRects(previous.data(), current.data(), W, H, out.data(), maxRects);
        ASSERT_LE(count, maxRects);
        std::vector<int> covered(W * H, 0);
        for (int i = 0; i < count; ++i) {
            const DisplayRect& r = out[static_cast<std::size_t>(i)];
            ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= W && r.y + r.h <= H)
                << "round " << round;
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x)
                    ++covered[static_cast<std::size_t>(y * W + x)];
        }
        for (int i = 0; i < W * H; ++i) {
            ASSERT_LE(covered[static_cast<std::size_t>(i)], 1) << "round " << round << ": rectangles overlap";
            if (previous[static_cast<std::size_t>(i)] != current[static_cast<std::size_t>(i)]) {
                ASSERT_EQ(covered[static_cast<std::size_t>(i)], 1) << "round " << round << ": a change left out";
            }
        }
        if (changes == 0) {
            EXPECT_EQ(count, 0);
        }
    }
}

// The boxes a frame is sent in: every path notes the runs it enlarges,
// enlarged, in rows of equal height left to right (as the window system may
// be told they are), counts them all when they do not fit, and enlarges the
// same as without noting them.
TEST(DesktopPresent, EnlargingTheChangesNotesItsRunsAsBoxes)
{
    using platform::sdl::ChangedBoxes;
    using platform::sdl::DisplayRect;
    constexpr int W = 176, H = 220;
    std::vector<std::uint16_t> previous(W * H), current;
    test::TestRandom random{77};
    for (std::uint16_t& p : previous)
        p = static_cast<std::uint16_t>(random.next() >> 16);
    std::vector<DisplayRect> boxes(4096);
    for (int round = 0; round < 12; ++round) {
        current = previous;
        const int changes = static_cast<int>((random.next() >> 8) % 1500);
        for (int i = 0; i < changes; ++i)
            current[(random.next() >> 8) % (W * H)] ^= 0x0421;
        const int scale = 1 + round % 5;
        const int height = round % 2 == 0 ? 1 : scale;
        std::vector<DisplayRect> runs;
        platform::sdl::lanes::forEachChange(previous.data(), current.data(), W, DisplayRect{0, 0, W, H},
                                            [&](int x, int y, int w) {
                                                runs.push_back(DisplayRect{x * scale, y * scale, w * scale, height});
                                            });
        const std::size_t pitch = static_cast<std::size_t>(W * scale);
        for (KernelPath path : KERNEL_PATHS) {
            if (!kernelPathAvailable(path))
                continue;
            const std::string where = std::string(kernelPathName(path)) + " round " + std::to_string(round);
            // The output shows the previous frame, as enlarging the changes asks.
            std::vector<std::uint32_t> plain(pitch * H * scale), noted(plain.size());
            platform::sdl::scaleTo8888Reference(previous.data(), W, H, scale, plain.data(), pitch * 4);
            noted = plain;
            platform::sdl::enlargeChangesTo8888(path, previous.data(), current.data(), W, DisplayRect{0, 0, W, H},
                                                scale, plain.data(), pitch * 4);
            ChangedBoxes changed{boxes.data(), static_cast<int>(boxes.size()), height};
            changed.count = 12345;  // set again by each call
            // As the desktop's image asks for them: in whole lines (its rows
            // are whole lines apart), which must come to the same pixels.
            platform::sdl::enlargeChangesTo8888(path, previous.data(), current.data(), W, DisplayRect{0, 0, W, H},
                                                scale, noted.data(), pitch * 4, changed,
                                                platform::sdl::ChangeWrites::wholeLines);
            ASSERT_TRUE(noted == plain) << where;
            ASSERT_EQ(changed.count, static_cast<int>(runs.size())) << where;
            for (int i = 0; i < changed.count; ++i) {
                const DisplayRect& b = boxes[static_cast<std::size_t>(i)];
                const DisplayRect& r = runs[static_cast<std::size_t>(i)];
                ASSERT_TRUE(b.x == r.x && b.y == r.y && b.w == r.w && b.h == r.h) << where << " box " << i;
            }
            EXPECT_TRUE(platform::sdl::rectsInBands(boxes.data(), changed.count)) << where;
            if (runs.size() < 2)
                continue;
            // Room for one fewer: all still counted, the last one not written.
            const DisplayRect guard{-1, -1, -1, -1};
            std::fill(boxes.begin(), boxes.end(), guard);
            ChangedBoxes fewer{boxes.data(), static_cast<int>(runs.size()) - 1, height};
            platform::sdl::enlargeChangesTo8888(path, previous.data(), current.data(), W, DisplayRect{0, 0, W, H},
                                                scale, noted.data(), pitch * 4, fewer);
            EXPECT_EQ(fewer.count, static_cast<int>(runs.size())) << where;
            EXPECT_EQ(boxes[runs.size() - 2].x, runs[runs.size() - 2].x) << where;
            EXPECT_EQ(boxes[runs.size() - 1].x, -1) << where << ": written past the room";
        }
    }
}

} // namespace

} // namespace tinselby
