// The desktop backend's one record of state, shared by its pieces, each of
// which is one concern: the window (sdl_window.cpp), events, the loop's
// sleep and the clock (sdl_events.cpp), presenting the display
// (sdl_present.cpp), the window's icons (sdl_icons.cpp), the screensaver
// (sdl_screensaver.cpp) and the sound output (sdl_sound.cpp). Everything
// here runs on the program's thread, except the sound callback, which reads
// only the fields marked for it.
//
// On the desktop the program is "Tinselby" (title, app ID and window class
// org.tinselby.Tinselby, matching its desktop entry); the handheld's window
// name stays the program's own, for finding the running copy.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <tinselby/platform/audio_output.h>
#include <tinselby/platform/sdl/desktop.h>
#include <tinselby/platform/sdl/present_scale.h>
#include <tinselby/platform/sdl/single_instance.h>
#include <tinselby/platform/window.h>

namespace tinselby {

namespace platform::sdl {

inline constexpr int DISPLAY_WIDTH = 176;
inline constexpr int DISPLAY_HEIGHT = 220;
inline constexpr WindowHandle PROGRAM_WINDOW = 0x1001;
inline constexpr WindowHandle OTHER_COPY_WINDOW = 0x2001;

inline constexpr const char* PROGRAM_WINDOW_NAME = "Kestrowin";  // the program's class and title
inline constexpr const char* DESKTOP_TITLE = "Tinselby";
inline constexpr const char* APP_ID = "org.tinselby.Tinselby";   // the desktop entry's name
inline constexpr const char* MUTED_SUFFIX = " (muted)";           // after the title while muted

// The most rectangles a new frame is sent to the window system in; a frame
// that changed in more places is sent in larger ones (see changedRects).
inline constexpr int MAX_SENT_RECTS = 256;
// The most runs of changed pixels a new frame is sent to the X image's
// window in (see ChangedBoxes); a frame with more is sent in tiles.
inline constexpr int MAX_RUN_BOXES = 4096;

enum class SleepAllowance { Exact, UntilTick, UntilMessage };

// Wakes the loop's wait when another copy connects to the single-instance
// socket, so that a paused card, which waits for events alone, still comes
// forward at once. The thread only watches; the loop accepts the request.
// It wakes the loop by a file of its own (`wakeByFile`: wakeFile() becomes
// readable, for a loop that waits on files itself) or by SDL's event
// `wakeEvent` (for one that waits in SDL), and either way raises signalled().
class RaiseWatcher {
public:
    ~RaiseWatcher() { stop(); }
    void start(int socket, Uint32 wakeEvent, bool wakeByFile);
    bool running() const { return thread_.joinable(); }
    // Readable once the watcher has seen a connection (-1 when it wakes
    // the loop through SDL); read it empty with takeSignal.
    int wakeFile() const { return wakeFile_; }
    // True, once, when the watcher has seen a connection since the last
    // call; empties the wake file. The loop then takes the waiting
    // requests and rearms.
    bool takeSignal();
    // The loop has taken the waiting requests: watch again.
    void rearm();
    void stop();

private:
    void run(int socket, Uint32 wakeEvent);
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = true;
    bool stopping_ = false;
    std::atomic<bool> signalled_{false};
    int stopPipe_[2] = {-1, -1};
    int wakeFile_ = -1;  // an eventfd the watcher writes, when it wakes by a file
};

struct Backend {
    bool videoReady = false;
    WindowProc classProc = nullptr;
    std::string className;
    SDL_Window* window = nullptr;
    // The display is shown either through an SDL renderer (OpenGL, with a
    // graphics card) or, without one, in the window's own pixels.
    bool softwareSurface = false;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Surface* frameSurface = nullptr;   // displayMemory as an SDL surface, for odd window formats
    bool canPresent = false;
    SDL_Surface* shownSurface = nullptr;   // the window surface the borders were last cleared on
    int shownWidth = 0, shownHeight = 0;
    // Without a renderer: the frame the window's pixels show (when
    // shownFrameValid), the tiles of a new frame that differ from it, and
    // where those are in the window.
    bool shownFrameValid = false;
    bool shownInImage = false;             // the frame shown is in the X image of our own (sdl_x11_image.cpp)
    std::uint16_t shownFrame[DISPLAY_WIDTH * DISPLAY_HEIGHT] = {};
    DisplayRect changedTiles[MAX_SENT_RECTS];
    DisplayRect runBoxes[MAX_RUN_BOXES];
    SDL_Rect sentRects[MAX_RUN_BOXES];
    bool displayOpen = false;
    bool displaySuspended = false;
    bool framePresented = false;
    std::deque<Message> queue;
    alignas(16) std::uint16_t displayMemory[DISPLAY_WIDTH * DISPLAY_HEIGHT] = {};
    SingleInstance instance;
    WindowSettings settings;

    SleepAllowance sleepAllowance = SleepAllowance::Exact;
    std::uint32_t sleepUntilTick = 0;
    Uint32 wakeEvent = 0;           // an SDL event type of ours: a raise request may be waiting
    // On X11 the loop waits on SDL's X connection itself (see
    // waitOnX11): the connection and its socket, null and -1 elsewhere.
    void* x11Display = nullptr;     // SDL's Display
    int x11Socket = -1;
    bool socketLookedAt = false;    // the wait has just looked at the socket: peekMessage need not pump SDL
    bool x11Flushed = false;                // the wait has had Xlib send and read SDL's connection (x11FlushNeeded)
    unsigned long x11FlushedRequest = 0;    // the connection's next request number then
    std::uint32_t lastPumpTick = 0; // when SDL last pumped its events (it has housekeeping of its own there)
    RaiseWatcher raiseWatcher;
    bool raisedRunningCopy = false;  // this copy found a running one and brought it forward

    bool pointerShown = true;
    std::uint32_t lastPointerMotion = 0;

    bool screenSaverWanted = false;  // the card holds the display on (its backlight requirement)
    bool screenSaverHeld = false;    // and SDL is holding it off now

    // The program's window (see realizeWindow): made for the program, and the
    // desktop window behind it, with what it is to be made with.
    bool windowCreated = false;
    bool windowFailed = false;
    bool windowVisible = true;
    bool raiseAsked = false;        // asked to come forward before it was shown
    bool messageSent = false;       // a message went to the window procedure during a wait
    std::string windowTitle;
    int windowWidth = DISPLAY_WIDTH, windowHeight = DISPLAY_HEIGHT;
    SDL_Rect windowedPlace{};       // where the shown window was last out of full screen

    // The sound output; the callback reads audioRender, audioUser,
    // audioChannels and muted.
    SDL_AudioDeviceID audioDevice = 0;
    bool audioOpen = false;          // opened by the program; the device itself is closed while paused
    SDL_AudioSpec audioSpec{};
    AudioRender audioRender = nullptr;
    void* audioUser = nullptr;
    int audioChannels = 2;
    std::atomic<bool> muted{false};

    int exitStatus = 0;  // 1 once the program could not do what it was started for
};

extern Backend backend;

// ---- the window (sdl_window.cpp)
// Starts SDL's video once; false, with the one line saying why, when no
// display answers.
bool initVideo();
// Makes the desktop window behind the program's window, once (see there).
void realizeWindow();
bool isFullScreen();
void toggleFullScreen();
void raiseWindow();
// Shows or hides the pointer over the window by the rule of desktop_rules.h.
void updatePointer();
// M: the music goes silent, or comes back; the title says which.
void toggleMute();

// ---- events and the clock (sdl_events.cpp)
std::uint32_t tickNow();
// Turns one SDL event into what the program sees: a queued message, a focus
// change sent to the window procedure, or the backend's own handling.
void translateEvent(const SDL_Event& e);
// Where the window is on X11, the loop's sleep waits on SDL's connection to
// the server itself (and the raise watcher's file), and SDL is asked for its
// events only when that connection has something; elsewhere SDL waits.
// Called once the window is made; starts the raise watcher.
void startWaiting();

// ---- presenting (sdl_present.cpp)
// What shows the display in the realised window (renderer or the window's
// own pixels); a window that cannot show it is closed.
void openRenderer();
// Shows the last presented frame: after a present (`newFrame`; only what
// changed need be sent), and when the window is exposed or resized.
void showFrame(bool newFrame);
void releaseDisplay();

// ---- X11 without a window manager (sdl_x11.cpp)
// With no window manager to do it, moves and sizes the window over the
// screen (`fullScreen`) or back to windowedPlace; nothing where a window
// manager runs or the window system is not X11.
void placeWindowWithoutManager(bool fullScreen);

// ---- the card's pixels in shared memory of their own (sdl_x11_image.cpp)
// The pixels of a width x height image for the X window, rows `pitchBytes`
// apart, once the server has read the last frame put from them; null where
// the window system is not X11 or the server cannot share memory, from then
// on (the window's own pixels are used instead).
std::uint32_t* x11ImagePixels(int width, int height, std::size_t& pitchBytes);
// True while the image's memory is in huge pages (where the kernel grants
// them), which makes writing the changes in whole lines pay.
bool x11ImageInHugePages();
// Sends `rects` of the image (in image pixels) to the window, the image's
// top-left at (windowX, windowY), without waiting for the server.
void x11PutImage(const SDL_Rect* rects, int count, int windowX, int windowY);
// Fills `r` of the window with black.
void x11FillBlack(const SDL_Rect& r);
void x11ReleaseImage();

// ---- the window's icons (sdl_icons.cpp)
// Gives the window every size of the program's icon the window system takes.
void setWindowIcons(SDL_Window* window);

// ---- the screensaver (sdl_screensaver.cpp)
// Holds the screensaver off while the card wants it and is shown and running.
void updateScreenSaver();

} // namespace platform::sdl

} // namespace tinselby
