// The desktop backend on SDL2: the program's window shows the 176 x 220
// display scaled up by whole numbers; SDL's events arrive as the handheld's
// window messages; the tick count is a wrapping 32-bit millisecond count.
//
// On the desktop the program is "Tinselby" (title, app ID and window class
// org.tinselby.Tinselby, matching its desktop entry); the handheld's window
// name stays the program's own, for finding the running copy. The loop's
// sleeps wait for the next frame or the next event, so the program wakes
// about once a frame while it runs and only for events while it is paused.
#include <SDL.h>
#include <png.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tinselby/image/resource.h>
#include <tinselby/platform/audio_output.h>
#include <tinselby/platform/call_trace.h>
#include <tinselby/platform/clock.h>
#include <tinselby/platform/display.h>
#include <tinselby/platform/sdl/desktop.h>
#include <tinselby/platform/sdl/desktop_rules.h>
#include <tinselby/platform/sdl/key_codes.h>
#include <tinselby/platform/sdl/present_scale.h>
#include <tinselby/platform/sdl/sdl_internal.h>
#include <tinselby/platform/sdl/single_instance.h>
#include <tinselby/platform/window.h>

namespace tinselby {

namespace platform {
namespace {

constexpr int DISPLAY_WIDTH = 176;
constexpr int DISPLAY_HEIGHT = 220;
constexpr WindowHandle PROGRAM_WINDOW = 0x1001;
constexpr WindowHandle OTHER_COPY_WINDOW = 0x2001;

constexpr const char* PROGRAM_WINDOW_NAME = "Kestrowin";   // the program's class and title
constexpr const char* DESKTOP_TITLE = "Tinselby";
constexpr const char* APP_ID = "org.tinselby.Tinselby";    // the desktop entry's name

// 4096 sample frames at 22050 Hz: 186 ms a block, so the output's thread
// wakes about 5 times a second. Pausing closes the device at once; only
// muting waits for the block under way.
constexpr Uint16 AUDIO_BLOCK_FRAMES = 4096;

enum class SleepAllowance { Exact, UntilTick, UntilMessage };

// How often a waiting loop reads a request from another copy that has begun
// to arrive.
constexpr int PENDING_REQUEST_POLL_MS = 10;

// Wakes the loop's wait when another copy connects to the single-instance
// socket, so that a paused card, which waits for events alone, still comes
// forward at once. The thread only watches; the loop accepts the request.
class RaiseWatcher {
public:
    ~RaiseWatcher() { stop(); }
    void start(int socket, Uint32 wakeEvent);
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
    int stopPipe_[2] = {-1, -1};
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
    bool displayOpen = false;
    bool displaySuspended = false;
    bool framePresented = false;
    std::deque<Message> queue;
    alignas(16) std::uint16_t displayMemory[DISPLAY_WIDTH * DISPLAY_HEIGHT] = {};
    sdl::SingleInstance instance;
    sdl::WindowSettings settings;

    SleepAllowance sleepAllowance = SleepAllowance::Exact;
    std::uint32_t sleepUntilTick = 0;
    Uint32 wakeEvent = 0;           // an SDL event type of ours: a raise request may be waiting
    RaiseWatcher raiseWatcher;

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

    SDL_AudioDeviceID audioDevice = 0;
    bool audioOpen = false;          // opened by the program; the device itself is closed while paused
    SDL_AudioSpec audioSpec{};
    AudioRender audioRender = nullptr;
    void* audioUser = nullptr;
    int audioChannels = 2;
    std::atomic<bool> muted{false};

    int exitStatus = 0;  // 1 once the program could not do what it was started for
};

Backend backend;

std::uint32_t tickNow();

void RaiseWatcher::start(int socket, Uint32 wakeEvent)
{
    if (thread_.joinable() || socket < 0 || wakeEvent == 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0)
        return;
    stopping_ = false;
    armed_ = true;
    thread_ = std::thread([this, socket, wakeEvent] { run(socket, wakeEvent); });
}

void RaiseWatcher::run(int socket, Uint32 wakeEvent)
{
    ::pthread_setname_np(::pthread_self(), "tinselby-raise");
    for (;;) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        std::unique_lock lock(mutex_);
        armed_ = false;
        SDL_Event e{};
        e.type = wakeEvent;
        SDL_PushEvent(&e);
        changed_.wait(lock, [this] { return armed_ || stopping_; });
        if (stopping_)
            return;
    }
}

void RaiseWatcher::rearm()
{
    std::lock_guard lock(mutex_);
    armed_ = true;
    changed_.notify_one();
}

void RaiseWatcher::stop()
{
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_one();
        }
        const char wake = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &wake, 1);
        thread_.join();
    }
    for (int& fd : stopPipe_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// Why no display could be opened, for the one line the program ends with.
std::string missingDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool haveX11 = x11 != nullptr && x11[0] != '\0';
    const bool haveWayland = wayland != nullptr && wayland[0] != '\0';
    std::string what;
    if (!haveX11 && !haveWayland)
        what = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    else if (haveX11 && haveWayland)
        what = std::string("no display: neither DISPLAY=") + x11 + " nor WAYLAND_DISPLAY=" + wayland +
               " names a running server";
    else
        what = std::string("no display: ") + (haveX11 ? "DISPLAY=" : "WAYLAND_DISPLAY=") +
               (haveX11 ? x11 : wayland) + " names no running server";
    return "tinselby: " + what + "; to record the card instead, run tinselby-record (see tinselby-record --help)";
}

// SDL falls back on drivers that show nothing when no display answers; the
// card is only worth running on a real one, unless the user chose the driver.
bool showsNothing(const char* driver)
{
    if (driver == nullptr)
        return true;
    const std::string name = driver;
    if (name != "offscreen" && name != "dummy")
        return false;
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    return chosen == nullptr || name != chosen;
}

bool initVideo()
{
    if (backend.videoReady)
        return true;
    // The desktop's names for the program's window: its class on X11 and its
    // app ID on Wayland match the desktop entry, so that the desktop finds the
    // launcher and icon for it. A name the user set is left alone.
    ::setenv("SDL_VIDEO_X11_WMCLASS", APP_ID, 0);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", APP_ID, 0);
    SDL_SetHint(SDL_HINT_APP_NAME, DESKTOP_TITLE);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // The card keeps the display awake while it has the focus; the screensaver
    // is the device guard's to switch off and on.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Unless the user chose a driver, only those that show something are
    // tried; Wayland only where a client can find its server, which also
    // keeps its library from complaining on a machine without one.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr || std::getenv("XDG_RUNTIME_DIR") != nullptr;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland ? "x11,wayland,KMSDRM" : "x11,KMSDRM");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0 || showsNothing(SDL_GetCurrentVideoDriver())) {
        if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        std::fprintf(stderr, "%s\n", missingDisplay().c_str());
        backend.exitStatus = 1;
        return false;
    }
    backend.videoReady = true;
    backend.wakeEvent = SDL_RegisterEvents(1);
    if (backend.wakeEvent == static_cast<Uint32>(-1))
        backend.wakeEvent = 0;
    return true;
}

// The usable area of the screen the window is on (the first at start).
SDL_Rect usableArea(SDL_Window* window)
{
    const int index = window != nullptr ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
    SDL_Rect usable{0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT};
    if (SDL_GetDisplayUsableBounds(index, &usable) != 0)
        usable = {0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT};
    return usable;
}

// Once the window is shown its frame is known. When the window with its
// frame does not fit the usable area at the scale first guessed, it takes the
// largest scale that does. (Moving or resizing a shown window makes SDL wait
// for the window manager, so a window that fits is left as it is.)
void fitShownWindow(SDL_Window* window, int scale)
{
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        return;
    const SDL_Rect usable = usableArea(window);
    const int fitting = sdl::fittingScale(usable.w, usable.h, left + right, top + bottom, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    if (fitting >= scale)
        return;
    const int w = DISPLAY_WIDTH * fitting, h = DISPLAY_HEIGHT * fitting;
    SDL_SetWindowSize(window, w, h);
    SDL_SetWindowPosition(window, usable.x + std::max(0, (usable.w - w - left - right) / 2) + left,
                          usable.y + std::max(0, (usable.h - h - top - bottom) / 2) + top);
}

bool isFullScreen()
{
    return backend.window != nullptr && (SDL_GetWindowFlags(backend.window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Shows or hides the pointer over the window by the rule of desktop_rules.h.
void updatePointer()
{
    if (backend.window == nullptr)
        return;
    const bool hide = sdl::pointerHidden(isFullScreen(), tickNow(), backend.lastPointerMotion);
    if (hide == !backend.pointerShown)
        return;
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
    backend.pointerShown = !hide;
}

// The screensaver is held off while the card wants it so (from start-up to
// exit) and is also shown and running: not paused in the background, not
// minimised or hidden.
void updateScreenSaver()
{
    const bool showing = backend.window != nullptr && backend.displayOpen && !backend.displaySuspended &&
                         (SDL_GetWindowFlags(backend.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
    const bool hold = backend.screenSaverWanted && showing;
    if (hold == backend.screenSaverHeld || !backend.videoReady)
        return;
    if (hold)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
    backend.screenSaverHeld = hold;
}

// Decodes a PNG icon image into an SDL surface (RGBA), or null.
SDL_Surface* decodeIcon(const Resource& r)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, r.data, r.size) == 0)
        return nullptr;
    image.format = PNG_FORMAT_RGBA;
    if (image.width == 0 || image.height == 0 || image.width > 256 || image.height > 256) {
        png_image_free(&image);
        return nullptr;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(image.width),
                                                          static_cast<int>(image.height), 32, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        png_image_free(&image);
        return nullptr;
    }
    if (png_image_finish_read(&image, nullptr, surface->pixels, surface->pitch, nullptr) == 0) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}

// The window shows the largest of the program's icon images.
void setWindowIcon(SDL_Window* window)
{
    SDL_Surface* best = nullptr;
    for (std::uint32_t number = 1; number <= 8; ++number) {
        const Resource* r = findResource(nullptr, "ICON", number);
        if (r == nullptr)
            continue;
        SDL_Surface* s = decodeIcon(*r);
        if (s == nullptr)
            continue;
        if (best == nullptr || s->w > best->w) {
            SDL_FreeSurface(best);
            best = s;
        } else {
            SDL_FreeSurface(s);
        }
    }
    if (best != nullptr) {
        SDL_SetWindowIcon(window, best);
        SDL_FreeSurface(best);
    }
}

// The display in the window's own pixels: enlarged by the largest whole
// number that fits and centred, the rest black. Only the card's rectangle is
// sent to the screen, unless the window's size changed.
void showFrameInSurface()
{
    SDL_Surface* surface = SDL_GetWindowSurface(backend.window);
    if (surface == nullptr)
        return;
    const int scale = std::max(1, std::min(surface->w / DISPLAY_WIDTH, surface->h / DISPLAY_HEIGHT));
    SDL_Rect card{std::max(0, (surface->w - DISPLAY_WIDTH * scale) / 2),
                  std::max(0, (surface->h - DISPLAY_HEIGHT * scale) / 2), DISPLAY_WIDTH * scale,
                  DISPLAY_HEIGHT * scale};
    const bool newLayout =
        surface != backend.shownSurface || surface->w != backend.shownWidth || surface->h != backend.shownHeight;
    if (newLayout || !backend.framePresented)
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (backend.framePresented) {
        const Uint32 format = surface->format->format;
        const bool fits = card.x + card.w <= surface->w && card.y + card.h <= surface->h;
        if (fits && (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) &&
            SDL_LockSurface(surface) == 0) {
            auto* row = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(card.y) * surface->pitch;
            sdl::scaleTo8888(backend.displayMemory, DISPLAY_WIDTH, DISPLAY_HEIGHT, scale,
                             reinterpret_cast<std::uint32_t*>(row) + card.x, static_cast<std::size_t>(surface->pitch));
            SDL_UnlockSurface(surface);
        } else if (backend.frameSurface != nullptr) {
            // Another pixel format, or a screen smaller than the card: SDL's
            // own scaled copy, which converts and clips.
            SDL_BlitScaled(backend.frameSurface, nullptr, surface, &card);
        }
    }
    SDL_Rect shown = card;
    shown.w = std::min(shown.w, surface->w - shown.x);
    shown.h = std::min(shown.h, surface->h - shown.y);
    if (newLayout || !backend.framePresented)
        SDL_UpdateWindowSurface(backend.window);
    else
        SDL_UpdateWindowSurfaceRects(backend.window, &shown, 1);
    backend.shownSurface = surface;
    backend.shownWidth = surface->w;
    backend.shownHeight = surface->h;
}

// Redraws the last presented frame: after a present, and when the window is
// exposed or resized. Letterboxed in black at a whole-number scale.
void showFrame()
{
    if (!backend.canPresent || backend.window == nullptr)
        return;
    if (backend.softwareSurface) {
        showFrameInSurface();
        return;
    }
    SDL_SetRenderDrawColor(backend.renderer, 0, 0, 0, 255);
    SDL_RenderClear(backend.renderer);
    if (backend.framePresented)
        SDL_RenderCopy(backend.renderer, backend.texture, nullptr, nullptr);
    SDL_RenderPresent(backend.renderer);
}

// True when the machine has a graphics card's render node this user can
// open, so that OpenGL is likely drawn by the card. Without one, OpenGL would
// be drawn in software, which is slow to start and costs more per frame than
// enlarging the frame into the window's pixels directly.
bool graphicsCardLikely()
{
    DIR* dir = ::opendir("/dev/dri");
    if (dir == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "renderD", 7) == 0 &&
            ::access((std::string("/dev/dri/") + entry->d_name).c_str(), R_OK | W_OK) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

void toggleFullScreen()
{
    if (backend.window == nullptr)
        return;
    SDL_SetWindowFullscreen(backend.window, isFullScreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    updatePointer();
}

void raiseWindow()
{
    if (backend.window == nullptr) {
        backend.raiseAsked = backend.windowCreated;
        return;
    }
    SDL_RestoreWindow(backend.window);
    SDL_RaiseWindow(backend.window);
}

// Focus changes are sent, as the handheld's system sends them: the window
// procedure runs at once, inside peekMessage, ahead of anything queued.
void sendFocusChange(std::uint32_t message)
{
    if (backend.window != nullptr && backend.classProc != nullptr) {
        backend.classProc(PROGRAM_WINDOW, message, 0, 0);
        backend.messageSent = true;
    }
}

void translateEvent(const SDL_Event& e)
{
    if (e.type == backend.wakeEvent && backend.wakeEvent != 0) {
        if (backend.instance.raiseRequested())
            raiseWindow();
        backend.raiseWatcher.rearm();
        return;
    }
    switch (e.type) {
    case SDL_MOUSEMOTION:
        backend.lastPointerMotion = tickNow();
        updatePointer();
        break;
    case SDL_QUIT:
        backend.queue.push_back({PROGRAM_WINDOW, WM_CLOSE, 0, 0});
        break;
    case SDL_KEYDOWN: {
        const SDL_Keycode key = e.key.keysym.sym;
        const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        // Real full screen belongs to the desktop window, below the card.
        if (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER))) {
            if (e.key.repeat == 0)
                toggleFullScreen();
            break;
        }
        // M mutes and unmutes the music; the card never sees it.
        if (key == SDLK_m && (e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0) {
            if (e.key.repeat == 0)
                backend.muted = !backend.muted;
            break;
        }
        if (const int vk = sdl::virtualKey(key); vk != 0)
            backend.queue.push_back({PROGRAM_WINDOW, WM_KEYDOWN, static_cast<std::uintptr_t>(vk), 0});
        break;
    }
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            sendFocusChange(WM_SETFOCUS);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            sendFocusChange(WM_KILLFOCUS);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            backend.queue.push_back({PROGRAM_WINDOW, WM_CLOSE, 0, 0});
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            showFrame();
            updatePointer();
            break;
        case SDL_WINDOWEVENT_ENTER:
            backend.lastPointerMotion = tickNow();
            updatePointer();
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            updateScreenSaver();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void releaseDisplay()
{
    if (backend.texture != nullptr)
        SDL_DestroyTexture(backend.texture);
    if (backend.renderer != nullptr)
        SDL_DestroyRenderer(backend.renderer);
    if (backend.frameSurface != nullptr)
        SDL_FreeSurface(backend.frameSurface);
    backend.texture = nullptr;
    backend.renderer = nullptr;
    backend.frameSurface = nullptr;
    backend.canPresent = false;
    backend.shownSurface = nullptr;
    backend.displayOpen = false;
    backend.framePresented = false;
    updateScreenSaver();
}

void audioCallback(void* user, Uint8* stream, int length)
{
    auto* b = static_cast<Backend*>(user);
    const int frames = length / (2 * b->audioChannels);
    if (b->audioRender != nullptr)
        b->audioRender(b->audioUser, reinterpret_cast<std::int16_t*>(stream), frames);
    // Muted, the music still plays on, so it is where it would be when the
    // sound comes back.
    if (b->audioRender == nullptr || b->muted)
        std::memset(stream, 0, static_cast<std::size_t>(length));
}

std::uint32_t tickNow()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);  // wraps through 2^32 like the handheld's
}

// Waits for SDL events until the sleep's allowance runs out, or the pointer
// is due to hide, or an event has become a message for the program.
void waitForEvents()
{
    const SleepAllowance allowance = backend.sleepAllowance;
    sdl::SleepPlan plan;
    plan.untilMessageOnly = allowance == SleepAllowance::UntilMessage;
    plan.untilTick = backend.sleepUntilTick;
    // A focus change sent while waiting changes what the program has to do
    // (it suspends or resumes), so the wait ends with it, as with a message.
    backend.messageSent = false;
    while (backend.queue.empty() && backend.window != nullptr && !backend.messageSent) {
        updatePointer();
        const bool hidePending = backend.pointerShown;
        const std::uint32_t now = tickNow();
        int timeout = sdl::waitTimeoutMs(plan, now, hidePending, backend.lastPointerMotion + sdl::POINTER_HIDE_MS);
        // Another copy's request that has not fully arrived is only seen by
        // reading again; the watcher wakes for new connections alone.
        if (backend.instance.pendingClients() > 0) {
            timeout = timeout < 0 ? PENDING_REQUEST_POLL_MS : std::min(timeout, PENDING_REQUEST_POLL_MS);
            if (backend.instance.raiseRequested())
                raiseWindow();
        }
        if (timeout == 0 && !plan.untilMessageOnly &&
            static_cast<std::int32_t>(now - plan.untilTick) >= 0)
            break;  // the program's tick has come
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, timeout) != 0) {
            translateEvent(e);
            while (SDL_PollEvent(&e) != 0)
                translateEvent(e);
        }
    }
}

// What shows the display in the realised window: the renderer and the
// display's texture, or the window's own pixels. No vsync: presenting a frame
// never waits for the screen, so the frame loop's own pacing holds. A window
// that cannot show the display is closed.
void openRenderer()
{
    if (backend.canPresent || backend.window == nullptr)
        return;
    backend.frameSurface = SDL_CreateRGBSurfaceWithFormatFrom(backend.displayMemory, DISPLAY_WIDTH, DISPLAY_HEIGHT,
                                                              16, DISPLAY_WIDTH * 2, SDL_PIXELFORMAT_RGB565);
    if (backend.frameSurface != nullptr)
        SDL_SetSurfaceBlendMode(backend.frameSurface, SDL_BLENDMODE_NONE);
    if (backend.softwareSurface) {
        backend.canPresent = SDL_GetWindowSurface(backend.window) != nullptr;
        // A window system without pixels of the window's own (SDL on
        // Wayland, for one) gets a renderer after all; SDL then remakes the
        // window for it, so its size limits are set again.
        backend.softwareSurface = backend.canPresent;
        if (!backend.canPresent)
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
    }
    if (!backend.softwareSurface) {
        backend.renderer = SDL_CreateRenderer(backend.window, -1, 0);
        if (backend.renderer != nullptr) {
            SDL_RenderSetLogicalSize(backend.renderer, DISPLAY_WIDTH, DISPLAY_HEIGHT);
            SDL_RenderSetIntegerScale(backend.renderer, SDL_TRUE);
            backend.texture = SDL_CreateTexture(backend.renderer, SDL_PIXELFORMAT_RGB565,
                                                SDL_TEXTUREACCESS_STREAMING, DISPLAY_WIDTH, DISPLAY_HEIGHT);
        }
        backend.canPresent = backend.texture != nullptr;
        SDL_SetWindowMinimumSize(backend.window, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    }
    if (!backend.canPresent) {
        releaseDisplay();
        backend.displayOpen = true;  // still open for the program; nothing shows
        backend.queue.push_back({PROGRAM_WINDOW, WM_CLOSE, 0, 0});
        return;
    }
    showFrame();
    updateScreenSaver();
}

// The program's window exists for the program from createWindow on, but the
// desktop window behind it is made here, on the first sleep of the frame
// loop or the first present, whichever comes first. Making an OpenGL window
// and its renderer is the slowest part of start-up; done here it overlaps
// the card's first frame period instead of delaying the card's set-up, and
// the card sees the same calls and results either way.
void realizeWindow()
{
    if (!backend.windowCreated || backend.window != nullptr || backend.windowFailed)
        return;
    const int width = backend.windowWidth, height = backend.windowHeight;
    // Made hidden, given its size, place and limits, then shown. Without a
    // chosen scale the first guess leaves out the frame, which is only known
    // once the window is shown; fitShownWindow then corrects it if need be.
    const SDL_Rect usable = usableArea(nullptr);
    const sdl::WindowSettings settings = backend.settings;
    const int scale = settings.scale > 0 ? settings.scale : sdl::fittingScale(usable.w, usable.h, 0, 0, width, height);
    const int x = usable.x + std::max(0, (usable.w - width * scale) / 2);
    const int y = usable.y + std::max(0, (usable.h - height * scale) / 2);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (settings.fullScreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // With a graphics card (or a renderer the user chose with
    // SDL_RENDER_DRIVER) the window is made for OpenGL from the start:
    // otherwise the renderer, which is usually OpenGL, makes the window anew,
    // which costs time and drops its size limits. Without one, the window's
    // own pixels show the display, and OpenGL is never loaded.
    const char* chosenRenderer = std::getenv("SDL_RENDER_DRIVER");
    backend.softwareSurface = (chosenRenderer == nullptr || chosenRenderer[0] == '\0') && !graphicsCardLikely();
    const char* title = backend.windowTitle.c_str();
    if (backend.softwareSurface) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else {
        backend.window = SDL_CreateWindow(title, x, y, width * scale, height * scale, flags | SDL_WINDOW_OPENGL);
    }
    if (backend.window == nullptr)
        backend.window = SDL_CreateWindow(title, x, y, width * scale, height * scale, flags);
    if (backend.window == nullptr) {
        // No window can be shown: the program's window closes.
        backend.windowFailed = true;
        backend.queue.push_back({PROGRAM_WINDOW, WM_CLOSE, 0, 0});
        return;
    }
    // Smaller than the card, the window would crop it.
    SDL_SetWindowMinimumSize(backend.window, width, height);
    setWindowIcon(backend.window);
    if (backend.windowVisible) {
        SDL_ShowWindow(backend.window);
        if (settings.scale == 0 && !settings.fullScreen)
            fitShownWindow(backend.window, scale);
    }
    backend.lastPointerMotion = tickNow();
    backend.pointerShown = true;
    updatePointer();
    backend.raiseWatcher.start(backend.instance.listeningSocket(), backend.wakeEvent);
    if (backend.displayOpen)
        openRenderer();
    if (backend.raiseAsked)
        raiseWindow();
    backend.raiseAsked = false;
}

} // namespace

// ---- windows and messages -------------------------------------------------

WindowHandle findWindow(const char* className, const char* title)
{
    // The program's own window is found across processes through the single-
    // instance lock; there are no other programs' windows to find here.
    if (className == nullptr || title == nullptr || className != std::string(PROGRAM_WINDOW_NAME) ||
        title != std::string(PROGRAM_WINDOW_NAME))
        return 0;
    return backend.instance.findRunning() ? OTHER_COPY_WINDOW : 0;
}

bool setForegroundWindow(WindowHandle window)
{
    if (window == OTHER_COPY_WINDOW) {
        if (backend.instance.askRunningToRaise())
            return true;
        // Stopped, hung or too busy: this copy cannot help, and says so.
        std::fprintf(stderr, "tinselby: a copy is already running but not answering; "
                             "end it (or let it continue) and start again\n");
        backend.exitStatus = 1;
        return false;
    }
    if (window == PROGRAM_WINDOW && backend.windowCreated) {
        raiseWindow();
        return true;
    }
    return false;
}

std::uint16_t registerClass(const WindowClass& windowClass)
{
    if (windowClass.windowProc == nullptr || windowClass.className == nullptr)
        return 0;
    backend.classProc = windowClass.windowProc;
    backend.className = windowClass.className;
    return 0xC001;
}

WindowHandle createWindow(std::uint32_t, const char* className, const char* title, std::uint32_t style, int, int,
                          int width, int height, InstanceHandle)
{
    if (backend.classProc == nullptr || className == nullptr || backend.className != className ||
        backend.windowCreated)
        return 0;
    if (width < 1 || height < 1 || !initVideo())
        return 0;
    // The program's window is the desktop's "Tinselby"; any other title is
    // shown as given.
    backend.windowTitle = title != nullptr && std::strcmp(title, PROGRAM_WINDOW_NAME) == 0 ? DESKTOP_TITLE
                          : title != nullptr                                               ? title
                                                                                           : "";
    backend.windowWidth = width;
    backend.windowHeight = height;
    backend.windowVisible = (style & WS_VISIBLE) != 0;
    backend.windowCreated = true;
    // Other copies may ask this one to come forward from now on.
    backend.instance.listen();
    return PROGRAM_WINDOW;
}

bool updateWindow(WindowHandle window)
{
    if (window != PROGRAM_WINDOW || !backend.windowCreated)
        return false;
    showFrame();
    return true;
}

bool peekMessage(Message& message)
{
    if (backend.queue.empty()) {
        if (backend.videoReady) {
            SDL_Event e;
            while (SDL_PollEvent(&e) != 0)
                translateEvent(e);
        }
        if (backend.instance.raiseRequested())
            raiseWindow();
        updatePointer();
    }
    if (backend.queue.empty())
        return false;
    message = backend.queue.front();
    backend.queue.pop_front();
    return true;
}

bool translateMessage(const Message& message)
{
    if (message.message != WM_KEYDOWN)
        return false;
    const std::uint32_t character = characterOfKey(message.wParam);
    if (character == 0)
        return false;
    backend.queue.push_back({message.window, WM_CHAR, character, message.lParam});
    return true;
}

long dispatchMessage(const Message& message)
{
    if (message.window != PROGRAM_WINDOW || !backend.windowCreated || backend.classProc == nullptr)
        return 0;
    return backend.classProc(message.window, message.message, message.wParam, message.lParam);
}

long defWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t, std::intptr_t)
{
    if (message == WM_CLOSE)
        destroyWindow(window);
    return 0;
}

bool destroyWindow(WindowHandle window)
{
    if (window != PROGRAM_WINDOW || !backend.windowCreated)
        return false;
    if (backend.classProc != nullptr)
        backend.classProc(window, WM_DESTROY, 0, 0);
    releaseDisplay();
    backend.raiseWatcher.stop();
    if (backend.window != nullptr)
        SDL_DestroyWindow(backend.window);
    backend.window = nullptr;
    backend.windowCreated = false;
    backend.instance.stopListening();
    updateScreenSaver();
    return true;
}

void postQuitMessage(int)
{
    backend.queue.clear();
}

// ---- clock ----------------------------------------------------------------

std::uint32_t getTickCount()
{
    return tickNow();
}

void sleepMs(std::uint32_t ms)
{
    const SleepAllowance allowance = backend.sleepAllowance;
    // The first sleep after start-up is where the window is made (see
    // realizeWindow): the card's set-up has run by then, and its first frame
    // is not due before a frame period has passed.
    realizeWindow();
    if (allowance != SleepAllowance::Exact && backend.window != nullptr)
        waitForEvents();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    backend.sleepAllowance = SleepAllowance::Exact;
}

void allowSleepUntil(std::uint32_t tick)
{
    backend.sleepAllowance = SleepAllowance::UntilTick;
    backend.sleepUntilTick = tick;
}

void allowSleepUntilMessage()
{
    backend.sleepAllowance = SleepAllowance::UntilMessage;
}

// ---- display --------------------------------------------------------------

int gxOpenDisplay(WindowHandle window, std::uint32_t)
{
    if (window != PROGRAM_WINDOW || !backend.windowCreated)
        return 0;
    if (!backend.displayOpen) {
        std::memset(backend.displayMemory, 0, sizeof backend.displayMemory);
        backend.displayOpen = true;
    }
    if (backend.window != nullptr)
        openRenderer();
    return 1;
}

int gxOpenInput()
{
    return backend.displayOpen ? 1 : 0;
}

DisplayProperties gxGetDisplayProperties()
{
    return packedRgb565Display(DISPLAY_WIDTH, DISPLAY_HEIGHT);
}

void* gxBeginDraw()
{
    if (!backend.displayOpen || backend.displaySuspended)
        return nullptr;
    return backend.displayMemory;
}

int gxEndDraw()
{
    if (!backend.displayOpen || backend.displaySuspended)
        return 0;
    realizeWindow();
    if (!backend.canPresent)
        return 0;
    if (backend.texture != nullptr)
        SDL_UpdateTexture(backend.texture, nullptr, backend.displayMemory, DISPLAY_WIDTH * 2);
    backend.framePresented = true;
    showFrame();
    return 1;
}

int gxSuspend()
{
    backend.displaySuspended = true;
    updateScreenSaver();
    return 1;
}

int gxResume()
{
    backend.displaySuspended = false;
    updateScreenSaver();
    return 1;
}

int gxCloseInput()
{
    return 1;
}

int gxCloseDisplay()
{
    releaseDisplay();
    return 1;
}

// ---- sound output ---------------------------------------------------------

bool openAudioOutput(std::uint32_t rate, int channels, AudioRender render, void* user)
{
    if (backend.audioOpen || render == nullptr || channels < 1 || channels > 2)
        return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    backend.audioRender = render;
    backend.audioUser = user;
    backend.audioChannels = channels;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = AUDIO_BLOCK_FRAMES;
    want.callback = audioCallback;
    want.userdata = &backend;
    backend.audioSpec = want;
    // No changes allowed: SDL converts to whatever the device takes.
    backend.audioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (backend.audioDevice == 0) {
        backend.audioRender = nullptr;
        backend.audioUser = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    backend.audioOpen = true;
    return true;
}

void pauseAudioOutput(bool paused)
{
    if (!backend.audioOpen)
        return;
    if (paused) {
        // A paused SDL device still wakes its thread for every block of
        // silence; closed, the paused card costs nothing. The stream's
        // position lives in the render callback, so reopening goes on from it.
        if (backend.audioDevice != 0)
            SDL_CloseAudioDevice(backend.audioDevice);
        backend.audioDevice = 0;
        return;
    }
    if (backend.audioDevice == 0)
        backend.audioDevice = SDL_OpenAudioDevice(nullptr, 0, &backend.audioSpec, nullptr, 0);
    if (backend.audioDevice != 0)
        SDL_PauseAudioDevice(backend.audioDevice, 0);
}

void closeAudioOutput()
{
    if (!backend.audioOpen)
        return;
    if (backend.audioDevice != 0)
        SDL_CloseAudioDevice(backend.audioDevice);
    backend.audioDevice = 0;
    backend.audioOpen = false;
    backend.audioRender = nullptr;
    backend.audioUser = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void traceCall(const char*) {}

// ---- shared with the rest of the backend -----------------------------------

int sdl::exitStatus()
{
    return backend.exitStatus;
}

bool sdl::windowExists()
{
    return backend.windowCreated;
}

void sdl::postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (backend.windowCreated)
        backend.queue.push_back({PROGRAM_WINDOW, message, wParam, lParam});
}

void sdl::setWindowSettings(const WindowSettings& settings)
{
    backend.settings = settings;
}

void sdl::setScreenSaverWanted(bool wanted)
{
    backend.screenSaverWanted = wanted;
    updateScreenSaver();
}

} // namespace platform

} // namespace tinselby
