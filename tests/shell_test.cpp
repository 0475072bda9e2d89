// The application shell on the simulated device: start-up and shutdown
// order, failure exits, frame pacing, focus, keys and window destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tinselby/app/app.h>
#include <tinselby/platform/window.h>
#include "sim_run.h"

namespace tinselby {

namespace {

using test::countCalls;
using test::findCall;

// Asserts that the named calls appear in this order (other calls between them allowed).
void expectInOrder(const std::vector<std::string>& trace, const std::vector<std::string>& names)
{
    long at = 0;
    for (const std::string& name : names) {
        const long found = findCall(trace, name, at);
        ASSERT_GE(found, 0) << name << " missing after trace line " << at;
        at = found + 1;
    }
}

TEST(Shell, StartUpAndShutdownRunInOrder)
{
    EXPECT_EQ(test::runProgram(test::configFor(500)), 0);
    const auto& trace = sim::device().trace;
    expectInOrder(trace, {"FindWindowW", "RegisterClassW", "CreateWindowExW", "SetForegroundWindow", "UpdateWindow",
                          "GXOpenDisplay", "GXOpenInput", "GXGetDisplayProperties", "hssSpeaker::open",
                          "GetTickCount", "hssSpeaker::volumeSounds", "hssMusic::load", "hssMusic::loop",
                          "hssSpeaker::playMusic", "PeekMessageW", "GXBeginDraw", "GXEndDraw", "Sleep",
                          "hssSpeaker::volumeMusics", "hssSpeaker::close", "GXCloseInput", "GXCloseDisplay",
                          "PostQuitMessage"});
    EXPECT_EQ(trace[findCall(trace, "FindWindowW")], "FindWindowW \"Kestrowin\" \"Kestrowin\" -> 0");
    EXPECT_NE(trace[findCall(trace, "CreateWindowExW")].find("\"Kestrowin\" \"Kestrowin\" 268435456 0 0 176 220"),
              std::string::npos);
    EXPECT_NE(trace[findCall(trace, "hssSpeaker::open")].find("22050 0 1 2 16"), std::string::npos);
    EXPECT_EQ(trace[findCall(trace, "hssSpeaker::volumeMusics")], "hssSpeaker::volumeMusics 1");
    EXPECT_EQ(trace.back(), "PostQuitMessage 0");
    // The loop's passes end by themselves once shutdown is under way.
    EXPECT_LT(findCall(trace, "Sleep", findCall(trace, "hssSpeaker::volumeMusics")), 0);
}

struct FailureCase {
    const char* name;
    void (*arrange)(sim::Config&);
    const char* lastCall;       // the last platform call made
    const char* neverCalled;    // a call the exit must not reach
};

const FailureCase failureCases[] = {
    {"another copy", [](sim::Config& c) { c.anotherCopyRunning = true; }, "SetForegroundWindow", "RegisterClassW"},
    {"class registration", [](sim::Config& c) { c.failRegisterClass = true; }, "RegisterClassW", "CreateWindowExW"},
    {"window creation", [](sim::Config& c) { c.failCreateWindow = true; }, "CreateWindowExW", "GXOpenDisplay"},
    {"display open", [](sim::Config& c) { c.failOpenDisplay = true; }, "GXOpenDisplay", "GXOpenInput"},
    {"input open", [](sim::Config& c) { c.failOpenInput = true; }, "GXOpenInput", "hssSpeaker::open"},
};

TEST(Shell, FailureExitsStopWhereTheyFailAndReturnZero)
{
    for (const FailureCase& f : failureCases) {
        SCOPED_TRACE(f.name);
        sim::Config config = test::configFor(200);
        f.arrange(config);
        EXPECT_EQ(test::runProgram(config), 0);
        const auto& trace = sim::device().trace;
        EXPECT_GE(findCall(trace, f.lastCall), 0);
        EXPECT_LT(findCall(trace, f.neverCalled), 0);
        EXPECT_LT(findCall(trace, "PeekMessageW"), 0) << "no frame loop after a failed start";
        EXPECT_LT(findCall(trace, "hssSpeaker::open"), 0) << "sound is never touched";
        EXPECT_TRUE(sim::device().frames.empty());
    }
}

TEST(Shell, SecondCopyBringsTheRunningWindowForward)
{
    sim::Config config = test::configFor(200);
    config.anotherCopyRunning = true;
    test::runProgram(config);
    const auto& trace = sim::device().trace;
    ASSERT_GE(findCall(trace, "SetForegroundWindow"), 0);
    EXPECT_EQ(trace[findCall(trace, "SetForegroundWindow")], "SetForegroundWindow 8193");
    EXPECT_EQ(findCall(trace, "SetForegroundWindow") + 1, static_cast<long>(trace.size()))
        << "nothing happens after bringing the other copy forward";
}

TEST(Shell, UnfitDisplayEndsWithoutAFrameThroughTheFullShutdown)
{
    for (auto [width, bits] : {std::pair{240u, 16}, std::pair{176u, 12}}) {
        sim::Config config = test::configFor(500);
        config.display.cxWidth = width;
        config.display.cbyPitch = static_cast<std::int32_t>(width * 2);
        config.display.cBPP = bits;
        test::runProgram(config);
        const auto& trace = sim::device().trace;
        EXPECT_TRUE(sim::device().frames.empty());
        EXPECT_LT(findCall(trace, "PeekMessageW"), 0);
        EXPECT_LT(findCall(trace, "hssMusic::load"), 0);
        expectInOrder(trace, {"hssSpeaker::close", "GXCloseInput", "GXCloseDisplay", "PostQuitMessage"});
    }
}

TEST(Shell, FrameRateGivesWholeMillisecondPeriods)
{
    FrameClock clock;
    clock.lastFrameTick = 1234;
    clock.setRate(15);
    EXPECT_EQ(clock.periodMs, 66);
    clock.setRate(1000);
    EXPECT_EQ(clock.periodMs, 1);
    clock.setRate(7);
    EXPECT_EQ(clock.periodMs, 142);
    EXPECT_EQ(clock.lastFrameTick, 1234u);
}

// Frame starts on the simulated device: the tick read for each frame.
std::vector<std::uint32_t> frameStarts() { return sim::device().frameTicks; }

TEST(Shell, FramesStartAtLeastAPeriodApartAcrossTheTickWrap)
{
    sim::Config config = test::configFor(3000);
    config.startTick = 0xFFFFFFFFu - 1000;  // the tick count wraps a second into the run
    test::runProgram(config);
    const auto ticks = frameStarts();
    ASSERT_GT(ticks.size(), 40u);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const std::uint32_t gap = ticks[i] - ticks[i - 1];
        EXPECT_GE(gap, 66u) << "frame " << i;
        EXPECT_LE(gap, 68u) << "frame " << i;  // the period plus at most the pass's own sleep
    }
    // Never two frames in one pass: between two presents there is always a sleep.
    const auto& trace = sim::device().trace;
    for (long i = findCall(trace, "GXBeginDraw"); i >= 0;) {
        const long next = findCall(trace, "GXBeginDraw", i + 1);
        if (next < 0)
            break;
        const long sleep = findCall(trace, "Sleep", i);
        EXPECT_TRUE(sleep >= 0 && sleep < next);
        i = next;
    }
}

TEST(Shell, FocusLossStopsDrawingUntilRegainWhichDrawsAtOnce)
{
    sim::Config config = test::configFor(3000);
    config.script.insert(config.script.begin(), {{500, platform::WM_KILLFOCUS},
                                                 {800, platform::WM_KILLFOCUS},
                                                 {1500, platform::WM_SETFOCUS},
                                                 {1600, platform::WM_SETFOCUS}});
    test::runProgram(config);
    const std::uint32_t start = config.startTick;
    bool drewAtRegain = false;
    for (std::uint32_t t : frameStarts()) {
        EXPECT_FALSE(t - start > 500 && t - start < 1500) << "frame at " << t - start << " ms while suspended";
        drewAtRegain |= t - start == 1500;
    }
    EXPECT_TRUE(drewAtRegain);
    const auto& trace = sim::device().trace;
    EXPECT_EQ(countCalls(trace, "GXSuspend"), 1);
    EXPECT_EQ(countCalls(trace, "GXResume"), 1);
    EXPECT_EQ(countCalls(trace, "hssSpeaker::suspend"), 1);
    EXPECT_EQ(countCalls(trace, "hssSpeaker::resume"), 1);
}

// A platform that can wait for input may stretch each pass's sleep: while
// running until the next frame is due, while suspended until a message
// comes, and not at all once the program is quitting. The tick count wraps
// during the run.
TEST(Shell, EachSleepMayLastUntilTheNextFrameOrWhileSuspendedUntilAMessage)
{
    sim::Config config = test::configFor(3000);
    config.startTick = 0xFFFFFFFFu - 200;
    config.script.insert(config.script.begin(), {{500, platform::WM_KILLFOCUS}, {1500, platform::WM_SETFOCUS}});
    test::runProgram(config);
    const std::uint32_t start = config.startTick;
    const auto& frames = frameStarts();
    const auto& sleeps = sim::device().sleeps;
    ASSERT_FALSE(frames.empty());
    ASSERT_FALSE(sleeps.empty());
    std::size_t nextFrame = 0;
    int untilMessage = 0, untilFrame = 0;
    for (std::size_t i = 0; i < sleeps.size(); ++i) {
        const sim::SleepAllowance& s = sleeps[i];
        const std::uint32_t at = s.atTick - start;
        while (nextFrame < frames.size() && frames[nextFrame] - start <= at)
            ++nextFrame;
        if (i + 1 == sleeps.size()) {
            EXPECT_EQ(s.kind, sim::SleepAllowance::Exact) << "the quit key's pass sleeps its 1 ms only";
        } else if (at >= 500 && at < 1500) {
            EXPECT_EQ(s.kind, sim::SleepAllowance::UntilMessage) << "suspended, sleep at " << at << " ms";
            ++untilMessage;
        } else if (nextFrame > 0) {
            EXPECT_EQ(s.kind, sim::SleepAllowance::UntilTick) << "sleep at " << at << " ms";
            EXPECT_EQ(s.untilTick, frames[nextFrame - 1] + 66) << "sleep at " << at << " ms";
            ++untilFrame;
        }
    }
    EXPECT_GT(untilMessage, 900);
    EXPECT_GT(untilFrame, 1000);
}

TEST(Shell, QuitKeysEndTheLoopAfterTheirPassAndOtherKeysDoNothing)
{
    for (std::uintptr_t key : {27u, 118u}) {
        sim::Config config;
        config.script = {{300, platform::WM_KEYDOWN, 9}, {310, platform::WM_KEYDOWN, 65},
                         {320, platform::WM_KEYDOWN, 13}, {1000, platform::WM_KEYDOWN, key}};
        config.closeAfterMs = 5000;
        test::runProgram(config);
        EXPECT_EQ(sim::elapsedMs(), 1001u) << "the quit key's pass still sleeps, then the loop ends";
        const auto& trace = sim::device().trace;
        const long dispatch = findCall(trace, "DispatchMessageW WM_KEYDOWN " + std::to_string(key));
        ASSERT_GE(dispatch, 0);
        EXPECT_LT(findCall(trace, "PeekMessageW", dispatch), 0) << "no pass after the quit key's";
        EXPECT_GE(findCall(trace, "PostQuitMessage", dispatch), 0);
    }
}

TEST(Shell, CommandDestroysTheWindowAndShutsDownInFull)
{
    sim::Config config;
    config.script = {{400, platform::WM_COMMAND}};
    config.closeAfterMs = 5000;
    test::runProgram(config);
    EXPECT_EQ(sim::elapsedMs(), 401u);
    expectInOrder(sim::device().trace, {"DispatchMessageW WM_COMMAND", "DestroyWindow", "hssSpeaker::close",
                                        "GXCloseInput", "GXCloseDisplay", "PostQuitMessage"});
}

TEST(Shell, ClosingTheWindowDestroysItAndShutsDown)
{
    sim::Config config;
    config.script = {{400, platform::WM_CLOSE}};
    test::runProgram(config);
    expectInOrder(sim::device().trace, {"DefWindowProcW", "DestroyWindow", "PostQuitMessage"});
}

TEST(Shell, BeginDrawWithoutMemorySkipsThePresentAndGoesOn)
{
    sim::Config config = test::configFor(1000);
    config.failBeginDraw = true;
    test::runProgram(config);
    const auto& trace = sim::device().trace;
    EXPECT_GT(countCalls(trace, "GXBeginDraw"), 10);
    EXPECT_EQ(countCalls(trace, "GXEndDraw"), 0);
    EXPECT_EQ(sim::elapsedMs(), 1001u);
}

TEST(Shell, PresentsTheBackBufferAsItIs)
{
    sim::Config config = test::configFor(200);
    test::runProgram(config);
    ASSERT_FALSE(sim::device().frames.empty());
    EXPECT_EQ(sim::device().frames.front().size(), std::size_t{176} * 220);
}

TEST(Shell, OtherDisplayLayoutsAreNeverWrittenBeyond)
{
    // A 176-wide 16-bit display whose rows are padded: the card runs, the
    // block copy would not fit the layout, so nothing is copied.
    sim::Config config = test::configFor(300);
    config.display.cbyPitch = 400;
    test::runProgram(config);
    ASSERT_FALSE(sim::device().frames.empty());
    for (std::uint16_t p : sim::device().frames.back())
        ASSERT_EQ(p, 0);
}

} // namespace

} // namespace tinselby
