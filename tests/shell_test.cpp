// The application shell on the simulated device: start-up and shutdown
// order, failure exits, frame pacing, focus, keys and window destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <tinselby/app/app.h>
#include <tinselby/app/input.h>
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

// ---- frame pacing with drawing that takes time -------------------------------

// The keybd_event lines' ticks: when keep-awake injected its Tab.
std::vector<std::uint32_t> injectionTicks(const std::vector<std::string>& trace)
{
    std::vector<std::uint32_t> ticks;
    std::uint32_t tick = 0;
    for (const std::string& line : trace) {
        if (line.rfind("GetTickCount -> ", 0) == 0)
            tick = static_cast<std::uint32_t>(std::stoul(line.substr(16)));
        else if (line.rfind("keybd_event ", 0) == 0)
            ticks.push_back(tick);
    }
    return ticks;
}

// Every frame starts at the first pass on which the period has passed since
// the last frame started, whatever drawing and presenting cost: the tick is
// read when the frame starts, before drawing, and time lost is not made up.
// The runs lose the focus for a second, so the frame at the regain is drawn
// at once and the next one a whole period later.
TEST(Shell, FramesStartExactlyAPeriodApartWhateverTheFrameCosts)
{
    struct Case {
        const char* name;
        std::uint32_t startTick, drawMs, presentMs, keyInjectionMs;
    };
    const Case cases[] = {
        {"drawing costs nothing", sim::IN_USE_UPTIME_MS, 0, 0, 0},
        {"a device's drawing", sim::IN_USE_UPTIME_MS, 20, 3, 0},
        {"drawing fills the period", sim::IN_USE_UPTIME_MS, 64, 1, 0},
        {"across the tick wrap", 0xFFFFFFFFu - 1500, 20, 3, 0},
        // The first injection, on the first pass, ends at 35 ms, so the second
        // is due at 3036 ms = the regain + 16 periods, a frame's pass: that
        // frame starts after the injection, and its start is read then.
        {"a slow key injection", sim::IN_USE_UPTIME_MS, 20, 3, 35},
    };
    constexpr std::uint32_t LOST = 1000, REGAINED = 1980;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config = test::configFor(7000);
        config.startTick = c.startTick;
        config.drawMs = c.drawMs;
        config.presentMs = c.presentMs;
        config.keyInjectionMs = c.keyInjectionMs;
        config.script.insert(config.script.begin(), {{LOST, platform::WM_KILLFOCUS}, {REGAINED, platform::WM_SETFOCUS}});
        test::runProgram(config);
        const auto& starts = sim::device().drawStartTicks;
        const auto injections = injectionTicks(sim::device().trace);
        ASSERT_GT(starts.size(), 70u);
        ASSERT_EQ(injections.size(), 3u);  // at once, then twice more in 7 s
        EXPECT_EQ(starts[0] - c.startTick, 66u) << "the first frame a period after start-up";
        bool drewAtRegain = false, injectedOnAFramePass = false;
        for (std::size_t i = 1; i < starts.size(); ++i) {
            const std::uint32_t at = starts[i] - c.startTick, gap = starts[i] - starts[i - 1];
            if (at >= REGAINED && starts[i - 1] - c.startTick < LOST) {
                EXPECT_LE(at, REGAINED + c.keyInjectionMs) << "the regain draws at once";
                drewAtRegain = true;
                continue;
            }
            // An injection since the last start may delay this one by its cost, never more.
            std::uint32_t delay = 0;
            for (std::uint32_t t : injections)
                if (t - starts[i - 1] < gap) {
                    delay = c.keyInjectionMs;
                    injectedOnAFramePass |= t == starts[i] - c.keyInjectionMs && c.keyInjectionMs != 0;
                }
            EXPECT_GE(gap, 66u) << "frame " << i << " at " << at << " ms";
            EXPECT_LE(gap, 66u + delay) << "frame " << i << " at " << at << " ms";
        }
        EXPECT_TRUE(drewAtRegain);
        if (c.keyInjectionMs != 0) {
            EXPECT_TRUE(injectedOnAFramePass) << "the case must put an injection on a frame's pass";
        }
        EXPECT_EQ(sim::device().frameTicks.size(), starts.size());
    }
}

// A frame that takes longer than the period: the next starts on the pass
// right after it, and the one after that a whole period later. Every frame
// has a pass of its own, with its sleep.
TEST(Shell, ASlowFrameIsNotMadeUp)
{
    sim::Config config = test::configFor(5000);
    config.drawMs = 20;
    config.presentMs = 3;
    config.slowFrames = {{40, 200}, {41, 150}};
    test::runProgram(config);
    const auto& starts = sim::device().drawStartTicks;
    ASSERT_GT(starts.size(), 50u);
    EXPECT_EQ(starts[40] - starts[39], 66u);
    EXPECT_EQ(starts[41] - starts[40], 200u + 3 + 1) << "drawing, presenting and the pass's sleep";
    EXPECT_EQ(starts[42] - starts[41], 150u + 3 + 1);
    for (std::size_t i = 43; i < starts.size(); ++i)
        EXPECT_EQ(starts[i] - starts[i - 1], 66u) << "frame " << i;

    const auto& trace = sim::device().trace;
    for (long i = findCall(trace, "GXEndDraw"); i >= 0;) {
        const long next = findCall(trace, "GXBeginDraw", i + 1);
        if (next < 0)
            break;
        const long sleep = findCall(trace, "Sleep", i);
        EXPECT_TRUE(sleep >= 0 && sleep < next) << "two frames in one pass at trace line " << next;
        i = findCall(trace, "GXEndDraw", next);
    }
}

// A device just switched on, with nothing in its registry: keep-awake waits
// until the system has been up for more than 3000 ms, and with no key-click
// values there is nothing to back up or switch off.
TEST(Shell, ADeviceJustSwitchedOnWaitsBeforeKeepingItAwake)
{
    sim::Config config = test::configFor(4000);
    config.startTick = 0;
    config.registry.clear();
    test::runProgram(config);
    const auto& trace = sim::device().trace;
    EXPECT_EQ(injectionTicks(trace), std::vector<std::uint32_t>{3001});
    EXPECT_EQ(countCalls(trace, "RegSetValueExW"), 0);
    for (const auto& [key, values] : sim::device().config.registry)
        EXPECT_TRUE(values.empty()) << key;
    EXPECT_GT(sim::device().frames.size(), 50u);
}

// ---- failure exits, call by call ------------------------------------------------

TEST(Shell, EachFailureExitMakesExactlyItsCalls)
{
    const std::vector<std::string> upToClass = {
        "FindWindowW \"Kestrowin\" \"Kestrowin\" -> 0",
        "FindWindowW \"HHTaskbar\" null -> 12289",
        "ShowWindow 12289 SW_HIDE",
        "LoadIconW 1 1",
        "GetStockObject BLACK_BRUSH",
    };
    const std::vector<std::string> taskbarBack = {"FindWindowW \"HHTaskbar\" null -> 12289", "ShowWindow 12289 SW_SHOW"};
    const std::vector<std::string> windowBack = {"GetWindowRect 4097 -> 0 0 176 220",
                                                 "FindWindowW \"HHTaskbar\" null -> 12289", "SHFullScreen 4097 21",
                                                 "ShowWindow 12289 SW_SHOW", "MoveWindow 4097 0 110 176 0 1"};
    const std::vector<std::string> window = {
        "RegisterClassW 0 0 0 \"Kestrowin\" -> 49153",
        "CreateWindowExW 8 \"Kestrowin\" \"Kestrowin\" 268435456 0 0 176 220 1 -> 4097",
        "SetForegroundWindow 4097",
        "UpdateWindow 4097",
    };
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        void (*arrange)(sim::Config&);
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"another copy", [](sim::Config& c) { c.anotherCopyRunning = true; },
         {"FindWindowW \"Kestrowin\" \"Kestrowin\" -> 8193", "SetForegroundWindow 8193"}},
        {"class registration", [](sim::Config& c) { c.failRegisterClass = true; },
         join({upToClass, {"RegisterClassW 0 0 0 \"Kestrowin\" -> 0"}, taskbarBack})},
        {"window creation", [](sim::Config& c) { c.failCreateWindow = true; },
         join({upToClass,
               {"RegisterClassW 0 0 0 \"Kestrowin\" -> 49153",
                "CreateWindowExW 8 \"Kestrowin\" \"Kestrowin\" 268435456 0 0 176 220 1 -> 0"},
               taskbarBack})},
        {"display open", [](sim::Config& c) { c.failOpenDisplay = true; },
         join({upToClass, window, {"GXOpenDisplay 4097 1 -> 0"}, windowBack})},
        {"input open", [](sim::Config& c) { c.failOpenInput = true; },
         join({upToClass, window, {"GXOpenDisplay 4097 1 -> 1", "GXOpenInput -> 0"}, windowBack})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config = test::configFor(200);
        c.arrange(config);
        EXPECT_EQ(test::runProgram(config), 0);
        EXPECT_EQ(sim::device().trace, c.trace);
        EXPECT_TRUE(sim::device().taskbarVisible);
        // The key clicks are never touched: the registry is as the device shipped.
        const sim::Registry& registry = sim::device().config.registry;
        ASSERT_EQ(registry.size(), 1u);
        const auto& keypress = registry.at("ControlPanel\\Sounds\\Keypress");
        EXPECT_EQ(keypress.at("BeepMode").bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));
        EXPECT_EQ(keypress.at("Script").bytes, (std::vector<std::uint8_t>{'c', 0, 0, 0}));
    }
}

// ---- focus changes, step by step ----------------------------------------------

// The lines from a sent focus change to the pass's PeekMessageW result.
std::vector<std::string> handling(const std::vector<std::string>& trace, long& from, const std::string& message)
{
    const long sent = findCall(trace, "SendMessageW 4097 " + message, from);
    if (sent < 0)
        return {"no " + message + " after line " + std::to_string(from)};
    const long peek = findCall(trace, "PeekMessageW", sent);
    from = peek + 1;
    return std::vector<std::string>(trace.begin() + sent + 1, trace.begin() + peek);
}

TEST(Shell, FocusChangesTakeTheirStepsInOrder)
{
    sim::Config config = test::configFor(3000);
    config.script.insert(config.script.begin(), {{500, platform::WM_SETFOCUS},
                                                 {1000, platform::WM_KILLFOCUS},
                                                 {1200, platform::WM_KILLFOCUS},
                                                 {1500, platform::WM_SETFOCUS},
                                                 {1700, platform::WM_SETFOCUS}});
    test::runProgram(config);
    const auto& trace = sim::device().trace;
    long at = 0;
    EXPECT_EQ(handling(trace, at, "WM_SETFOCUS"), std::vector<std::string>{}) << "regaining while running";
    EXPECT_EQ(handling(trace, at, "WM_KILLFOCUS"),
              (std::vector<std::string>{"hssSpeaker::suspend", "GXSuspend", "GetWindowRect 4097 -> 0 0 176 220",
                                        "FindWindowW \"HHTaskbar\" null -> 12289", "SHFullScreen 4097 21",
                                        "ShowWindow 12289 SW_SHOW", "MoveWindow 4097 0 110 176 0 1"}));
    EXPECT_EQ(handling(trace, at, "WM_KILLFOCUS"), std::vector<std::string>{}) << "losing while suspended";
    EXPECT_EQ(handling(trace, at, "WM_SETFOCUS"),
              (std::vector<std::string>{"GetWindowRect 4097 -> 0 110 176 110", "FindWindowW \"HHTaskbar\" null -> 12289",
                                        "SHFullScreen 4097 42", "ShowWindow 12289 SW_HIDE",
                                        "MoveWindow 4097 0 0 176 220 1", "GXResume", "hssSpeaker::resume"}));
    EXPECT_EQ(handling(trace, at, "WM_SETFOCUS"), std::vector<std::string>{});
}

// ---- what the window procedure ignores --------------------------------------------

// Stylus messages, key-ups and characters go to the default handling: no
// quit, no gesture, no suspension, whatever key or position they carry.
TEST(Shell, TheWindowProcedureLeavesEverythingButItsMessagesToTheDefault)
{
    struct Case {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        const char* defaultCall;
    };
    const std::intptr_t point = (100 << 16) | 100;  // x 100, y 100
    const Case cases[] = {
        {platform::WM_LBUTTONDOWN, 1, point, "DefWindowProcW 4097 WM_LBUTTONDOWN 1 6553700"},
        {platform::WM_MOUSEMOVE, 1, point + 40, "DefWindowProcW 4097 WM_MOUSEMOVE 1 6553740"},
        {platform::WM_LBUTTONUP, 0, point, "DefWindowProcW 4097 WM_LBUTTONUP 0 6553700"},
        {platform::WM_KEYUP, 27, 0, "DefWindowProcW 4097 WM_KEYUP 27 0"},
        {platform::WM_KEYUP, 118, 0, "DefWindowProcW 4097 WM_KEYUP 118 0"},
        {platform::WM_CHAR, 27, 0, "DefWindowProcW 4097 WM_CHAR 27 0"},
        {platform::WM_CHAR, 118, 0, "DefWindowProcW 4097 WM_CHAR 118 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultCall);
        resetProgramState();
        sim::reset(sim::Config{});
        EXPECT_EQ(windowProc(0x1001, c.message, c.wParam, c.lParam), 0);
        EXPECT_EQ(sim::device().trace, std::vector<std::string>{c.defaultCall});
        EXPECT_FALSE(quitRequested);
        EXPECT_FALSE(suspended);
        EXPECT_EQ(stylusTracker.pressX, -1) << "no pen message reaches the gesture recogniser";
        EXPECT_EQ(stylusTracker.lastX, -1);
    }
    resetProgramState();
}

// A character key's down is followed by its character, which the card ignores.
TEST(Shell, KeyDownsOfCharacterKeysBringTheirCharacter)
{
    sim::Config config;
    config.script = {{300, platform::WM_KEYDOWN, 'A'}, {400, platform::WM_KEYDOWN, 37}, {500, platform::WM_KEYDOWN, 27}};
    config.closeAfterMs = 5000;
    test::runProgram(config);
    const auto& trace = sim::device().trace;
    const long a = findCall(trace, "DispatchMessageW WM_KEYDOWN 65");
    ASSERT_GE(a, 0);
    EXPECT_EQ(trace[findCall(trace, "PeekMessageW", a)], "PeekMessageW 0 0 0 PM_REMOVE -> WM_CHAR 97 0");
    EXPECT_EQ(countCalls(trace, "PeekMessageW 0 0 0 PM_REMOVE -> WM_CHAR"), 2) << "the Tab's and the A's";
    EXPECT_EQ(sim::elapsedMs(), 501u);
}

// ---- presenting into display memory of another layout ---------------------------

// The card runs on any 176-wide 16-bit display; the frame is copied only
// into memory laid out like the back buffer, and never beyond the display.
TEST(Shell, FramesAreCopiedOnlyWhereTheyFit)
{
    struct Case {
        const char* name;
        std::uint32_t rows;
        std::int32_t pixelPitch, rowPitch;
        bool copied;
    };
    const Case cases[] = {
        {"the card's display", 220, 2, 352, true},
        {"taller", 320, 2, 352, true},
        {"one row short", 219, 2, 352, false},
        {"shorter", 100, 2, 352, false},
        {"padded rows", 220, 2, 400, false},
        {"wider pixels", 220, 4, 704, false},
    };
    std::vector<std::uint16_t> cardsFrame;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config = test::configFor(300);
        config.display.cyHeight = c.rows;
        config.display.cbxPitch = c.pixelPitch;
        config.display.cbyPitch = c.rowPitch;
        test::runProgram(config);
        const sim::Device& d = sim::device();
        ASSERT_GE(d.frames.size(), 3u) << "the card runs and presents";
        EXPECT_FALSE(d.wroteBeyondDisplay);
        const auto& last = d.frames.back();
        const bool blank = std::all_of(last.begin(), last.end(), [](std::uint16_t p) { return p == 0; });
        EXPECT_EQ(!blank, c.copied);
        // Where it fits, the display's first 220 rows hold the frame as the card's own display shows it.
        if (c.rows == 220 && c.copied)
            cardsFrame = last;
        if (c.copied) {
            EXPECT_TRUE(std::equal(cardsFrame.begin(), cardsFrame.end(), last.begin()));
        }
    }
}

} // namespace

} // namespace tinselby
