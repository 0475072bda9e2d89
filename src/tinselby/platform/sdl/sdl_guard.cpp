// Device-guard services on the desktop.
//
// What the card asks of a handheld becomes what a desktop user expects:
// - the power manager's backlight requirement, held from start-up to exit,
//   inhibits the screensaver and display sleep (SDL's inhibition) while the
//   card is also shown and running: not while it is paused in the
//   background, minimised or hidden;
// - the display-timeout event exists but signalling it does nothing;
// - an injected key reaches only the program's own window, through its own
//   message queue; nothing is sent to other programs;
// - there are no key clicks, so the registry has no keys and every registry
//   call fails;
// - there is no taskbar, and the window geometry the card changes is a
//   virtual 176 x 220 rectangle, so the real window is never moved or
//   resized by it (real full screen is the platform layer's F11 / Alt+Enter).
#include <SDL.h>

#include <cstring>

#include <tinselby/platform/device_guard_services.h>
#include <tinselby/platform/sdl/sdl_internal.h>

namespace tinselby {

namespace {

constexpr platform::LibraryHandle CORE_LIBRARY = 0x4001;
constexpr platform::EventHandle DISPLAY_EVENT = 0x5001;
constexpr platform::PowerHandle SCREEN_SAVER_HOLD = 0x6001;

constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;

// The card's idea of its window: where it would be on the handheld.
platform::Rect virtualRect{0, 0, 176, 220};
bool screenRequired = false;

// The desktop's SetPowerRequirement: any requirement keeps the screen on
// while the card is shown and running.
platform::PowerHandle holdScreen(const char*, int, std::uint32_t, const char*, std::uint32_t)
{
    if (!screenRequired) {
        screenRequired = true;
        platform::sdl::setScreenSaverWanted(true);
    }
    return SCREEN_SAVER_HOLD;
}

// The desktop's ReleasePowerRequirement.
std::uint32_t releaseScreen(platform::PowerHandle requirement)
{
    if (requirement != SCREEN_SAVER_HOLD || !screenRequired)
        return ERROR_INVALID_HANDLE;
    screenRequired = false;
    platform::sdl::setScreenSaverWanted(false);
    return 0;
}

} // namespace

namespace platform {

bool getWindowRect(WindowHandle window, Rect& rect)
{
    if (window == 0)
        return false;
    rect = virtualRect;
    return true;
}

// The guard only shows and hides the taskbar, which the desktop does not
// have; the program's real window is never hidden by it.
bool showWindow(WindowHandle window, int)
{
    return window != 0;
}

bool moveWindow(WindowHandle window, int x, int y, int width, int height, bool)
{
    if (window == 0)
        return false;
    // Kept in 64 bits: the card's arithmetic may reach the ends of int.
    virtualRect = {x, y, static_cast<std::int32_t>(std::int64_t{x} + width),
                   static_cast<std::int32_t>(std::int64_t{y} + height)};
    return true;
}

bool shFullScreen(WindowHandle window, std::uint32_t)
{
    return window != 0;
}

LibraryHandle loadLibrary(const char* name)
{
    return name != nullptr && std::strcmp(name, "coredll.dll") == 0 ? CORE_LIBRARY : 0;
}

void* getProcAddress(LibraryHandle library, const char* name)
{
    if (library != CORE_LIBRARY || name == nullptr)
        return nullptr;
    if (std::strcmp(name, "SetPowerRequirement") == 0)
        return reinterpret_cast<void*>(&holdScreen);
    if (std::strcmp(name, "ReleasePowerRequirement") == 0)
        return reinterpret_cast<void*>(&releaseScreen);
    return nullptr;
}

bool freeLibrary(LibraryHandle library)
{
    return library == CORE_LIBRARY;
}

EventHandle createEvent(bool, bool, const char* name)
{
    return name != nullptr ? DISPLAY_EVENT : 0;
}

bool eventModify(EventHandle event, std::uint32_t)
{
    return event == DISPLAY_EVENT;
}

bool closeHandle(EventHandle event)
{
    return event == DISPLAY_EVENT;
}

void keybdEvent(std::uint8_t virtualKey, std::uint8_t, std::uint32_t flags, std::uintptr_t)
{
    // Into this program's queue only, and only while its window exists.
    if (!sdl::windowExists())
        return;
    sdl::postMessage((flags & KEYEVENTF_KEYUP) != 0 ? WM_KEYUP : WM_KEYDOWN, virtualKey, 0);
}

long regCreateKey(const char*, RegistryKey& key)
{
    key = 0;
    return ERROR_ACCESS_DENIED;
}

long regQueryValue(RegistryKey, const char*, std::uint32_t&, void*, std::uint32_t&)
{
    return ERROR_INVALID_HANDLE;
}

long regSetValue(RegistryKey, const char*, std::uint32_t, const void*, std::uint32_t)
{
    return ERROR_INVALID_HANDLE;
}

long regCloseKey(RegistryKey)
{
    return ERROR_INVALID_HANDLE;
}

} // namespace platform

} // namespace tinselby
