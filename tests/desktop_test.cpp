// The desktop program's own rules: its command line, the window's start
// scale, how long the loop's sleep waits, when the pointer hides, which
// display a copy belongs to, which lists of rectangles the X server may take
// as lying in rows (the frame enlarged into the window's pixels is tested in
// present_scale_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tinselby/app/command_line.h>
#include <tinselby/platform/sdl/desktop_rules.h>
#include <tinselby/platform/sdl/present_scale.h>

#include "test_random.h"

namespace tinselby {

namespace {

using platform::sdl::SleepPlan;

CommandLine parse(std::vector<const char*> args, DesktopOptions& options, std::string& error)
{
    args.insert(args.begin(), "tinselby");
    return parseDesktopOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(DesktopCommandLine, ReadsEachOptionAndRefusesTheRest)
{
    const struct {
        std::vector<const char*> args;
        CommandLine outcome;
        bool fullScreen;
        int scale;
        const char* errorPart;   // for Error: a part of the message
    } cases[] = {
        {{}, CommandLine::Run, false, 0, nullptr},
        {{"--fullscreen"}, CommandLine::Run, true, 0, nullptr},
        {{"--scale", "3"}, CommandLine::Run, false, 3, nullptr},
        {{"--scale=16", "--fullscreen"}, CommandLine::Run, true, 16, nullptr},
        {{"--scale", "2", "--scale", "5"}, CommandLine::Run, false, 5, nullptr},
        {{"--greeting", "hello.txt", "--scale", "2"}, CommandLine::Run, false, 2, nullptr},
        {{"--greeting="}, CommandLine::Error, false, 0, "--greeting needs a file name"},
        {{"--greeting"}, CommandLine::Error, false, 0, "--greeting needs a value"},
        {{"--help"}, CommandLine::Help, false, 0, nullptr},
        {{"-h"}, CommandLine::Help, false, 0, nullptr},
        {{"--version", "--bogus"}, CommandLine::Version, false, 0, nullptr},
        {{"--scale", "0"}, CommandLine::Error, false, 0, "--scale: '0'"},
        {{"--scale", "17"}, CommandLine::Error, false, 0, "1 to 16"},
        {{"--scale", "-2"}, CommandLine::Error, false, 0, "--scale: '-2'"},
        {{"--scale=2x"}, CommandLine::Error, false, 0, "'2x'"},
        {{"--scale"}, CommandLine::Error, false, 0, "--scale needs a value"},
        {{"--fullscreen=yes"}, CommandLine::Error, false, 0, "--fullscreen takes no value"},
        {{"--full"}, CommandLine::Error, false, 0, "unknown option '--full'"},
        {{"card.png"}, CommandLine::Error, false, 0, "unexpected argument 'card.png'"},
    };
    for (const auto& c : cases) {
        DesktopOptions options;
        std::string error;
        const std::string line = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(parse(c.args, options, error), c.outcome) << line;
        if (c.outcome == CommandLine::Run) {
            EXPECT_EQ(options.fullScreen, c.fullScreen) << line;
            EXPECT_EQ(options.scale, c.scale) << line;
        }
        if (c.errorPart != nullptr) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << line << ": " << error;
        }
    }
}

TEST(DesktopCommandLine, HelpNamesEveryOptionAndTheKeys)
{
    const std::string help = desktopUsage();
    for (const char* part : {"--fullscreen", "--scale N", "--greeting FILE", "--help", "--version", "F11", "Alt+Enter", "M mutes",
                             "background"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    EXPECT_EQ(help.back(), '\n');
    EXPECT_STRNE(programVersion(), "unknown");
}

TEST(DesktopWindow, StartScaleIsTheLargestThatFitsWithTheFrame)
{
    const struct {
        int usableWidth, usableHeight, frameWidth, frameHeight, scale;
    } cases[] = {
        {1280, 1024, 0, 0, 4},      // 880 high fits
        {1280, 1024, 2, 25, 4},     // 905 with the frame still fits
        {640, 480, 2, 25, 2},       // 465 with the frame fits twice
        {640, 480, 2, 41, 1},       // 481 does not
        {1920, 1040, 2, 30, 4},     // a 1080p screen less a panel
        {3840, 2160, 0, 0, 9},
        {352, 10000, 0, 0, 2},      // the width decides
        {100, 100, 0, 0, 1},        // a screen smaller than the card: the card's own size
        {176, 220, 0, 0, 1},
        {1280, 1024, -5, -5, 4},    // a frame reported negative counts as none
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::sdl::fittingScale(c.usableWidth, c.usableHeight, c.frameWidth, c.frameHeight, 176, 220),
                  c.scale)
            << c.usableWidth << " x " << c.usableHeight << " with frame " << c.frameWidth << " x " << c.frameHeight;
}

TEST(DesktopWindow, SleepWaitsUntilTheEarlierDeadline)
{
    const std::uint32_t nearWrap = 0xFFFFFFF0u;
    const struct {
        bool messageOnly;
        std::uint32_t untilTick, now;
        bool hidePending;
        std::uint32_t hideTick;
        int timeout;
    } cases[] = {
        {false, 1066, 1000, false, 0, 66},
        {false, 1066, 1066, false, 0, 0},
        {false, 1066, 1070, false, 0, 0},                        // already late
        {false, 1066, 1000, true, 1010, 10},                     // the pointer hides first
        {false, 1066, 1000, true, 5000, 66},
        {true, 0, 1000, false, 0, -1},                           // a message only: no limit
        {true, 0, 1000, true, 4000, 3000},
        {true, 0, 1000, true, 900, 0},
        {false, nearWrap + 66, nearWrap, false, 0, 66},          // across the wrap
        {false, 40, nearWrap + 10, false, 0, 46},
    };
    for (const auto& c : cases) {
        SleepPlan plan;
        plan.untilMessageOnly = c.messageOnly;
        plan.untilTick = c.untilTick;
        EXPECT_EQ(platform::sdl::waitTimeoutMs(plan, c.now, c.hidePending, c.hideTick), c.timeout)
            << "until " << c.untilTick << " at " << c.now;
    }
}

// The wait has Xlib send and read SDL's connection unless it did so before,
// no request has been made since, and no graphics driver shares it.
TEST(DesktopWindow, WaitFlushesTheConnectionOnlyAfterARequest)
{
    const struct {
        const char* what;
        bool withoutRenderer, flushedBefore;
        unsigned long next, flushedAt;
        bool flush;
    } cases[] = {
        {"nothing requested since", true, true, 500, 500, false},
        {"a request since", true, true, 501, 500, true},
        {"never flushed", true, false, 500, 500, true},
        {"a renderer's driver shares the connection", false, true, 500, 500, true},
        {"request numbers that wrapped", true, true, 3, ~0ul, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::sdl::x11FlushNeeded(c.withoutRenderer, c.flushedBefore, c.next, c.flushedAt), c.flush)
            << c.what;
}

TEST(DesktopWindow, PointerHidesInFullScreenOrWhenStill)
{
    using platform::sdl::POINTER_HIDE_MS;
    using platform::sdl::pointerHidden;
    EXPECT_TRUE(pointerHidden(true, 1000, 1000));
    EXPECT_FALSE(pointerHidden(false, 1000, 1000));
    EXPECT_FALSE(pointerHidden(false, 1000 + POINTER_HIDE_MS - 1, 1000));
    EXPECT_TRUE(pointerHidden(false, 1000 + POINTER_HIDE_MS, 1000));
    EXPECT_FALSE(pointerHidden(false, 5, 0xFFFFFFFFu - 10)) << "16 ms across the wrap";
}

TEST(DesktopWindow, EachDisplayHasItsOwnKey)
{
    using platform::sdl::displayKey;
    const struct {
        const char* x11;
        const char* wayland;
        const char* key;
    } cases[] = {
        {":0", nullptr, "x11-0"},
        {":0.0", nullptr, "x11-0"},
        {"unix:0.1", nullptr, "x11-0"},
        {":1", "wayland-0", "x11-1"},           // X display first: what SDL opens by default
        {"localhost:10.0", nullptr, "x11-localhost_10"},
        {"", "wayland-1", "wayland-wayland-1"},
        {nullptr, "/run/user/1000/wayland-0", "wayland-_run_user_1000_wayland-0"},
        {nullptr, nullptr, "none"},
        {":0/../../x", nullptr, "x11-0_"},       // no path can come out of it
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayKey(c.x11, c.wayland), c.key) << (c.x11 ? c.x11 : "(none)");
    EXPECT_NE(displayKey(":0", nullptr), displayKey(":1", nullptr));
    const std::string longName(300, 'h');
    EXPECT_LE(displayKey((longName + ":0").c_str(), nullptr).size(), 50u);
}

TEST(DesktopWindow, RectanglesInRowsAreTellable)
{
    using platform::sdl::DisplayRect;
    using platform::sdl::rectsInBands;
    const struct {
        const char* what;
        std::vector<DisplayRect> rects;
        bool inRows;
    } cases[] = {
        {"none", {}, true},
        {"one", {{3, 4, 5, 6}}, true},
        {"a row, left to right", {{0, 0, 8, 4}, {16, 0, 8, 4}, {40, 0, 16, 4}}, true},
        {"touching in a row", {{0, 0, 8, 4}, {8, 0, 8, 4}}, true},
        {"rows one under another", {{0, 0, 8, 4}, {16, 0, 8, 4}, {8, 4, 8, 4}, {0, 8, 176, 12}}, true},
        {"a gap between rows", {{0, 0, 8, 4}, {0, 40, 8, 4}}, true},
        {"right to left in a row", {{16, 0, 8, 4}, {0, 0, 8, 4}}, false},
        {"overlapping in a row", {{0, 0, 10, 4}, {8, 0, 8, 4}}, false},
        {"one row of two heights", {{0, 0, 8, 4}, {16, 0, 8, 8}}, false},
        {"a row reaching into the one before", {{0, 0, 8, 8}, {16, 4, 8, 8}}, false},
        {"a row above the one before", {{0, 8, 8, 4}, {0, 0, 8, 4}}, false},
        {"out of order after a good start", {{0, 0, 8, 4}, {0, 4, 8, 4}, {16, 0, 8, 4}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rectsInBands(c.rects.data(), static_cast<int>(c.rects.size())), c.inRows) << c.what;
}

// The changed rectangles of a frame, at any limit on their number, are
// always in rows: the X server never has to sort them.
TEST(DesktopWindow, ChangedRectanglesLieInRows)
{
    using platform::sdl::DisplayRect;
    constexpr int W = 176, H = 220;
    std::vector<std::uint16_t> previous(W * H, 0), current(W * H);
    std::vector<DisplayRect> out(256);
    test::TestRandom random{11};
    const auto next = [&random] { return random.next() >> 8; };
    int overflowed = 0;
    for (int round = 0; round < 300; ++round) {
        current = previous;
        const int changes = static_cast<int>(next() % 600);
        for (int i = 0; i < changes; ++i)
            current[next() % (W * H)] ^= static_cast<std::uint16_t>(1 + next() % 0xFFFF);
        const int maxRects = 1 + static_cast<int>(next() % 256);
        const int count = platform::sdl::changedRects(previous.data(), current.data(), W, H, out.data(), maxRects);
        EXPECT_TRUE(platform::sdl::rectsInBands(out.data(), count)) << "round " << round;
        // A frame with more runs than the limit ends in one rectangle as
        // wide as the frame, below the rows that fitted.
        if (count > 0 && count < changes && out[static_cast<std::size_t>(count - 1)].w == W &&
            out[static_cast<std::size_t>(count - 1)].h > 4)
            ++overflowed;
    }
    EXPECT_GT(overflowed, 0) << "no round reached the limit on rectangles";
}

} // namespace

} // namespace tinselby
