// The device guard on the simulated device: where the shell calls it, the
// full-screen geometry, the keep-awake timing, the power requirement and the
// key-click settings, including a start after a run that was killed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tinselby/app/app.h>
#include <tinselby/app/device_guard.h>
#include <tinselby/platform/clock.h>
#include "sim_run.h"

namespace tinselby {

namespace {

constexpr const char* SYSTEM_KEY = "ControlPanel\\Sounds\\Keypress";
constexpr const char* BACKUP_KEY = "Software\\Quarvel\\Skelvane";
constexpr std::uint32_t UP_FOR_A_WHILE = 1'000'000;  // tick at start: the device has been up a while

sim::RegistryValue dword(std::uint32_t v)
{
    return {platform::REG_DWORD,
            {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
             static_cast<std::uint8_t>(v >> 24)}};
}

sim::RegistryValue text(std::vector<std::uint8_t> bytes)
{
    return {platform::REG_SZ, std::move(bytes)};
}

// "a" and its terminator in UTF-16: the user's own script, 4 bytes.
const sim::RegistryValue USER_SCRIPT = text({'a', 0, 0, 0});
const sim::RegistryValue USER_BEEP_MODE = dword(1);
const sim::RegistryValue OFF_BEEP_MODE = dword(0);
const sim::RegistryValue OFF_SCRIPT = text({0, 0, 0, 0});

bool operator==(const sim::RegistryValue& a, const sim::RegistryValue& b)
{
    return a.type == b.type && a.bytes == b.bytes;
}

std::string show(const std::optional<sim::RegistryValue>& v)
{
    if (!v)
        return "absent";
    std::string s = "type " + std::to_string(v->type) + ":";
    for (std::uint8_t b : v->bytes)
        s += " " + std::to_string(b);
    return s;
}

std::optional<sim::RegistryValue> valueIn(const sim::Registry& registry, const std::string& key,
                                          const std::string& name)
{
    const auto k = registry.find(key);
    if (k == registry.end())
        return std::nullopt;
    const auto v = k->second.find(name);
    if (v == k->second.end())
        return std::nullopt;
    return v->second;
}

void expectValue(const sim::Registry& registry, const char* key, const char* name,
                 const std::optional<sim::RegistryValue>& expected, const std::string& when)
{
    const auto actual = valueIn(registry, key, name);
    EXPECT_TRUE(actual.has_value() == expected.has_value() && (!actual || *actual == *expected))
        << when << ": " << key << " " << name << " is " << show(actual) << ", expected " << show(expected);
}

sim::Config runConfig(std::uint32_t ms)
{
    sim::Config c = test::configFor(ms);
    c.startTick = UP_FOR_A_WHILE;
    return c;
}

// A run that also snapshots the registry and the power state at the first
// presented frame, while the card runs.
struct RunWithSnapshot {
    sim::Registry whileRunning;
    int requirementsWhileRunning = -1;
    bool taskbarVisibleWhileRunning = true;
    int frames = 0;

    void run(sim::Config config)
    {
        config.onPresent = [this](const std::uint16_t*, std::uint32_t) {
            if (frames++ == 0) {
                whileRunning = sim::device().config.registry;
                requirementsWhileRunning = sim::device().powerRequirementsHeld;
                taskbarVisibleWhileRunning = sim::device().taskbarVisible;
            }
        };
        EXPECT_EQ(test::runProgram(config), 0);
    }
};

using test::countCalls;

// The RegSetValueExW lines on keys opened as `path`, in order.
std::vector<std::string> writesTo(const std::vector<std::string>& trace, const std::string& path)
{
    const std::string open = "RegCreateKeyExW HKEY_CURRENT_USER \"" + path + "\" 0 null 0 0 null -> 0 ";
    std::vector<std::string> handles, writes;
    for (const std::string& line : trace) {
        if (line.rfind(open, 0) == 0)
            handles.push_back(line.substr(open.size()));
        for (const std::string& h : handles)
            if (line.rfind("RegSetValueExW " + h + " ", 0) == 0)
                writes.push_back(line);
    }
    return writes;
}

// The tick the most recent GetTickCount at or before `at` returned.
std::uint32_t tickAt(const std::vector<std::string>& trace, long at)
{
    for (long i = at; i >= 0; --i)
        if (trace[i].rfind("GetTickCount -> ", 0) == 0)
            return static_cast<std::uint32_t>(std::stoul(trace[i].substr(16)));
    return 0;
}

// ---- where the shell calls the guard ----------------------------------------

TEST(DeviceGuard, NormalRunCallsTheGuardWhereTheShellPlacesIt)
{
    sim::Config config = runConfig(500);
    config.registry[SYSTEM_KEY] = {{"BeepMode", USER_BEEP_MODE}, {"Script", USER_SCRIPT}};
    RunWithSnapshot run;
    run.run(config);
    const auto& trace = sim::device().trace;

    // Start-up: only the taskbar is hidden before the window exists.
    const long registerClass = test::findCall(trace, "RegisterClassW");
    const long createWindow = test::findCall(trace, "CreateWindowExW");
    ASSERT_GE(registerClass, 0);
    const long taskbar = test::findCall(trace, "FindWindowW \"HHTaskbar\" null");
    ASSERT_GE(taskbar, 0);
    EXPECT_LT(taskbar, registerClass);
    EXPECT_LT(test::findCall(trace, "ShowWindow 12289 SW_HIDE"), registerClass);
    for (const char* geometry : {"GetWindowRect", "SHFullScreen", "MoveWindow"})
        EXPECT_GT(test::findCall(trace, geometry), createWindow) << geometry << " before the window exists";

    // Key clicks, then the backlight, after the speaker opens.
    const long speakerOpen = test::findCall(trace, "hssSpeaker::open");
    const long firstRegistry = test::findCall(trace, "RegCreateKeyExW");
    const long setPower = test::findCall(trace, "SetPowerRequirement");
    ASSERT_GE(speakerOpen, 0);
    EXPECT_GT(firstRegistry, speakerOpen);
    EXPECT_GT(setPower, test::findCall(trace, "RegSetValueExW"));
    EXPECT_EQ(trace[setPower], "SetPowerRequirement \"BKL1:\" 0 1 null 0 -> 24577");
    EXPECT_LT(setPower, test::findCall(trace, "GetTickCount"));  // before the back buffer's tick
    EXPECT_EQ(run.requirementsWhileRunning, 1);
    EXPECT_FALSE(run.taskbarVisibleWhileRunning);

    // Keep-awake acts on the first pass, and its Tab reaches the window.
    const long firstPass = test::findCall(trace, "PeekMessageW");
    EXPECT_GT(test::findCall(trace, "CreateEventW null 0 0 \"TIMEOUTDISPLAYOFF\""), firstPass);
    const long tab = test::findCall(trace, "keybd_event 9 0 0 0");
    ASSERT_GE(tab, 0);
    EXPECT_GT(test::findCall(trace, "EventModify 20481 3"), firstPass);
    EXPECT_GT(test::findCall(trace, "DispatchMessageW WM_KEYDOWN 9", tab), tab);

    // Shutdown: after the display closes, in this order.
    long at = test::findCall(trace, "GXCloseDisplay");
    ASSERT_GE(at, 0);
    const char* shutdown[] = {"GetWindowRect", "FindWindowW", "SHFullScreen 4097 21", "ShowWindow 12289 SW_SHOW",
                              "MoveWindow", "LoadLibraryW", "GetProcAddressW 16385 \"ReleasePowerRequirement\"",
                              "ReleasePowerRequirement 24577", "FreeLibrary", "RegCreateKeyExW", "RegCloseKey",
                              "CloseHandle 20481", "PostQuitMessage"};
    for (const char* name : shutdown) {
        const long found = test::findCall(trace, name, at);
        ASSERT_GE(found, 0) << name << " missing after line " << at;
        at = found + 1;
    }

    const sim::Device& d = sim::device();
    EXPECT_TRUE(d.taskbarVisible);
    EXPECT_EQ(d.powerRequirementsHeld, 0);
    EXPECT_EQ(d.openEvents, 0);
    EXPECT_EQ(d.eventsCreated, 1);
    EXPECT_EQ(d.openKeys, 0);
}

// ---- full screen --------------------------------------------------------------

TEST(DeviceGuard, FocusLossAndRegainCloseTheWindowCycle)
{
    // Suspended for 4000 ms: longer than a keep-awake interval.
    sim::Config config = runConfig(6000);
    config.script.insert(config.script.begin(), {{1000, platform::WM_KILLFOCUS, 0, 0},
                                                 {5000, platform::WM_SETFOCUS, 0, 0}});
    EXPECT_EQ(test::runProgram(config), 0);
    const auto& trace = sim::device().trace;

    const long lost = test::findCall(trace, "SendMessageW 4097 WM_KILLFOCUS");
    const long back = test::findCall(trace, "SendMessageW 4097 WM_SETFOCUS");
    ASSERT_GE(lost, 0);
    ASSERT_GE(back, lost);
    const long leave = test::findCall(trace, "MoveWindow", lost);
    const long enter = test::findCall(trace, "MoveWindow", back);
    EXPECT_EQ(trace[test::findCall(trace, "GetWindowRect", lost)], "GetWindowRect 4097 -> 0 0 176 220");
    EXPECT_EQ(trace[test::findCall(trace, "SHFullScreen", lost)], "SHFullScreen 4097 21");
    EXPECT_EQ(trace[leave], "MoveWindow 4097 0 110 176 0 1");
    EXPECT_EQ(trace[test::findCall(trace, "GetWindowRect", back)], "GetWindowRect 4097 -> 0 110 176 110");
    EXPECT_EQ(trace[test::findCall(trace, "SHFullScreen", back)], "SHFullScreen 4097 42");
    EXPECT_EQ(trace[enter], "MoveWindow 4097 0 0 176 220 1");
    EXPECT_LT(test::findCall(trace, "ShowWindow 12289 SW_SHOW", lost), back);
    EXPECT_LT(test::findCall(trace, "ShowWindow 12289 SW_HIDE", back), enter);

    // Nothing keeps the device awake while suspended; the first pass after
    // the regain does at once (the 3000 ms have long passed).
    EXPECT_EQ(countCalls(trace, "keybd_event", lost, back), 0);
    EXPECT_EQ(countCalls(trace, "EventModify", lost, back), 0);
    const long nextAction = test::findCall(trace, "keybd_event", back);
    ASSERT_GE(nextAction, 0);
    EXPECT_EQ(test::findCall(trace, "Sleep", back), test::findCall(trace, "Sleep", nextAction));

    // Shutdown gives the screen back once more.
    const platform::Rect r = sim::device().windowRect;
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 110);
    EXPECT_EQ(r.right, 176);
    EXPECT_EQ(r.bottom, 110);
}

// Width and height come from the right and bottom edges as they stand, also
// for a window that is not at the origin.
TEST(DeviceGuard, FullScreenGeometryUsesTheRightAndBottomEdges)
{
    struct Case {
        platform::Rect rect;
        bool enter;
        const char* move;
    };
    const Case cases[] = {
        {{0, 0, 176, 220}, false, "MoveWindow 4097 0 110 176 0 1"},
        {{0, 110, 176, 110}, true, "MoveWindow 4097 0 0 176 220 1"},
        {{10, 20, 186, 240}, false, "MoveWindow 4097 10 130 186 20 1"},
        {{10, 20, 186, 240}, true, "MoveWindow 4097 10 -90 186 350 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        resetProgramState();
        sim::reset(sim::Config{});
        sim::device().mainWindow = 0x1001;
        sim::device().windowRect = c.rect;
        mainWindow = 0x1001;
        windowShift = 110;
        c.enter ? enterFullScreen() : leaveFullScreen();
        const auto& trace = sim::device().trace;
        ASSERT_EQ(trace.size(), 5u);
        EXPECT_EQ(trace[4], c.move);
    }
    resetProgramState();
}

TEST(DeviceGuard, WithoutATaskbarOnlyTheWindowChanges)
{
    sim::Config config = runConfig(2000);
    config.taskbarPresent = false;
    config.script.insert(config.script.begin(), {{500, platform::WM_KILLFOCUS, 0, 0},
                                                 {1000, platform::WM_SETFOCUS, 0, 0}});
    EXPECT_EQ(test::runProgram(config), 0);
    const auto& trace = sim::device().trace;
    EXPECT_EQ(countCalls(trace, "FindWindowW \"HHTaskbar\" null -> 0"), 4);  // start, loss, regain, end
    EXPECT_EQ(countCalls(trace, "ShowWindow"), 0);
    EXPECT_EQ(countCalls(trace, "MoveWindow"), 3);
    EXPECT_GT(sim::device().frames.size(), 0u);
    EXPECT_TRUE(sim::device().quitPosted);
}

TEST(DeviceGuard, FailedWindowCreationOnlyShowsTheTaskbarAgain)
{
    sim::Config config = runConfig(500);
    config.failCreateWindow = true;
    EXPECT_EQ(test::runProgram(config), 0);
    const auto& trace = sim::device().trace;
    EXPECT_EQ(countCalls(trace, "ShowWindow 12289 SW_HIDE"), 1);
    EXPECT_EQ(countCalls(trace, "ShowWindow 12289 SW_SHOW"), 1);
    for (const char* untouched : {"GetWindowRect", "SHFullScreen", "MoveWindow", "RegCreateKeyExW", "LoadLibraryW"})
        EXPECT_EQ(countCalls(trace, untouched), 0) << untouched;
    EXPECT_TRUE(sim::device().taskbarVisible);
}

// ---- keep-awake -----------------------------------------------------------------

// Direct calls on a fresh device: the action happens only when more than
// 3000 ms have passed, as an unsigned 32-bit difference.
TEST(DeviceGuard, KeepAwakeActsOnlyAfterMoreThan3000Ms)
{
    struct Case {
        std::uint32_t last, now;
        bool acts;
    };
    const Case cases[] = {
        {0, 3000, false},                  // just started: the system has been up exactly 3000 ms
        {0, 3001, true},
        {50'000, 53'000, false},           // exactly 3000
        {50'000, 53'001, true},            // 3001
        {50'000, 50'000, false},
        {0xFFFF'FF00u, 0xFFFF'FF00u + 3000u, false},  // across the wrap of the tick count
        {0xFFFF'FF00u, 0xFFFF'FF00u + 3001u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("last " + std::to_string(c.last) + ", now " + std::to_string(c.now));
        resetProgramState();
        sim::Config config;
        config.startTick = c.now;
        sim::reset(config);
        sim::device().mainWindow = 0x1001;
        lastKeepAwakeTick = c.last;
        keepAwake();
        const auto& trace = sim::device().trace;
        EXPECT_EQ(countCalls(trace, "keybd_event 9 0 0 0"), c.acts ? 1 : 0);
        EXPECT_EQ(countCalls(trace, "EventModify"), c.acts ? 1 : 0);
        EXPECT_EQ(lastKeepAwakeTick, c.acts ? c.now : c.last);
        closeKeepAwakeEvent();
    }
}

TEST(DeviceGuard, KeepAwakeOpensTheEventOnceAndShutdownClosesItOnce)
{
    sim::Config config = runConfig(10'000);
    EXPECT_EQ(test::runProgram(config), 0);
    const auto& trace = sim::device().trace;
    EXPECT_EQ(countCalls(trace, "CreateEventW"), 1);
    EXPECT_EQ(countCalls(trace, "CloseHandle"), 1);
    EXPECT_EQ(sim::device().openEvents, 0);

    // One virtual millisecond per pass, so the actions are exactly 3001 ms
    // apart: a difference of 3000 never acts.
    std::vector<std::uint32_t> ticks;
    for (long i = test::findCall(trace, "EventModify"); i >= 0; i = test::findCall(trace, "EventModify", i + 1))
        ticks.push_back(tickAt(trace, i));
    ASSERT_EQ(ticks.size(), 4u);  // at 0, 3001, 6002 and 9003 ms
    EXPECT_EQ(ticks[0] - UP_FOR_A_WHILE, 0u);
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i] - ticks[i - 1], 3001u);
    EXPECT_EQ(sim::device().eventSignals, 4);
    EXPECT_EQ(countCalls(trace, "DispatchMessageW WM_KEYDOWN 9"), 4);
}

TEST(DeviceGuard, AnEventThatCannotBeOpenedIsTriedAgainAndTheKeyStillGoes)
{
    sim::Config config = runConfig(7000);
    config.failCreateEvent = true;
    EXPECT_EQ(test::runProgram(config), 0);
    const auto& trace = sim::device().trace;
    EXPECT_EQ(countCalls(trace, "CreateEventW"), 3);
    EXPECT_EQ(countCalls(trace, "EventModify"), 0);
    EXPECT_EQ(countCalls(trace, "CloseHandle"), 0);
    EXPECT_EQ(countCalls(trace, "keybd_event 9 0 0 0"), 3);
}

// ---- backlight ----------------------------------------------------------------

TEST(DeviceGuard, MissingPowerFunctionsLeaveTheRunUnchanged)
{
    struct Case {
        const char* name;
        bool library, functions;
        long lookups;
    };
    for (const Case& c : {Case{"no power functions", true, false, 2}, Case{"no core library", false, true, 0}}) {
        SCOPED_TRACE(c.name);
        sim::Config config = runConfig(500);
        config.coreLibraryPresent = c.library;
        config.powerFunctionsPresent = c.functions;
        RunWithSnapshot run;
        run.run(config);
        const auto& trace = sim::device().trace;
        EXPECT_EQ(countCalls(trace, "LoadLibraryW \"coredll.dll\""), 2);
        EXPECT_EQ(countCalls(trace, "GetProcAddressW"), c.lookups);
        EXPECT_EQ(countCalls(trace, "FreeLibrary"), c.lookups);
        EXPECT_EQ(countCalls(trace, "SetPowerRequirement"), 0);
        EXPECT_EQ(countCalls(trace, "ReleasePowerRequirement"), 0);
        EXPECT_EQ(run.requirementsWhileRunning, 0);
        EXPECT_GT(run.frames, 0);
        EXPECT_TRUE(sim::device().quitPosted);
        EXPECT_EQ(backlightRequirement, 0u);
    }
}

// The power manager is there but grants nothing: the release at shutdown
// still looks the function up, and leaves it uncalled, since no
// requirement was held (releasing a null handle is never done).
TEST(DeviceGuard, ARefusedBacklightRequirementIsNotReleased)
{
    sim::Config config = runConfig(500);
    config.powerRequirementFails = true;
    RunWithSnapshot run;
    run.run(config);
    const auto& trace = sim::device().trace;
    EXPECT_EQ(countCalls(trace, "SetPowerRequirement \"BKL1:\" 0 1 null 0 -> 0"), 1);
    EXPECT_EQ(countCalls(trace, "GetProcAddressW 16385 \"ReleasePowerRequirement\""), 1);
    EXPECT_EQ(countCalls(trace, "ReleasePowerRequirement"), 0);
    EXPECT_EQ(countCalls(trace, "FreeLibrary"), 2);
    EXPECT_EQ(run.requirementsWhileRunning, 0);
    EXPECT_GT(run.frames, 0);
    EXPECT_TRUE(sim::device().quitPosted);
    EXPECT_EQ(backlightRequirement, 0u);
}

// ---- key clicks ---------------------------------------------------------------

TEST(DeviceGuard, NormalRunSilencesKeyClicksAndRestoresThem)
{
    sim::Config config = runConfig(500);
    config.registry[SYSTEM_KEY] = {{"BeepMode", USER_BEEP_MODE}, {"Script", USER_SCRIPT}};
    RunWithSnapshot run;
    run.run(config);
    const sim::Registry& during = run.whileRunning;
    expectValue(during, SYSTEM_KEY, "BeepMode", OFF_BEEP_MODE, "while running");
    expectValue(during, SYSTEM_KEY, "Script", OFF_SCRIPT, "while running");
    expectValue(during, BACKUP_KEY, "BeepMode", USER_BEEP_MODE, "while running");
    expectValue(during, BACKUP_KEY, "Script", USER_SCRIPT, "while running");
    expectValue(during, BACKUP_KEY, "InUse", dword(3), "while running");

    const sim::Registry& after = sim::device().config.registry;
    expectValue(after, SYSTEM_KEY, "BeepMode", USER_BEEP_MODE, "after");
    expectValue(after, SYSTEM_KEY, "Script", USER_SCRIPT, "after");
    expectValue(after, BACKUP_KEY, "BeepMode", USER_BEEP_MODE, "after");
    expectValue(after, BACKUP_KEY, "Script", USER_SCRIPT, "after");
    expectValue(after, BACKUP_KEY, "InUse", dword(0), "after");
    EXPECT_EQ(sim::device().openKeys, 0);

    // The backup and its mark are written before the system key is switched
    // off; at exit the settings go back before the mark is cleared.
    const auto& trace = sim::device().trace;
    const std::vector<std::string> backupWrites = writesTo(trace, BACKUP_KEY);
    const std::vector<std::string> systemWrites = writesTo(trace, SYSTEM_KEY);
    ASSERT_EQ(backupWrites.size(), 4u);
    ASSERT_EQ(systemWrites.size(), 4u);
    auto at = [&](const std::string& line) { return std::find(trace.begin(), trace.end(), line) - trace.begin(); };
    EXPECT_NE(backupWrites[2].find("\"InUse\" 4 4"), std::string::npos) << backupWrites[2];
    EXPECT_LT(at(backupWrites[2]), at(systemWrites[0]));
    EXPECT_NE(backupWrites[3].find("\"InUse\" 4 4"), std::string::npos) << backupWrites[3];
    EXPECT_GT(at(backupWrites[3]), at(systemWrites[3]));
    EXPECT_NE(systemWrites[1].find("\"Script\" 1 4"), std::string::npos) << systemWrites[1];
}

// The card killed while it ran: the system key is left switched off and the
// backup marked in use. The next run must bring the user's settings back, not
// back up the switched-off ones over them.
TEST(DeviceGuard, StartAfterAKilledRunKeepsTheUsersSettings)
{
    sim::Config killed = runConfig(0);
    killed.registry[SYSTEM_KEY] = {{"BeepMode", USER_BEEP_MODE}, {"Script", USER_SCRIPT}};
    resetProgramState();
    sim::reset(killed);
    silenceKeyClicks();  // start-up's part; the process dies before shutdown
    const sim::Registry leftBehind = sim::device().config.registry;
    expectValue(leftBehind, SYSTEM_KEY, "BeepMode", OFF_BEEP_MODE, "after the kill");
    expectValue(leftBehind, SYSTEM_KEY, "Script", OFF_SCRIPT, "after the kill");

    struct Case {
        const char* name;
        std::optional<sim::RegistryValue> beepModeSinceKill;  // set by the user after the kill
        sim::RegistryValue beepModeDuring;                    // in the system key while the next run runs
        sim::RegistryValue beepModeAfter;                     // in the system key after it
        sim::RegistryValue backupBeepModeAfter;
    };
    const sim::RegistryValue unreadable = text({'1', 0});
    const Case cases[] = {
        {"left alone since", std::nullopt, OFF_BEEP_MODE, USER_BEEP_MODE, USER_BEEP_MODE},
        // The user's newer choice wins.
        {"beep mode changed since", dword(2), OFF_BEEP_MODE, dword(2), dword(2)},
        // A value that no longer reads as one is the user's too: neither
        // switched off nor overwritten; the old backup is not used.
        {"beep mode of another type since", unreadable, unreadable, unreadable, USER_BEEP_MODE},
        {"beep mode of 2 bytes since", sim::RegistryValue{platform::REG_DWORD, {1, 0}},
         sim::RegistryValue{platform::REG_DWORD, {1, 0}}, sim::RegistryValue{platform::REG_DWORD, {1, 0}},
         USER_BEEP_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config next = runConfig(500);
        next.registry = leftBehind;
        if (c.beepModeSinceKill)
            next.registry[SYSTEM_KEY]["BeepMode"] = *c.beepModeSinceKill;
        RunWithSnapshot run;
        run.run(next);
        expectValue(run.whileRunning, SYSTEM_KEY, "BeepMode", c.beepModeDuring, "while running");
        expectValue(run.whileRunning, SYSTEM_KEY, "Script", OFF_SCRIPT, "while running");
        const sim::Registry& after = sim::device().config.registry;
        expectValue(after, SYSTEM_KEY, "BeepMode", c.beepModeAfter, "after");
        expectValue(after, SYSTEM_KEY, "Script", USER_SCRIPT, "after");
        expectValue(after, BACKUP_KEY, "BeepMode", c.backupBeepModeAfter, "after");
        expectValue(after, BACKUP_KEY, "Script", USER_SCRIPT, "after");
        expectValue(after, BACKUP_KEY, "InUse", dword(0), "after");
    }
}

// Two runs that overlap: B starts while A ends. On the handheld that happens
// when B is started during A's shutdown: A's window is gone, so B passes the
// single-instance check while A has yet to give the settings back. For every
// registry call of B's start before which A's whole end can fall, and every
// call of A's end before which B's whole start can fall, the user's settings
// must come back when B ends; and meanwhile, should B be killed, either the
// system key holds them or the marked backup does.
TEST(DeviceGuard, OverlappingRunsKeepTheUsersSettings)
{
    struct Order {
        const char* name;
        bool bStartsInsideAsEnd;  // else A's end runs inside B's start
    };
    for (const Order order : {Order{"A ends during B's start", false}, Order{"B starts during A's end", true}}) {
        for (int at = 0;; ++at) {
            SCOPED_TRACE(std::string(order.name) + ", before registry call " + std::to_string(at));
            sim::Config config = runConfig(0);
            config.trace = false;
            config.registry[SYSTEM_KEY] = {{"BeepMode", USER_BEEP_MODE}, {"Script", USER_SCRIPT}};
            resetProgramState();
            sim::reset(config);
            KeyClickRun a, b;
            silenceKeyClicks(a);

            auto inner = [&] {
                if (order.bStartsInsideAsEnd)
                    silenceKeyClicks(b);
                else
                    restoreKeyClicks(a);
            };
            int calls = 0;
            bool innerDone = false;
            sim::device().config.onRegistryCall = [&] {
                if (!innerDone && calls++ == at) {
                    innerDone = true;
                    inner();
                }
            };
            if (order.bStartsInsideAsEnd)
                restoreKeyClicks(a);
            else
                silenceKeyClicks(b);
            sim::device().config.onRegistryCall = nullptr;
            const bool lastPoint = !innerDone;  // the outer steps ran out before `at`
            if (!innerDone)
                inner();

            const sim::Registry& whileB = sim::device().config.registry;
            auto holds = [&](const char* key, const char* name, const sim::RegistryValue& v) {
                const auto actual = valueIn(whileB, key, name);
                return actual && *actual == v;
            };
            const bool systemHoldsThem = holds(SYSTEM_KEY, "BeepMode", USER_BEEP_MODE) &&
                                         holds(SYSTEM_KEY, "Script", USER_SCRIPT);
            const bool backupHoldsThem = holds(BACKUP_KEY, "InUse", dword(3)) &&
                                         holds(BACKUP_KEY, "BeepMode", USER_BEEP_MODE) &&
                                         holds(BACKUP_KEY, "Script", USER_SCRIPT);
            EXPECT_TRUE(systemHoldsThem || backupHoldsThem) << "a kill of B now would lose the user's settings";

            restoreKeyClicks(b);
            const sim::Registry& after = sim::device().config.registry;
            expectValue(after, SYSTEM_KEY, "BeepMode", USER_BEEP_MODE, "after B");
            expectValue(after, SYSTEM_KEY, "Script", USER_SCRIPT, "after B");
            expectValue(after, BACKUP_KEY, "BeepMode", USER_BEEP_MODE, "after B");
            expectValue(after, BACKUP_KEY, "Script", USER_SCRIPT, "after B");
            expectValue(after, BACKUP_KEY, "InUse", dword(0), "after B");
            EXPECT_EQ(sim::device().openKeys, 0);
            if (lastPoint)
                break;
        }
    }
}

// Values that cannot be read are neither backed up nor switched off nor
// written back; whatever the system key held for them stays as it was.
TEST(DeviceGuard, KeyClickValuesThatCannotBeReadAreLeftAlone)
{
    using Value = std::optional<sim::RegistryValue>;
    struct Case {
        const char* name;
        Value beepMode, script;                 // in the system key at start
        Value staleBeepMode, staleScript;       // in the backup key from an earlier, finished run
        Value beepModeDuring, scriptDuring;     // in the system key while running
        Value backupBeepMode, backupScript;     // in the backup key after the run
    };
    const Value none;
    const Case cases[] = {
        {"both absent", none, none, none, none, none, none, none, none},
        {"both absent, old backup", none, none, dword(7), text({'z', 0, 0, 0}), none, none, dword(7),
         text({'z', 0, 0, 0})},
        {"script longer than 4 bytes", USER_BEEP_MODE, text({'a', 0, 'b', 0, 0, 0}), none, none, OFF_BEEP_MODE,
         text({'a', 0, 'b', 0, 0, 0}), USER_BEEP_MODE, none},
        {"script of 2 bytes", USER_BEEP_MODE, text({0, 0}), none, none, OFF_BEEP_MODE, OFF_SCRIPT, USER_BEEP_MODE,
         text({0, 0})},
        {"script of 0 bytes", USER_BEEP_MODE, text({}), none, none, OFF_BEEP_MODE, OFF_SCRIPT, USER_BEEP_MODE,
         text({})},
        {"beep mode of the wrong type", text({'1', 0}), USER_SCRIPT, none, none, text({'1', 0}), OFF_SCRIPT, none,
         USER_SCRIPT},
        {"beep mode of 2 bytes", sim::RegistryValue{platform::REG_DWORD, {1, 0}}, USER_SCRIPT, none, none,
         sim::RegistryValue{platform::REG_DWORD, {1, 0}}, OFF_SCRIPT, none, USER_SCRIPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config = runConfig(500);
        config.registry.clear();  // only what the case puts there
        auto& system = config.registry[SYSTEM_KEY];
        if (c.beepMode)
            system["BeepMode"] = *c.beepMode;
        if (c.script)
            system["Script"] = *c.script;
        if (c.staleBeepMode)
            config.registry[BACKUP_KEY]["BeepMode"] = *c.staleBeepMode;
        if (c.staleScript)
            config.registry[BACKUP_KEY]["Script"] = *c.staleScript;
        RunWithSnapshot run;
        run.run(config);
        expectValue(run.whileRunning, SYSTEM_KEY, "BeepMode", c.beepModeDuring, "while running");
        expectValue(run.whileRunning, SYSTEM_KEY, "Script", c.scriptDuring, "while running");
        const sim::Registry& after = sim::device().config.registry;
        expectValue(after, SYSTEM_KEY, "BeepMode", c.beepMode, "after");
        expectValue(after, SYSTEM_KEY, "Script", c.script, "after");
        expectValue(after, BACKUP_KEY, "BeepMode", c.backupBeepMode, "after");
        expectValue(after, BACKUP_KEY, "Script", c.backupScript, "after");
    }
}

TEST(DeviceGuard, KeysThatCannotBeOpenedLeaveTheSettingsAsTheyWere)
{
    struct Case {
        const char* name;
        bool allFail;
        std::vector<std::string> failing;
    };
    const Case cases[] = {
        {"no registry", true, {}},
        {"system key", false, {SYSTEM_KEY}},
        {"backup key", false, {BACKUP_KEY}},  // nothing could be restored, so nothing is switched off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config = runConfig(500);
        config.registry[SYSTEM_KEY] = {{"BeepMode", USER_BEEP_MODE}, {"Script", USER_SCRIPT}};
        config.registryFails = c.allFail;
        config.failingKeys.insert(c.failing.begin(), c.failing.end());
        RunWithSnapshot run;
        run.run(config);
        EXPECT_TRUE(writesTo(sim::device().trace, SYSTEM_KEY).empty());
        for (const sim::Registry* r : {&run.whileRunning, &sim::device().config.registry}) {
            expectValue(*r, SYSTEM_KEY, "BeepMode", USER_BEEP_MODE, "");
            expectValue(*r, SYSTEM_KEY, "Script", USER_SCRIPT, "");
        }
        EXPECT_GT(run.frames, 0);
        EXPECT_TRUE(sim::device().quitPosted);
        EXPECT_EQ(sim::device().openKeys, 0);
    }
}

// The system key cannot be written at exit: the mark stays, and the next
// run's end restores the settings.
TEST(DeviceGuard, ASettingsRestoreThatFailsIsDoneByTheNextRun)
{
    sim::Config first = runConfig(500);
    first.registry[SYSTEM_KEY] = {{"BeepMode", USER_BEEP_MODE}, {"Script", USER_SCRIPT}};
    first.onPresent = [](const std::uint16_t*, std::uint32_t) { sim::device().config.failingKeys.insert(SYSTEM_KEY); };
    EXPECT_EQ(test::runProgram(first), 0);
    const sim::Registry leftBehind = sim::device().config.registry;
    expectValue(leftBehind, SYSTEM_KEY, "BeepMode", OFF_BEEP_MODE, "after the first run");
    expectValue(leftBehind, BACKUP_KEY, "InUse", dword(3), "after the first run");

    sim::Config second = runConfig(500);
    second.registry = leftBehind;
    EXPECT_EQ(test::runProgram(second), 0);
    const sim::Registry& after = sim::device().config.registry;
    expectValue(after, SYSTEM_KEY, "BeepMode", USER_BEEP_MODE, "after the second run");
    expectValue(after, SYSTEM_KEY, "Script", USER_SCRIPT, "after the second run");
    expectValue(after, BACKUP_KEY, "InUse", dword(0), "after the second run");
}

} // namespace

} // namespace tinselby
