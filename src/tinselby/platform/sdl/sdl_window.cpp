// The desktop window: the program's one window and its class, made for SDL
// on the first frame period; its size and place, full screen, the pointer,
// and the program-wide answers the rest of the desktop program asks for.
#include <SDL.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tinselby/platform/call_trace.h>
#include <tinselby/platform/sdl/backend_state.h>
#include <tinselby/platform/sdl/desktop_rules.h>
#include <tinselby/platform/sdl/sdl_internal.h>
#include <tinselby/platform/window.h>

namespace tinselby {

namespace platform {

namespace sdl {

Backend backend;

namespace {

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
    const int fitting = fittingScale(usable.w, usable.h, left + right, top + bottom, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    if (fitting >= scale)
        return;
    const int w = DISPLAY_WIDTH * fitting, h = DISPLAY_HEIGHT * fitting;
    SDL_SetWindowSize(window, w, h);
    SDL_SetWindowPosition(window, usable.x + std::max(0, (usable.w - w - left - right) / 2) + left,
                          usable.y + std::max(0, (usable.h - h - top - bottom) / 2) + top);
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

} // namespace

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

bool isFullScreen()
{
    return backend.window != nullptr && (SDL_GetWindowFlags(backend.window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void updatePointer()
{
    if (backend.window == nullptr)
        return;
    const bool hide = pointerHidden(isFullScreen(), tickNow(), backend.lastPointerMotion);
    if (hide == !backend.pointerShown)
        return;
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
    backend.pointerShown = !hide;
}

namespace {

// Where the window is while it is out of full screen, for going back there
// (see placeWindowWithoutManager).
void rememberWindowedPlace()
{
    SDL_Rect& place = backend.windowedPlace;
    SDL_GetWindowPosition(backend.window, &place.x, &place.y);
    SDL_GetWindowSize(backend.window, &place.w, &place.h);
}

} // namespace

void toggleFullScreen()
{
    if (backend.window == nullptr)
        return;
    const bool fullScreen = !isFullScreen();
    if (fullScreen)
        rememberWindowedPlace();
    SDL_SetWindowFullscreen(backend.window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    placeWindowWithoutManager(fullScreen);
    updatePointer();
}

// The title says when the music is muted; the card's pixels stay the card's.
void toggleMute()
{
    backend.muted = !backend.muted;
    if (backend.window != nullptr)
        SDL_SetWindowTitle(backend.window, backend.muted ? (backend.windowTitle + MUTED_SUFFIX).c_str()
                                                         : backend.windowTitle.c_str());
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
    const WindowSettings settings = backend.settings;
    const int scale = settings.scale > 0 ? settings.scale : fittingScale(usable.w, usable.h, 0, 0, width, height);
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
    setWindowIcons(backend.window);
    backend.windowedPlace = SDL_Rect{x, y, width * scale, height * scale};
    if (backend.windowVisible) {
        SDL_ShowWindow(backend.window);
        if (settings.scale == 0 && !settings.fullScreen)
            fitShownWindow(backend.window, scale);
        if (settings.fullScreen)
            placeWindowWithoutManager(true);
        else
            rememberWindowedPlace();
    }
    backend.lastPointerMotion = tickNow();
    backend.pointerShown = true;
    updatePointer();
    startWaiting();
    if (backend.displayOpen)
        openRenderer();
    if (backend.raiseAsked)
        raiseWindow();
    backend.raiseAsked = false;
}

// ---- shared with the rest of the desktop program ---------------------------

int exitStatus()
{
    return backend.exitStatus;
}

bool raisedRunningCopy()
{
    return backend.raisedRunningCopy;
}

bool windowExists()
{
    return backend.windowCreated;
}

void postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (backend.windowCreated)
        backend.queue.push_back({PROGRAM_WINDOW, message, wParam, lParam});
}

void setWindowSettings(const WindowSettings& settings)
{
    backend.settings = settings;
}

} // namespace sdl

using namespace sdl;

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
        if (backend.instance.askRunningToRaise()) {
            backend.raisedRunningCopy = true;
            return true;
        }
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
    showFrame(false);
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
    backend.x11Socket = -1;
    backend.x11Flushed = false;
    backend.x11Display = nullptr;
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

void traceCall(const char*) {}

} // namespace platform

} // namespace tinselby
