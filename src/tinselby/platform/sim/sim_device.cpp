/*
 * Plays the part of the device for the platform calls: clock, window, messages, display and sound
 * all work on one Device in memory, steered by its Config. Time is virtual and moves through
 * advanceClock, which sleepMs, gxBeginDraw and gxEndDraw call and which may run the sound renderer
 * on the way. Messages come from a posted queue, a timed script and a closing time; peekMessage
 * hands them out and dispatchMessage passes them to the registered window procedure. Frames,
 * ticks, samples and sleeps are recorded in the Device. The state is shared without locks, so
 * calls belong on one thread, and reset starts a new run.
 */
#include <tinselby/platform/sim/sim_device.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include <tinselby/platform/audio_output.h>
#include <tinselby/platform/clock.h>
#include <tinselby/platform/display.h>
#include <tinselby/platform/sim/trace.h>
#include <tinselby/platform/call_trace.h>
#include <tinselby/platform/window.h>

namespace tinselby {

namespace sim {
namespace {

Device theDevice;
std::deque<platform::Message> posted;
// Index of the first script entry not yet taken; entries before it are spent until reset.
std::size_t nextScripted = 0;
bool closeSent = false;

// The sound output.
platform::AudioRender audioRender = nullptr;
void* audioUser = nullptr;
bool audioOpen = false;
std::uint64_t audioFramesDue = 0;      // frames the clock says have played
std::uint64_t audioFramesMade = 0;     // frames rendered so far
std::uint64_t audioClockMs = 0;        // virtual ms the open stream has run

constexpr platform::WindowHandle MAIN_WINDOW = 0x1001;
constexpr platform::WindowHandle OTHER_COPY_WINDOW = 0x2001;

// After the display memory: a band the size of one card frame, filled with
// GUARD_BYTE, in which a copy that overruns the display shows.
constexpr std::size_t GUARD_BAND_BYTES = 176 * 220 * 2;
// Not zero, so that black pixels written past the display show too; an overrun that happens to
// write this very value does not.
constexpr std::uint8_t GUARD_BYTE = 0xA5;

// For the trace only: a message without a case here appears as WM_OTHER.
const char* messageName(std::uint32_t m)
{
    switch (m) {
    case platform::WM_DESTROY: return "WM_DESTROY";
    case platform::WM_SETFOCUS: return "WM_SETFOCUS";
    case platform::WM_KILLFOCUS: return "WM_KILLFOCUS";
    case platform::WM_CLOSE: return "WM_CLOSE";
    case platform::WM_QUIT: return "WM_QUIT";
    case platform::WM_KEYDOWN: return "WM_KEYDOWN";
    case platform::WM_KEYUP: return "WM_KEYUP";
    case platform::WM_CHAR: return "WM_CHAR";
    case platform::WM_COMMAND: return "WM_COMMAND";
    case platform::WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    case platform::WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case platform::WM_LBUTTONUP: return "WM_LBUTTONUP";
    default: return "WM_OTHER";
    }
}

// Calls the renderer until `upTo` frames are made in total. The stream must be open, since
// audioRender is called without a check.
void renderAudio(std::uint64_t upTo)
{
    Device& d = theDevice;
    while (audioFramesMade < upTo) {
        // Large gaps are split to bound the buffer: 10000 missing frames become calls for 4096,
        // 4096 and 1808.
        const int chunk = static_cast<int>(std::min<std::uint64_t>(upTo - audioFramesMade, 4096));
        // Counted in samples, not frames, and zeroed, so whatever the renderer leaves unwritten is
        // silence.
        std::vector<std::int16_t> buffer(static_cast<std::size_t>(chunk) * d.audioChannels);
        audioRender(audioUser, buffer.data(), chunk);
        if (d.config.captureAudio)
            d.audio.insert(d.audio.end(), buffer.begin(), buffer.end());
        if (d.config.onAudio)
            d.config.onAudio(buffer.data(), chunk);
        audioFramesMade += static_cast<std::uint64_t>(chunk);
    }
}

// Brings the sound output level with the virtual clock. Output is rendered
// in blocks of at least 512 frames, as a device would pull it; a final
// partial block is rendered when the stream pauses or closes.
void advanceAudio(std::uint32_t ms, bool flush)
{
    Device& d = theDevice;
    if (!audioOpen)
        return;
    // Time spent paused is not added, so the stream resumes where it stopped instead of catching
    // up.
    if (!d.audioPaused) {
        audioClockMs += ms;
        // Worked out from the total time rather than added up per step, so that rounding does not
        // build up: at 44100 Hz two steps of 7 ms give 617 frames, where 308 twice would give 616.
        audioFramesDue = audioClockMs * d.audioRate / 1000;
    }
    // At 22050 Hz, steps of 10 ms bring 220, then 441 frames due and render nothing; the third
    // brings 661, and all 661 are rendered at once.
    if (audioFramesDue - audioFramesMade >= 512 || (flush && audioFramesDue > audioFramesMade))
        renderAudio(audioFramesDue);
}

bool isFocusChange(std::uint32_t message)
{
    return message == platform::WM_SETFOCUS || message == platform::WM_KILLFOCUS;
}

} // namespace

Registry inUseRegistry()
{
    Registry r;
    auto& keypress = r["ControlPanel\\Sounds\\Keypress"];
    // The bytes of the number 1, lowest first.
    keypress["BeepMode"] = {platform::REG_DWORD, {1, 0, 0, 0}};
    // Text in 16-bit units, lowest byte first: the letter c, then the terminating zero unit.
    keypress["Script"] = {platform::REG_SZ, {'c', 0, 0, 0}};
    return r;
}

void advanceClock(std::uint32_t ms)
{
    if (ms == 0)
        return;
    // Moved before the sound is rendered, so a renderer or onAudio callback that asks for the time
    // sees the end of the step.
    theDevice.tick += ms;
    advanceAudio(ms, false);
}

// The same object for the whole process: reset assigns to it in place, so the reference stays
// good, but pointers into its buffers do not.
Device& device()
{
    return theDevice;
}

// Drops everything from the run before, including sound due but not yet rendered. `config` must
// not be the device's own, which the first assignment clears. State kept outside Device has to be
// cleared here by hand, so a new variable of that kind needs a line below.
void reset(const Config& config)
{
    theDevice = Device{};
    theDevice.config = config;
    theDevice.tick = config.startTick;
    posted.clear();
    nextScripted = 0;
    closeSent = false;
    audioRender = nullptr;
    audioUser = nullptr;
    audioOpen = false;
    audioFramesDue = audioFramesMade = audioClockMs = 0;
}

void post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // The window is the one that exists now: a message posted before createWindow carries 0 and
    // dispatchMessage ignores it.
    posted.push_back({theDevice.mainWindow, message, wParam, lParam});
}

std::uint32_t elapsedMs()
{
    // The 32-bit difference stays right when the tick wraps: from 0xFFFFFF00 to 0x10 is 0x110, or
    // 272 ms.
    return theDevice.tick - theDevice.config.startTick;
}

} // namespace sim

namespace platform {

using sim::detail::quoted;
using sim::detail::trace;

// ---- clock -----------------------------------------------------------------

std::uint32_t getTickCount()
{
    // Reading the clock does not move it, so a loop that waits by reading alone would not end.
    trace("GetTickCount", "->", sim::device().tick);
    return sim::device().tick;
}

void sleepMs(std::uint32_t ms)
{
    trace("Sleep", ms);
    sim::Device& d = sim::device();
    // Stamped before the clock moves, so the record holds the tick at which the sleep began.
    d.nextSleep.atTick = d.tick;
    if (d.config.trace)
        d.sleeps.push_back(d.nextSleep);
    // An allowance counts for one sleep; without a new one the next sleep is recorded with the
    // defaults.
    d.nextSleep = sim::SleepAllowance{};
    sim::advanceClock(ms);
}

// The device's sleeps are exact, the frame loop's pacing is tested on them;
// what the program allows is only kept.
void allowSleepUntil(std::uint32_t tick)
{
    sim::device().nextSleep.kind = sim::SleepAllowance::UntilTick;
    sim::device().nextSleep.untilTick = tick;
}

void allowSleepUntilMessage()
{
    // Replaces the kind set by an earlier allowSleepUntil; the last call before the sleep wins.
    sim::device().nextSleep.kind = sim::SleepAllowance::UntilMessage;
}

// ---- windows and messages -------------------------------------------------

WindowHandle findWindow(const char* className, const char* title)
{
    sim::Device& d = sim::device();
    WindowHandle found = 0;
    const bool programWindow = className != nullptr && std::strcmp(className, "Kestrowin") == 0;
    // Looks at the Config, not at mainWindow: the window made by createWindow is not found here.
    if (programWindow && d.config.anotherCopyRunning)
        found = sim::OTHER_COPY_WINDOW;
    else if (className != nullptr && std::strcmp(className, "HHTaskbar") == 0 && d.config.taskbarPresent)
        found = 0x3001;
    trace("FindWindowW", quoted(className), quoted(title), "->", found);
    return found;
}

bool setForegroundWindow(WindowHandle window)
{
    trace("SetForegroundWindow", window);
    return window != 0;
}

std::uint16_t registerClass(const WindowClass& wc)
{
    sim::Device& d = sim::device();
    trace("LoadIconW", wc.instance, wc.iconNumber);
    trace("GetStockObject", wc.blackBackground ? "BLACK_BRUSH" : "null");
    const std::uint16_t atom = d.config.failRegisterClass ? 0 : 0xC001;
    trace("RegisterClassW", wc.style, wc.classExtraBytes, wc.windowExtraBytes, quoted(wc.className), "->", atom);
    // A failed registration leaves an earlier class and its procedure in place.
    if (atom != 0) {
        d.classRegistered = true;
        d.classProc = wc.windowProc;
    }
    return atom;
}

WindowHandle createWindow(std::uint32_t exStyle, const char* className, const char* title, std::uint32_t style,
                          int x, int y, int width, int height, InstanceHandle instance)
{
    sim::Device& d = sim::device();
    WindowHandle w = 0;
    // Needs an earlier successful registerClass, though the class name is not compared. No message
    // is sent to the procedure on creation.
    if (!d.config.failCreateWindow && d.classRegistered)
        w = sim::MAIN_WINDOW;
    trace("CreateWindowExW", exStyle, quoted(className), quoted(title), style, x, y, width, height, instance, "->", w);
    if (w != 0) {
        d.mainWindow = w;
        // Left, top, right, bottom: a 176 by 220 window at 10, 20 is kept as 10, 20, 186, 240.
        d.windowRect = {x, y, x + width, y + height};
        d.windowVisible = (style & WS_VISIBLE) != 0;
    }
    return w;
}

bool updateWindow(WindowHandle window)
{
    trace("UpdateWindow", window);
    return window != 0;
}

// Takes at most one message and returns false when none is due; the clock does not move here. The
// script is taken strictly in order, so its entries must be sorted by atMs: an entry not yet due,
// or a due one that is no focus change, holds back the focus changes behind it.
bool peekMessage(Message& message)
{
    sim::Device& d = sim::device();
    // Focus changes that are due are sent: the window procedure runs inside
    // this call, before any posted message is looked at.
    while (sim::nextScripted < d.config.script.size() &&
           d.config.script[sim::nextScripted].atMs <= sim::elapsedMs() &&
           sim::isFocusChange(d.config.script[sim::nextScripted].message)) {
        // Stepped on before the procedure runs, so that a peekMessage made from inside it does not
        // send the same entry again.
        const sim::ScriptedMessage& s = d.config.script[sim::nextScripted++];
        trace("SendMessageW", d.mainWindow, sim::messageName(s.message), s.wParam, s.lParam);
        // Without a window or procedure the focus change is spent unseen.
        if (d.mainWindow != 0 && d.classProc != nullptr)
            d.classProc(d.mainWindow, s.message, s.wParam, s.lParam);
    }
    bool got = false;
    // Posted messages go first, so the WM_CHAR made by translateMessage arrives before the next
    // scripted key.
    if (!sim::posted.empty()) {
        message = sim::posted.front();
        sim::posted.pop_front();
        got = true;
    } else if (sim::nextScripted < d.config.script.size() &&
               d.config.script[sim::nextScripted].atMs <= sim::elapsedMs()) {
        const sim::ScriptedMessage& s = d.config.script[sim::nextScripted++];
        message = {d.mainWindow, s.message, s.wParam, s.lParam};
        got = true;
    } else if (d.config.closeAfterMs != 0 && !sim::closeSent && sim::elapsedMs() >= d.config.closeAfterMs) {
        // Sent once, and only when nothing posted or scripted is due; a program that ignores it is
        // not asked again.
        sim::closeSent = true;
        message = {d.mainWindow, WM_CLOSE, 0, 0};
        got = true;
    }
    if (got)
        trace("PeekMessageW", "0 0 0 PM_REMOVE ->", sim::messageName(message.message), message.wParam, message.lParam);
    else
        trace("PeekMessageW", "0 0 0 PM_REMOVE -> none");
    return got;
}

bool translateMessage(const Message& message)
{
    trace("TranslateMessage", sim::messageName(message.message));
    if (message.message != WM_KEYDOWN)
        return false;
    const std::uint32_t character = characterOfKey(message.wParam);
    if (character == 0)
        return false;
    // Joins the end of the queue, behind messages already posted.
    sim::posted.push_back({message.window, WM_CHAR, character, message.lParam});
    return true;
}

long dispatchMessage(const Message& message)
{
    sim::Device& d = sim::device();
    trace("DispatchMessageW", sim::messageName(message.message), message.wParam);
    // Messages still queued when the window is destroyed end here, as mainWindow is 0 by then.
    if (message.window == 0 || message.window != d.mainWindow || d.classProc == nullptr)
        return 0;
    return d.classProc(message.window, message.message, message.wParam, message.lParam);
}

long defWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    trace("DefWindowProcW", window, sim::messageName(message), wParam, lParam);
    // The procedure is entered again with WM_DESTROY before this call returns.
    if (message == WM_CLOSE)
        destroyWindow(window);
    return 0;
}

bool destroyWindow(WindowHandle window)
{
    sim::Device& d = sim::device();
    trace("DestroyWindow", window);
    if (window == 0 || window != d.mainWindow)
        return false;
    // Sent while mainWindow is still set, so calls the procedure makes with its handle still
    // match.
    if (d.classProc != nullptr)
        d.classProc(window, WM_DESTROY, 0, 0);
    d.mainWindow = 0;
    d.windowVisible = false;
    return true;
}

void postQuitMessage(int exitCode)
{
    trace("PostQuitMessage", exitCode);
    // Only recorded: peekMessage makes no WM_QUIT from it.
    sim::device().quitPosted = true;
    sim::device().quitCode = exitCode;
}

// ---- display --------------------------------------------------------------

int gxOpenDisplay(WindowHandle window, std::uint32_t flags)
{
    sim::Device& d = sim::device();
    const int ok = d.config.failOpenDisplay ? 0 : 1;
    trace("GXOpenDisplay", window, flags, "->", ok);
    if (ok) {
        d.displayOpen = true;
        const auto& p = d.config.display;
        // The pitch may be negative; only its size counts for the memory. A pitch of -352 with 220
        // rows takes 77440 bytes.
        const std::size_t rowBytes = static_cast<std::size_t>(p.cbyPitch < 0 ? -p.cbyPitch : p.cbyPitch);
        d.displayBytes = rowBytes * p.cyHeight;
        // Fills display and band alike, then the next line clears the display part alone. Opening
        // again may move the memory, so pointers from an earlier gxBeginDraw are void.
        d.displayMemory.assign(d.displayBytes + sim::GUARD_BAND_BYTES, sim::GUARD_BYTE);
        std::fill_n(d.displayMemory.begin(), d.displayBytes, std::uint8_t{0});
    }
    return ok;
}

int gxOpenInput()
{
    sim::Device& d = sim::device();
    const int ok = d.config.failOpenInput ? 0 : 1;
    trace("GXOpenInput", "->", ok);
    d.inputOpen = ok != 0;
    return ok;
}

DisplayProperties gxGetDisplayProperties()
{
    const auto& p = sim::device().config.display;
    trace("GXGetDisplayProperties", "->", p.cxWidth, p.cyHeight, p.cbxPitch, p.cbyPitch, p.cBPP);
    return p;
}

void* gxBeginDraw()
{
    sim::Device& d = sim::device();
    // The frame has been drawn by now: its drawing time passes here.
    d.drawStartTicks.push_back(d.tick);
    // Keyed by the number of gxBeginDraw calls before this one, from 0, failed calls included; so
    // it is looked up before the count goes up.
    const auto slow = d.config.slowFrames.find(d.framesDrawn);
    sim::advanceClock(slow != d.config.slowFrames.end() ? slow->second : d.config.drawMs);
    ++d.framesDrawn;
    // A suspended display has no memory to give, as on the desktop.
    void* memory = nullptr;
    if (d.displayOpen && !d.gxSuspended && !d.config.failBeginDraw && d.displayBytes > 0)
        memory = d.displayMemory.data();
    trace("GXBeginDraw", "->", memory != nullptr ? "memory" : "null");
    return memory;
}

int gxEndDraw()
{
    sim::Device& d = sim::device();
    trace("GXEndDraw");
    // Nothing is recorded and no time passes when there is no display to show.
    if (!d.displayOpen || d.gxSuspended || d.displayBytes == 0)
        return 0;
    const auto guard = d.displayMemory.begin() + static_cast<std::ptrdiff_t>(d.displayBytes);
    // Stays set until reset: the band is not refilled between frames, so this tells that an
    // overrun happened, not in which frame.
    if (std::any_of(guard, d.displayMemory.end(), [](std::uint8_t b) { return b != sim::GUARD_BYTE; }))
        d.wroteBeyondDisplay = true;
    const auto* pixels = reinterpret_cast<const std::uint16_t*>(d.displayMemory.data());
    // Two bytes to a pixel, whole rows including any padding the pitch adds.
    if (d.config.keepFrames)
        d.frames.emplace_back(pixels, pixels + d.displayBytes / 2);
    // Taken before the presenting time is added. With drawMs 5 and presentMs 3, a gxBeginDraw at
    // tick 1000 gives drawStartTicks 1000 and frameTicks 1005, and the clock stands at 1008
    // afterwards.
    d.frameTicks.push_back(d.tick);
    if (d.config.onPresent)
        d.config.onPresent(pixels, d.tick);
    sim::advanceClock(d.config.presentMs);
    return 1;
}

int gxSuspend()
{
    trace("GXSuspend");
    // The display memory is kept, so the picture is still there after gxResume.
    sim::device().gxSuspended = true;
    return 1;
}

int gxResume()
{
    trace("GXResume");
    sim::device().gxSuspended = false;
    return 1;
}

int gxCloseInput()
{
    trace("GXCloseInput");
    sim::device().inputOpen = false;
    return 1;
}

int gxCloseDisplay()
{
    trace("GXCloseDisplay");
    sim::device().displayOpen = false;
    return 1;
}

// ---- sound output ---------------------------------------------------------

bool openAudioOutput(std::uint32_t rate, int channels, AudioRender render, void* user)
{
    sim::Device& d = sim::device();
    if (d.config.noAudioDevice || render == nullptr || rate == 0 || channels <= 0)
        return false;
    sim::audioRender = render;
    sim::audioUser = user;
    sim::audioOpen = true;
    d.audioRate = rate;
    d.audioChannels = channels;
    // Nothing is rendered until pauseAudioOutput(false).
    d.audioPaused = true;
    return true;
}

void pauseAudioOutput(bool paused)
{
    sim::Device& d = sim::device();
    if (!sim::audioOpen)
        return;
    // Must come before the flag changes: the frames already due are rendered even if fewer than
    // 512.
    if (paused && !d.audioPaused)
        sim::advanceAudio(0, true);
    d.audioPaused = paused;
}

void closeAudioOutput()
{
    if (!sim::audioOpen)
        return;
    // Must come before audioOpen and audioRender are cleared, as it needs both to render the last
    // partial block.
    sim::advanceAudio(0, true);
    sim::audioOpen = false;
    sim::audioRender = nullptr;
    sim::audioUser = nullptr;
}

} // namespace platform

void platform::traceCall(const char* line)
{
    if (sim::detail::tracing())
        sim::detail::emit(line);
}

} // namespace tinselby
