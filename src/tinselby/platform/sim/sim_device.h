// The simulated device: a headless, deterministic stand-in for the handheld
// on which the real program runs under tests and the recorder.
//
// Time is virtual: the tick count moves when the program sleeps and, at the
// settable costs below, while it draws, presents and injects keys. Input is
// scripted at given times; each platform call can be made to fail where the
// program has a failure path; presented frames, the sound output and a
// trace of every platform call are kept for the caller.
//
// By default the device is a handheld in use: up for some minutes, with the
// key-click settings as it ships them and a taskbar. A device just switched
// on (tick 0) or with an empty registry is an explicit setting.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <tinselby/platform/device_guard_services.h>
#include <tinselby/platform/display.h>
#include <tinselby/platform/window.h>

namespace tinselby {

namespace sim {

// A message delivered once the virtual clock is `atMs` past the start. Focus
// changes (WM_SETFOCUS, WM_KILLFOCUS) are sent to the window procedure at the
// next PeekMessageW, as the system sends them; every other message is posted.
struct ScriptedMessage {
    std::uint32_t atMs = 0;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

struct RegistryValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};
// Key path -> value name -> value.
using Registry = std::map<std::string, std::map<std::string, RegistryValue>>;

// How long the device has been up when the program starts: 7 minutes.
inline constexpr std::uint32_t IN_USE_UPTIME_MS = 7 * 60 * 1000;

// The key-click settings of a handheld as it ships: clicks on ("BeepMode"
// 1, a REG_DWORD) and a one-character "Script" ("c" in UTF-16 with its
// terminator, a 4-byte REG_SZ).
Registry inUseRegistry();

struct Config {
    std::uint32_t startTick = IN_USE_UPTIME_MS;  // tick count when the program starts
    std::vector<ScriptedMessage> script;         // in order of atMs
    platform::DisplayProperties display{220, 176, 2, 352, 16, platform::kfDirect565};

    // Failure switches.
    bool anotherCopyRunning = false;   // a window of the program's class and title exists
    bool failRegisterClass = false;
    bool failCreateWindow = false;
    bool failOpenDisplay = false;
    bool failOpenInput = false;
    bool failBeginDraw = false;        // begin-draw yields no display memory
    bool noAudioDevice = false;        // the sound output cannot be opened

    // Device-guard environment.
    bool taskbarPresent = true;
    bool powerFunctionsPresent = true;
    bool powerRequirementFails = false; // SetPowerRequirement exists but returns no handle
    bool coreLibraryPresent = true;
    bool registryFails = false;        // no key can be opened or created
    std::set<std::string> failingKeys; // these keys cannot be opened or created
    bool failCreateEvent = false;      // named events cannot be created or opened
    Registry registry = inUseRegistry();  // starting contents
    // Called at the start of every registry call, so that a test can put
    // another run's registry steps between this run's.
    std::function<void()> onRegistryCall;

    // What work costs, in virtual milliseconds; 0 costs nothing. Drawing a
    // frame passes on the clock when the frame reaches the display (before
    // GXBeginDraw returns), presenting it inside GXEndDraw, a key injection
    // inside keybd_event. The sound output keeps pace with the clock.
    std::uint32_t drawMs = 0;
    std::uint32_t presentMs = 0;
    std::uint32_t keyInjectionMs = 0;
    std::map<std::size_t, std::uint32_t> slowFrames;  // frame number (from 0) -> its drawing time instead of drawMs

    // Recording.
    bool trace = true;                  // keep the call trace in memory
    std::function<void(const std::string&)> traceSink;  // also stream each line here
    bool keepFrames = true;             // keep every presented frame in memory
    std::function<void(const std::uint16_t* pixels, std::uint32_t tick)> onPresent;
    bool captureAudio = true;           // keep the sound output in memory
    std::function<void(const std::int16_t* samples, int frames)> onAudio;

    // Safety net for runs that would not end: after this many virtual
    // milliseconds the window is sent WM_CLOSE. 0: never.
    std::uint32_t closeAfterMs = 0;
};

// How long the program allowed one sleep to last on a platform that can wait
// for input (allowSleepUntil, allowSleepUntilMessage). The device's sleeps
// stay exact; this is only kept, with the trace, for tests to read.
struct SleepAllowance {
    enum Kind { Exact, UntilTick, UntilMessage };
    Kind kind = Exact;
    std::uint32_t untilTick = 0;   // for UntilTick
    std::uint32_t atTick = 0;      // when the sleep began
};

struct Device {
    Config config;
    std::uint32_t tick = 0;
    std::vector<std::string> trace;
    std::vector<std::vector<std::uint16_t>> frames;  // presented frames (176 x 220 when the display is)
    std::vector<std::uint32_t> frameTicks;           // tick of each present (GXEndDraw, before its cost)
    std::vector<std::uint32_t> drawStartTicks;       // tick at which each frame's drawing began
    std::size_t framesDrawn = 0;                     // GXBeginDraw calls: frames the program drew
    std::vector<std::int16_t> audio;                 // interleaved output
    std::uint32_t audioRate = 0;
    int audioChannels = 0;
    bool audioPaused = true;
    bool quitPosted = false;
    int quitCode = -1;
    SleepAllowance nextSleep;                        // what the next sleep may last
    std::vector<SleepAllowance> sleeps;              // every sleep's, while the trace is kept

    // Window state.
    platform::WindowProc classProc = nullptr;
    bool classRegistered = false;
    platform::WindowHandle mainWindow = 0;
    platform::Rect windowRect;
    bool windowVisible = false;
    bool displayOpen = false;
    bool inputOpen = false;
    bool gxSuspended = false;
    // The display memory as the properties lay it out, followed by a guard
    // band in which a write past the display's end shows.
    std::vector<std::uint8_t> displayMemory;
    std::size_t displayBytes = 0;                    // the display's own part of displayMemory
    bool wroteBeyondDisplay = false;                 // a present found the guard band changed

    // Device-guard state.
    bool taskbarVisible = true;
    int openEvents = 0;
    int eventsCreated = 0;
    int eventSignals = 0;
    int powerRequirementsHeld = 0;
    int openKeys = 0;
    std::map<platform::RegistryKey, std::string> keyPaths;  // open registry keys
    platform::RegistryKey nextKey = 0x7001;
};

// The device of the current run.
Device& device();
// Starts a fresh device for the next run of the program.
void reset(const Config& config);
// Queues a message for the program's window now (as input would); it is
// posted whatever it is.
void post(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
// Moves the virtual clock on by `ms`, the sound output with it.
void advanceClock(std::uint32_t ms);
// Milliseconds of virtual time since the start.
std::uint32_t elapsedMs();

} // namespace sim

} // namespace tinselby
