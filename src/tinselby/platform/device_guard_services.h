// Services the device guard takes the handheld over with: the taskbar and
// full screen, window geometry, the power manager, the display-timeout event,
// key injection and the registry. Backends without such a service make the
// call do nothing (and report failure where there is a result).
#pragma once

#include <cstdint>

#include <tinselby/platform/window.h>

namespace tinselby {

namespace platform {

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

inline constexpr std::uint32_t SHFS_SHOWTASKBAR = 0x0001;
inline constexpr std::uint32_t SHFS_HIDETASKBAR = 0x0002;
inline constexpr std::uint32_t SHFS_SHOWSIPBUTTON = 0x0004;
inline constexpr std::uint32_t SHFS_HIDESIPBUTTON = 0x0008;
inline constexpr std::uint32_t SHFS_SHOWSTARTICON = 0x0010;
inline constexpr std::uint32_t SHFS_HIDESTARTICON = 0x0020;

bool getWindowRect(WindowHandle window, Rect& rect);
bool showWindow(WindowHandle window, int command);
bool moveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint);
bool shFullScreen(WindowHandle window, std::uint32_t flags);

// Dynamic libraries and the power manager's two functions, looked up by name.
using LibraryHandle = std::uintptr_t;
using PowerHandle = std::uintptr_t;
using SetPowerRequirementFn = PowerHandle (*)(const char* device, int deviceState, std::uint32_t deviceFlags,
                                              const char* system, std::uint32_t stateFlags);
using ReleasePowerRequirementFn = std::uint32_t (*)(PowerHandle requirement);
LibraryHandle loadLibrary(const char* name);
// The named function of the library, or null.
void* getProcAddress(LibraryHandle library, const char* name);
bool freeLibrary(LibraryHandle library);

// Named events.
using EventHandle = std::uintptr_t;
inline constexpr std::uint32_t EVENT_SET = 3;
EventHandle createEvent(bool manualReset, bool initialState, const char* name);
bool eventModify(EventHandle event, std::uint32_t action);
bool closeHandle(EventHandle event);

// Injects a key event as if the user pressed the key.
void keybdEvent(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags, std::uintptr_t extraInfo);

// The registry, under the current user.
using RegistryKey = std::uintptr_t;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_MORE_DATA = 234;
// Opens the key, creating it when absent. ERROR_SUCCESS or an error code.
long regCreateKey(const char* subKey, RegistryKey& key);
// Reads a value: on entry `size` is the buffer's size in bytes, on return the
// value's size. ERROR_MORE_DATA when the buffer is too small (nothing copied).
long regQueryValue(RegistryKey key, const char* name, std::uint32_t& type, void* data, std::uint32_t& size);
long regSetValue(RegistryKey key, const char* name, std::uint32_t type, const void* data, std::uint32_t size);
long regCloseKey(RegistryKey key);

} // namespace platform

} // namespace tinselby
