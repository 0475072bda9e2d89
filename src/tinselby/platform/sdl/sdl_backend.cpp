// The desktop backend on SDL2: the program's window shows the 176 x 220
// display scaled up by whole numbers; SDL's events arrive as the handheld's
// window messages; the tick count is a wrapping 32-bit millisecond count.
#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <tinselby/image/resource.h>
#include <tinselby/platform/audio_output.h>
#include <tinselby/platform/call_trace.h>
#include <tinselby/platform/clock.h>
#include <tinselby/platform/display.h>
#include <tinselby/platform/sdl/key_codes.h>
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

struct Backend {
    bool videoReady = false;
    WindowProc classProc = nullptr;
    std::string className;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool displayOpen = false;
    bool displaySuspended = false;
    bool framePresented = false;
    std::deque<Message> queue;
    alignas(16) std::uint16_t displayMemory[DISPLAY_WIDTH * DISPLAY_HEIGHT] = {};
    sdl::SingleInstance instance;

    SDL_AudioDeviceID audioDevice = 0;
    AudioRender audioRender = nullptr;
    void* audioUser = nullptr;
    int audioChannels = 2;

    int exitStatus = 0;  // 1 once the program could not do what it was started for
};

Backend backend;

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
    return true;
}

// The largest whole-number scale at which the display fits the usable screen,
// leaving room for the window's frame.
int windowScale()
{
    SDL_Rect usable{0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return 1;
    const int byWidth = (usable.w - 16) / DISPLAY_WIDTH;
    const int byHeight = (usable.h - 48) / DISPLAY_HEIGHT;
    return std::max(1, std::min(byWidth, byHeight));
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

// Redraws the last presented frame: after a present, and when the window is
// exposed or resized. Letterboxed in black at a whole-number scale.
void showFrame()
{
    if (backend.renderer == nullptr || backend.texture == nullptr)
        return;
    SDL_SetRenderDrawColor(backend.renderer, 0, 0, 0, 255);
    SDL_RenderClear(backend.renderer);
    if (backend.framePresented)
        SDL_RenderCopy(backend.renderer, backend.texture, nullptr, nullptr);
    SDL_RenderPresent(backend.renderer);
}

void toggleFullScreen()
{
    if (backend.window == nullptr)
        return;
    const bool full = (SDL_GetWindowFlags(backend.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(backend.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Focus changes are sent, as the handheld's system sends them: the window
// procedure runs at once, inside peekMessage, ahead of anything queued.
void sendFocusChange(std::uint32_t message)
{
    if (backend.window != nullptr && backend.classProc != nullptr)
        backend.classProc(PROGRAM_WINDOW, message, 0, 0);
}

void translateEvent(const SDL_Event& e)
{
    switch (e.type) {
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
    backend.texture = nullptr;
    backend.renderer = nullptr;
    backend.displayOpen = false;
    backend.framePresented = false;
}

void audioCallback(void* user, Uint8* stream, int length)
{
    auto* b = static_cast<Backend*>(user);
    const int frames = length / (2 * b->audioChannels);
    if (b->audioRender != nullptr)
        b->audioRender(b->audioUser, reinterpret_cast<std::int16_t*>(stream), frames);
    else
        std::memset(stream, 0, static_cast<std::size_t>(length));
}

} // namespace

// ---- windows and messages -------------------------------------------------

WindowHandle findWindow(const char* className, const char* title)
{
    // The program's own window is found across processes through the single-
    // instance lock; there are no other programs' windows to find here.
    if (className == nullptr || title == nullptr || className != std::string("Kestrowin") ||
        title != std::string("Kestrowin"))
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
    if (window == PROGRAM_WINDOW && backend.window != nullptr) {
        SDL_RestoreWindow(backend.window);
        SDL_RaiseWindow(backend.window);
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
    if (backend.classProc == nullptr || className == nullptr || backend.className != className || backend.window)
        return 0;
    if (!initVideo())
        return 0;
    const int scale = windowScale();
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if ((style & WS_VISIBLE) == 0)
        flags |= SDL_WINDOW_HIDDEN;
    backend.window = SDL_CreateWindow(title != nullptr ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      width * scale, height * scale, flags);
    if (backend.window == nullptr)
        return 0;
    SDL_SetWindowMinimumSize(backend.window, width, height);
    setWindowIcon(backend.window);
    backend.instance.listen();
    return PROGRAM_WINDOW;
}

bool updateWindow(WindowHandle window)
{
    if (window != PROGRAM_WINDOW)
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
        if (backend.instance.raiseRequested() && backend.window != nullptr) {
            SDL_RestoreWindow(backend.window);
            SDL_RaiseWindow(backend.window);
        }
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
    if (message.window != PROGRAM_WINDOW || backend.window == nullptr || backend.classProc == nullptr)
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
    if (window != PROGRAM_WINDOW || backend.window == nullptr)
        return false;
    if (backend.classProc != nullptr)
        backend.classProc(window, WM_DESTROY, 0, 0);
    releaseDisplay();
    SDL_DestroyWindow(backend.window);
    backend.window = nullptr;
    backend.instance.stopListening();
    return true;
}

void postQuitMessage(int)
{
    backend.queue.clear();
}

// ---- clock ----------------------------------------------------------------

std::uint32_t getTickCount()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);  // wraps through 2^32 like the handheld's
}

void sleepMs(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- display --------------------------------------------------------------

int gxOpenDisplay(WindowHandle window, std::uint32_t)
{
    if (window != PROGRAM_WINDOW || backend.window == nullptr)
        return 0;
    if (backend.displayOpen)
        return 1;
    // No vsync: presenting a frame never waits for the screen, so the frame
    // loop's own pacing holds.
    backend.renderer = SDL_CreateRenderer(backend.window, -1, 0);
    if (backend.renderer == nullptr)
        return 0;
    SDL_RenderSetLogicalSize(backend.renderer, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    SDL_RenderSetIntegerScale(backend.renderer, SDL_TRUE);
    backend.texture = SDL_CreateTexture(backend.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                        DISPLAY_WIDTH, DISPLAY_HEIGHT);
    if (backend.texture == nullptr) {
        releaseDisplay();
        return 0;
    }
    std::memset(backend.displayMemory, 0, sizeof backend.displayMemory);
    backend.displayOpen = true;
    showFrame();
    return 1;
}

int gxOpenInput()
{
    return backend.displayOpen ? 1 : 0;
}

DisplayProperties gxGetDisplayProperties()
{
    DisplayProperties p;
    p.cxWidth = DISPLAY_WIDTH;
    p.cyHeight = DISPLAY_HEIGHT;
    p.cbxPitch = 2;
    p.cbyPitch = DISPLAY_WIDTH * 2;
    p.cBPP = 16;
    p.ffFormat = kfDirect565;
    return p;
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
    SDL_UpdateTexture(backend.texture, nullptr, backend.displayMemory, DISPLAY_WIDTH * 2);
    backend.framePresented = true;
    showFrame();
    return 1;
}

int gxSuspend()
{
    backend.displaySuspended = true;
    return 1;
}

int gxResume()
{
    backend.displaySuspended = false;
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
    if (backend.audioDevice != 0 || render == nullptr || channels < 1 || channels > 2)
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
    want.samples = 1024;
    want.callback = audioCallback;
    want.userdata = &backend;
    // No changes allowed: SDL converts to whatever the device takes.
    backend.audioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (backend.audioDevice == 0) {
        backend.audioRender = nullptr;
        backend.audioUser = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void pauseAudioOutput(bool paused)
{
    if (backend.audioDevice != 0)
        SDL_PauseAudioDevice(backend.audioDevice, paused ? 1 : 0);
}

void closeAudioOutput()
{
    if (backend.audioDevice == 0)
        return;
    SDL_CloseAudioDevice(backend.audioDevice);
    backend.audioDevice = 0;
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

SDL_Window* sdl::window()
{
    return backend.window;
}

void sdl::postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (backend.window != nullptr)
        backend.queue.push_back({PROGRAM_WINDOW, message, wParam, lParam});
}

} // namespace platform

} // namespace tinselby
