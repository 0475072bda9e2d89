// Device-guard services of the simulated device: a taskbar window, window
// geometry, a power manager, named events, key injection and a registry,
// each traced.
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <tinselby/platform/device_guard_services.h>
#include <tinselby/platform/sim/sim_device.h>
#include <tinselby/platform/sim/trace.h>

namespace tinselby {

namespace {

// Each kind of object has one fixed, nonzero handle, so traces agree from run to run and a call
// recognises its object by plain comparison. Zero stays free to mean failure.
constexpr platform::WindowHandle TASKBAR_WINDOW = 0x3001;
constexpr platform::LibraryHandle CORE_LIBRARY = 0x4001;
constexpr platform::EventHandle DISPLAY_EVENT = 0x5001;
constexpr platform::PowerHandle BACKLIGHT_REQUIREMENT = 0x6001;

// The bytes of a value as hex digits, two a byte, "-" for none.
std::string hexBytes(const void* data, std::uint32_t size)
{
    // The high half of a byte comes first: 0x1f gives DIGITS[1] and DIGITS[15], "1f". The four
    // bytes of the shipped "Script" value read "63000000".
    static constexpr char DIGITS[] = "0123456789abcdef";
    if (data == nullptr || size == 0)
        return "-";
    std::string s;
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint8_t b = static_cast<const std::uint8_t*>(data)[i];
        s += DIGITS[b >> 4];
        s += DIGITS[b & 15];
    }
    return s;
}

platform::PowerHandle simSetPowerRequirement(const char* deviceName, int deviceState, std::uint32_t deviceFlags,
                                             const char* system, std::uint32_t stateFlags)
{
    // The result is settled before the trace so that the line can show it. A failed call is traced
    // with handle 0 and adds nothing to the held count.
    const platform::PowerHandle handle = sim::device().config.powerRequirementFails ? 0 : BACKLIGHT_REQUIREMENT;
    sim::detail::trace("SetPowerRequirement", sim::detail::quoted(deviceName), deviceState, deviceFlags,
                       sim::detail::quoted(system), stateFlags, "->", handle);
    if (handle != 0)
        ++sim::device().powerRequirementsHeld;
    return handle;
}

std::uint32_t simReleasePowerRequirement(platform::PowerHandle requirement)
{
    sim::detail::trace("ReleasePowerRequirement", requirement);
    // Only the handle given out above lowers the count, and never below zero, so a call for handle
    // 0 or a repeated release cannot hide a requirement taken later.
    if (requirement == BACKLIGHT_REQUIREMENT && sim::device().powerRequirementsHeld > 0)
        --sim::device().powerRequirementsHeld;
    return 0;
}

// Lets the test's hook run first; a copy, so that the hook may replace itself.
void beforeRegistryCall()
{
    if (const std::function<void()> hook = sim::device().config.onRegistryCall)
        hook();
}

} // namespace

namespace platform {

using sim::detail::quoted;
using sim::detail::trace;

bool getWindowRect(WindowHandle window, Rect& rect)
{
    sim::Device& d = sim::device();
    // The test for 0 is needed because mainWindow is itself 0 until a window exists; without it a
    // null handle would match. On a miss rect keeps the values the caller passed in.
    const bool ok = window != 0 && window == d.mainWindow;
    if (ok)
        rect = d.windowRect;
    trace("GetWindowRect", window, "->", rect.left, rect.top, rect.right, rect.bottom);
    return ok;
}

bool showWindow(WindowHandle window, int command)
{
    sim::Device& d = sim::device();
    trace("ShowWindow", window, command == SW_HIDE ? "SW_HIDE" : command == SW_SHOW ? "SW_SHOW" : "other");
    // The taskbar is the one window whose visibility is changed here, and any command but SW_HIDE
    // counts as showing it. Other handles are traced and refused.
    if (window == TASKBAR_WINDOW && d.config.taskbarPresent) {
        d.taskbarVisible = command != SW_HIDE;
        return true;
    }
    return false;
}

bool moveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint)
{
    sim::Device& d = sim::device();
    trace("MoveWindow", window, x, y, width, height, repaint ? 1 : 0);
    if (window == 0 || window != d.mainWindow)
        return false;
    // The rectangle stores edges, not sizes: x 10 with width 220 gives right 230.
    d.windowRect = {x, y, x + width, y + height};
    return true;
}

bool shFullScreen(WindowHandle window, std::uint32_t flags)
{
    trace("SHFullScreen", window, flags);
    return window != 0;
}

LibraryHandle loadLibrary(const char* name)
{
    const sim::Device& d = sim::device();
    // The name must match exactly, case included. Loads are not counted; each successful one
    // yields the same handle.
    const LibraryHandle h =
        (d.config.coreLibraryPresent && name != nullptr && std::strcmp(name, "coredll.dll") == 0) ? CORE_LIBRARY : 0;
    trace("LoadLibraryW", quoted(name), "->", h);
    return h;
}

void* getProcAddress(LibraryHandle library, const char* name)
{
    const sim::Device& d = sim::device();
    void* f = nullptr;
    // One switch governs both names, so the program finds the pair or neither. The pointers lead
    // to the functions above, which keeps calls made through them traced and counted; their
    // signatures must stay as the caller casts them.
    if (library == CORE_LIBRARY && d.config.powerFunctionsPresent && name != nullptr) {
        if (std::strcmp(name, "SetPowerRequirement") == 0)
            f = reinterpret_cast<void*>(&simSetPowerRequirement);
        else if (std::strcmp(name, "ReleasePowerRequirement") == 0)
            f = reinterpret_cast<void*>(&simReleasePowerRequirement);
    }
    trace("GetProcAddressW", library, quoted(name), "->", f != nullptr ? "found" : "null");
    return f;
}

bool freeLibrary(LibraryHandle library)
{
    trace("FreeLibrary", library);
    return library == CORE_LIBRARY;
}

EventHandle createEvent(bool manualReset, bool initialState, const char* name)
{
    sim::Device& d = sim::device();
    // Every successful call returns the same handle whatever the name, so openEvents counts opens,
    // not distinct events: two creates need two closes to bring it back to 0.
    const EventHandle h = d.config.failCreateEvent ? 0 : DISPLAY_EVENT;
    if (h != 0) {
        ++d.eventsCreated;
        ++d.openEvents;
    }
    trace("CreateEventW", "null", manualReset ? 1 : 0, initialState ? 1 : 0, quoted(name), "->", h);
    return h;
}

bool eventModify(EventHandle event, std::uint32_t action)
{
    trace("EventModify", event, action);
    // Only setting the display event counts as a signal; other actions are just traced.
    if (event == DISPLAY_EVENT && action == EVENT_SET)
        ++sim::device().eventSignals;
    return event != 0;
}

bool closeHandle(EventHandle event)
{
    sim::Device& d = sim::device();
    trace("CloseHandle", event);
    if (event == DISPLAY_EVENT && d.openEvents > 0) {
        --d.openEvents;
        return true;
    }
    return false;
}

void keybdEvent(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags, std::uintptr_t extraInfo)
{
    trace("keybd_event", int{virtualKey}, int{scanCode}, flags, extraInfo);
    // The cost is charged before the key is queued: with keyInjectionMs 5, an injection begun at
    // tick 1000 posts its key-down at 1005. Flag 0x0002 marks a key-up, which posts nothing.
    sim::advanceClock(sim::device().config.keyInjectionMs);
    // A key-down reaches the window that has the focus: the program's own.
    if ((flags & 0x0002) == 0 && sim::device().mainWindow != 0)
        sim::post(WM_KEYDOWN, virtualKey, 0);
}

long regCreateKey(const char* subKey, RegistryKey& key)
{
    beforeRegistryCall();
    sim::Device& d = sim::device();
    long result = ERROR_SUCCESS;
    // The null test must come before the lookup, since count() builds a std::string from subKey.
    if (d.config.registryFails || subKey == nullptr || d.config.failingKeys.count(subKey) != 0) {
        result = 5;  // access denied
        key = 0;
    } else {
        d.config.registry[subKey];  // created when absent
        // Each open gets a fresh number, even for a path already open: 0x7001, then 0x7002. Each
        // therefore needs its own regCloseKey, and a closed handle is not given out again.
        key = d.nextKey++;
        d.keyPaths[key] = subKey;
        ++d.openKeys;
    }
    trace("RegCreateKeyExW", "HKEY_CURRENT_USER", quoted(subKey), "0 null 0 0 null ->", result, key);
    return result;
}

long regQueryValue(RegistryKey key, const char* name, std::uint32_t& type, void* data, std::uint32_t& size)
{
    // The hook runs before anything is looked up, so a value it writes is already what this query
    // finds.
    beforeRegistryCall();
    sim::Device& d = sim::device();
    long result = ERROR_FILE_NOT_FOUND;
    // size is both input and output. The capacity is saved because size is overwritten with the
    // needed length before the two are compared: a 4-byte value and a 2-byte buffer give size 4,
    // ERROR_MORE_DATA and untouched data.
    const std::uint32_t bufferSize = size;
    auto k = d.keyPaths.find(key);
    if (k != d.keyPaths.end() && name != nullptr) {
        auto& values = d.config.registry[k->second];
        auto v = values.find(name);
        if (v != values.end()) {
            type = v->second.type;
            const auto needed = static_cast<std::uint32_t>(v->second.bytes.size());
            size = needed;
            if (needed > bufferSize) {
                result = ERROR_MORE_DATA;
            } else {
                // An empty vector may have a null data(), which memcpy must not be given even for
                // 0 bytes.
                if (needed > 0)
                    std::memcpy(data, v->second.bytes.data(), needed);
                result = ERROR_SUCCESS;
            }
        }
    }
    trace("RegQueryValueExW", key, quoted(name), bufferSize, "->", result, size);
    return result;
}

long regSetValue(RegistryKey key, const char* name, std::uint32_t type, const void* data, std::uint32_t size)
{
    beforeRegistryCall();
    sim::Device& d = sim::device();
    long result = 6;  // invalid handle
    auto k = d.keyPaths.find(key);
    if (k != d.keyPaths.end() && name != nullptr) {
        sim::RegistryValue v;
        v.type = type;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // The bytes are copied, so the caller's buffer need not outlive the call. Type and
        // contents replace an earlier value of that name completely, in the device's own config,
        // where a test can read the outcome.
        v.bytes.assign(bytes, bytes + size);
        d.config.registry[k->second][name] = v;
        result = ERROR_SUCCESS;
    }
    trace("RegSetValueExW", key, quoted(name), type, size, hexBytes(data, size), "->", result);
    return result;
}

long regCloseKey(RegistryKey key)
{
    beforeRegistryCall();
    sim::Device& d = sim::device();
    // Erasing the path makes the handle invalid at once. A second close finds nothing, returns 6
    // and leaves openKeys in step with keyPaths.
    const bool ok = d.keyPaths.erase(key) > 0;
    if (ok)
        --d.openKeys;
    trace("RegCloseKey", key);
    return ok ? ERROR_SUCCESS : 6;
}

} // namespace platform

} // namespace tinselby
