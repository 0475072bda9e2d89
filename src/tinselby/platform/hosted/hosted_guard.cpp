// The device guard's services on a hosted system: see hosted_guard.h.
#include <cstring>

#include <tinselby/platform/device_guard_services.h>
#include <tinselby/platform/hosted/hosted_guard.h>

namespace tinselby {

namespace {

constexpr platform::LibraryHandle CORE_LIBRARY = 0x4001;
constexpr platform::EventHandle DISPLAY_EVENT = 0x5001;
constexpr platform::PowerHandle SCREEN_HOLD = 0x6001;

constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;

// The card's idea of its window: where it would be on the handheld.
platform::Rect virtualRect{0, 0, 176, 220};
bool screenHeld = false;

// SetPowerRequirement: any requirement keeps the screen on.
platform::PowerHandle holdScreen(const char*, int, std::uint32_t, const char*, std::uint32_t)
{
    if (!screenHeld) {
        platform::hosted::holdScreenOn(true);
        screenHeld = true;
    }
    return SCREEN_HOLD;
}

// ReleasePowerRequirement.
std::uint32_t releaseScreen(platform::PowerHandle requirement)
{
    if (requirement != SCREEN_HOLD || !screenHeld)
        return ERROR_INVALID_HANDLE;
    platform::hosted::holdScreenOn(false);
    screenHeld = false;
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
    hosted::postToProgramWindow((flags & KEYEVENTF_KEYUP) != 0 ? WM_KEYUP : WM_KEYDOWN, virtualKey, 0);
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
