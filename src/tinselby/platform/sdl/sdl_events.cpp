// Events, the loop's sleep and the clock: SDL's events arrive as the
// handheld's window messages; the loop's sleeps wait for the next frame or
// the next event, so the program wakes about once a frame while it runs and
// only for events while it is paused; the tick count is a wrapping 32-bit
// millisecond count.
#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <tinselby/platform/clock.h>
#include <tinselby/platform/sdl/backend_state.h>
#include <tinselby/platform/sdl/desktop_rules.h>
#include <tinselby/platform/sdl/key_codes.h>
#include <tinselby/platform/sdl/sdl_xlib.h>
#include <tinselby/platform/window.h>

namespace tinselby {

namespace platform {

namespace sdl {

namespace {

// How often a waiting loop reads a request from another copy that has begun
// to arrive.
constexpr int PENDING_REQUEST_POLL_MS = 10;

// On X11 SDL is asked for its events when its connection has some, and at
// least this often while the program runs: SDL does housekeeping of its own
// there (keeping the screensaver off, among others).
constexpr std::uint32_t SDL_PUMP_INTERVAL_MS = 1000;

// Focus changes are sent, as the handheld's system sends them: the window
// procedure runs at once, inside peekMessage, ahead of anything queued.
void sendFocusChange(std::uint32_t message)
{
    if (backend.window != nullptr && backend.classProc != nullptr) {
        backend.classProc(PROGRAM_WINDOW, message, 0, 0);
        backend.messageSent = true;
    }
}

// SDL reads what its connection holds, once, and its events are turned into
// the program's.
void pumpSdl()
{
    SDL_PumpEvents();
    backend.lastPumpTick = tickNow();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        translateEvent(e);
}

// Another copy's request, when the raise watcher has seen one (or cannot
// watch, or one has begun to arrive): taken, and the window raised for it.
void takeRaiseRequests()
{
    RaiseWatcher& watcher = backend.raiseWatcher;
    const bool signalled = watcher.takeSignal();
    if (!signalled && watcher.running() && backend.instance.pendingClients() == 0)
        return;
    if (backend.instance.raiseRequested())
        raiseWindow();
    if (signalled)
        watcher.rearm();
}

// True when SDL's queue holds an event (SDL's own marker of where a poll
// began, which SDL_PollEvent may leave there, is not one).
bool sdlHoldsEvents()
{
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_POLLSENTINEL - 1) == SDL_TRUE ||
           SDL_HasEvents(SDL_POLLSENTINEL + 1, SDL_LASTEVENT) == SDL_TRUE;
}

#if defined(SDL_VIDEO_DRIVER_X11)
Display* sdlDisplay()
{
    return static_cast<Display*>(backend.x11Display);
}
#endif

// One wait on SDL's X connection and the raise watcher's file, for up to
// `timeoutMs` (-1: no limit). SDL is pumped when Xlib or SDL already hold
// events (nothing would wake the wait for those), when the connection
// becomes readable, and when a signal interrupts the wait (SDL turns an
// interrupt into its quit event when pumped). Anything SDL left unsent
// goes out first.
//
// Sending what Xlib holds also reads the connection (two reads that find
// nothing, as a rule, every frame). It is needed only when a request has
// been made since the wait last did it: without one nothing is unsent, and
// no reply was read, which could have taken events off the socket into the
// libraries' queues, where the poll would not see them; events read by any
// other call are in Xlib's queue, which is looked at without reading. Only
// where the program presents without a renderer: a graphics driver makes
// requests of its own on the connection that Xlib does not count.
void waitOnX11(int timeoutMs)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    const Xlib& x = xlib();
    Display* display = sdlDisplay();
    const bool flush = x11FlushNeeded(backend.softwareSurface, backend.x11Flushed, NextRequest(display),
                                      backend.x11FlushedRequest);
    if (sdlHoldsEvents() || x.eventsQueued(display, flush ? QueuedAfterFlush : QueuedAlready) > 0) {
        pumpSdl();
        return;
    }
    backend.x11FlushedRequest = NextRequest(display);
    backend.x11Flushed = true;
    const int wakeFile = backend.raiseWatcher.wakeFile();
    pollfd fds[2] = {{backend.x11Socket, POLLIN, 0}, {wakeFile, POLLIN, 0}};
    const int ready = ::poll(fds, wakeFile >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0) {
        if (errno == EINTR)
            pumpSdl();
        return;
    }
    if (fds[1].revents != 0)
        takeRaiseRequests();
    // A closed or broken connection is SDL's and Xlib's to report.
    if (fds[0].revents != 0)
        pumpSdl();
    else
        backend.socketLookedAt = true;
#else
    (void)timeoutMs;
#endif
}

// Waits for SDL events until the sleep's allowance runs out, or the pointer
// is due to hide, or an event has become a message for the program.
void waitForEvents()
{
    const SleepAllowance allowance = backend.sleepAllowance;
    SleepPlan plan;
    plan.untilMessageOnly = allowance == SleepAllowance::UntilMessage;
    plan.untilTick = backend.sleepUntilTick;
    // A focus change sent while waiting changes what the program has to do
    // (it suspends or resumes), so the wait ends with it, as with a message.
    backend.messageSent = false;
    while (backend.queue.empty() && backend.window != nullptr && !backend.messageSent) {
        updatePointer();
        const bool hidePending = backend.pointerShown;
        const std::uint32_t now = tickNow();
        int timeout = waitTimeoutMs(plan, now, hidePending, backend.lastPointerMotion + POINTER_HIDE_MS);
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
        if (backend.x11Socket >= 0) {
            waitOnX11(timeout);
            continue;
        }
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, timeout) != 0) {
            translateEvent(e);
            while (SDL_PollEvent(&e) != 0)
                translateEvent(e);
        }
    }
}

} // namespace

void RaiseWatcher::start(int socket, Uint32 wakeEvent, bool wakeByFile)
{
    if (thread_.joinable() || socket < 0 || (!wakeByFile && wakeEvent == 0))
        return;
    if (wakeByFile && (wakeFile_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0)
        return;
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        stop();
        return;
    }
    stopping_ = false;
    armed_ = true;
    signalled_ = false;
    thread_ = std::thread([this, socket, wakeEvent] { run(socket, wakeEvent); });
}

bool RaiseWatcher::takeSignal()
{
    if (!signalled_.exchange(false))
        return false;
    if (wakeFile_ >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFile_, &count, sizeof count);
    }
    return true;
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
        signalled_ = true;
        if (wakeFile_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFile_, &one, sizeof one);
        } else {
            SDL_Event e{};
            e.type = wakeEvent;
            SDL_PushEvent(&e);
        }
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
    if (wakeFile_ >= 0)
        ::close(wakeFile_);
    wakeFile_ = -1;
    signalled_ = false;
}

void startWaiting()
{
    backend.x11Display = nullptr;
    backend.x11Socket = -1;
    backend.x11Flushed = false;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (backend.window != nullptr && SDL_GetWindowWMInfo(backend.window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11 && xlib().loaded) {
        backend.x11Display = info.info.x11.display;
        backend.x11Socket = ConnectionNumber(info.info.x11.display);
    }
#endif
    backend.raiseWatcher.start(backend.instance.listeningSocket(), backend.wakeEvent, backend.x11Socket >= 0);
}

std::uint32_t tickNow()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);  // wraps through 2^32 like the handheld's
}

void translateEvent(const SDL_Event& e)
{
    if (e.type == backend.wakeEvent && backend.wakeEvent != 0) {
        takeRaiseRequests();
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
                toggleMute();
            break;
        }
        if (const int vk = virtualKey(key); vk != 0)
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
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // The window's pixels are made anew (perhaps where the old ones
            // were): everything is drawn again, not only what changed.
            backend.shownFrameValid = false;
            showFrame(false);
            updatePointer();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            showFrame(false);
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

} // namespace sdl

using namespace sdl;

// ---- messages -------------------------------------------------------------

bool peekMessage(Message& message)
{
    if (backend.queue.empty()) {
        if (backend.x11Socket >= 0) {
            // Where the loop's sleep has just found the connection quiet
            // and neither Xlib nor SDL holds an event, there is nothing to
            // pump; SDL is still pumped now and then while the program runs.
#if defined(SDL_VIDEO_DRIVER_X11)
            const bool quiet = backend.socketLookedAt && !sdlHoldsEvents() &&
                               xlib().eventsQueued(sdlDisplay(), QueuedAlready) == 0 &&
                               tickNow() - backend.lastPumpTick < SDL_PUMP_INTERVAL_MS;
            if (!quiet)
                pumpSdl();
#endif
            backend.socketLookedAt = false;
        } else if (backend.videoReady) {
            SDL_Event e;
            while (SDL_PollEvent(&e) != 0)
                translateEvent(e);
        }
        takeRaiseRequests();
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

} // namespace platform

} // namespace tinselby
