// Events, the loop's sleep and the clock: SDL's events arrive as the
// handheld's window messages; the loop's sleeps wait for the next frame or
// the next event, so the program wakes about once a frame while it runs and
// only for events while it is paused; the tick count is a wrapping 32-bit
// millisecond count.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <tinselby/platform/clock.h>
#include <tinselby/platform/sdl/backend_state.h>
#include <tinselby/platform/sdl/desktop_rules.h>
#include <tinselby/platform/sdl/key_codes.h>
#include <tinselby/platform/window.h>

namespace tinselby {

namespace platform {

namespace sdl {

namespace {

// How often a waiting loop reads a request from another copy that has begun
// to arrive.
constexpr int PENDING_REQUEST_POLL_MS = 10;

// Focus changes are sent, as the handheld's system sends them: the window
// procedure runs at once, inside peekMessage, ahead of anything queued.
void sendFocusChange(std::uint32_t message)
{
    if (backend.window != nullptr && backend.classProc != nullptr) {
        backend.classProc(PROGRAM_WINDOW, message, 0, 0);
        backend.messageSent = true;
    }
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
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, timeout) != 0) {
            translateEvent(e);
            while (SDL_PollEvent(&e) != 0)
                translateEvent(e);
        }
    }
}

} // namespace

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

std::uint32_t tickNow()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);  // wraps through 2^32 like the handheld's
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
