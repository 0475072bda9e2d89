#include <tinselby/app/device_guard.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include <tinselby/app/app.h>
#include <tinselby/platform/clock.h>

namespace tinselby {

std::uint16_t windowShift = 0;
platform::PowerHandle backlightRequirement = 0;
platform::EventHandle keepAwakeEvent = 0;
std::uint32_t lastKeepAwakeTick = 0;

namespace {

constexpr const char* TASKBAR_CLASS = "HHTaskbar";
constexpr std::uint32_t FULL_SCREEN_FLAGS =
    platform::SHFS_HIDETASKBAR | platform::SHFS_HIDESIPBUTTON | platform::SHFS_HIDESTARTICON;  // 42
constexpr std::uint32_t NORMAL_SCREEN_FLAGS =
    platform::SHFS_SHOWTASKBAR | platform::SHFS_SHOWSIPBUTTON | platform::SHFS_SHOWSTARTICON;  // 21

constexpr const char* CORE_LIBRARY = "coredll.dll";
constexpr const char* BACKLIGHT_DEVICE = "BKL1:";
constexpr int POWER_STATE_FULL = 0;       // D0
constexpr std::uint32_t POWER_NAME = 1;   // the device argument is a device name

constexpr std::uint32_t KEEP_AWAKE_MS = 3000;
constexpr const char* DISPLAY_TIMEOUT_EVENT = "TIMEOUTDISPLAYOFF";
constexpr std::uint8_t VK_TAB = 9;

constexpr const char* KEY_CLICK_KEY = "ControlPanel\\Sounds\\Keypress";
constexpr const char* BACKUP_KEY = "Software\\Quarvel\\Skelvane";
constexpr const char* BEEP_MODE = "BeepMode";
constexpr const char* SCRIPT = "Script";
// In the backup key: which of the two values the backup holds for a card
// that is running (or was killed while running). 0 or absent: none.
constexpr const char* IN_USE = "InUse";
constexpr std::uint32_t HOLDS_BEEP_MODE = 1;
constexpr std::uint32_t HOLDS_SCRIPT = 2;

constexpr std::uint32_t SCRIPT_BYTES = 4;  // one UTF-16 character and its terminator

// The two key-click values as read from one key. A value counts as read
// only when it exists, has the expected type and fits its buffer; the bytes
// past `scriptSize` stay zero.
struct KeyClickValues {
    bool beepModeRead = false;
    std::uint32_t beepMode = 0;
    bool scriptRead = false;
    std::uint8_t script[SCRIPT_BYTES] = {};
    std::uint32_t scriptSize = 0;  // bytes the value holds, at most SCRIPT_BYTES
};

// What silenceKeyClicks read from the system key before switching it off.
KeyClickValues savedKeyClicks;

// A REG_DWORD of exactly 4 bytes, or false.
bool readDword(platform::RegistryKey key, const char* name, std::uint32_t& value)
{
    std::uint8_t bytes[4] = {};
    std::uint32_t type = 0;
    std::uint32_t size = sizeof bytes;
    if (platform::regQueryValue(key, name, type, bytes, size) != platform::ERROR_SUCCESS ||
        type != platform::REG_DWORD || size != sizeof bytes)
        return false;
    std::memcpy(&value, bytes, sizeof value);
    return true;
}

void readKeyClicks(platform::RegistryKey key, KeyClickValues& values)
{
    values = KeyClickValues{};
    values.beepModeRead = readDword(key, BEEP_MODE, values.beepMode);

    std::uint32_t type = 0;
    std::uint32_t size = SCRIPT_BYTES;
    // A longer "Script" does not fit (ERROR_MORE_DATA) and is not read.
    if (platform::regQueryValue(key, SCRIPT, type, values.script, size) == platform::ERROR_SUCCESS &&
        type == platform::REG_SZ && size <= SCRIPT_BYTES) {
        values.scriptRead = true;
        values.scriptSize = size;
    } else {
        std::memset(values.script, 0, sizeof values.script);
    }
}

bool writeDword(platform::RegistryKey key, const char* name, std::uint32_t value)
{
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    return platform::regSetValue(key, name, platform::REG_DWORD, bytes, sizeof bytes) == platform::ERROR_SUCCESS;
}

bool writeScript(platform::RegistryKey key, const std::uint8_t* bytes, std::uint32_t size)
{
    return platform::regSetValue(key, SCRIPT, platform::REG_SZ, bytes, size) == platform::ERROR_SUCCESS;
}

// The system key as silenceKeyClicks leaves it: clicks off, an empty script.
bool isSwitchedOffBeepMode(const KeyClickValues& v)
{
    return v.beepModeRead && v.beepMode == 0;
}

bool isSwitchedOffScript(const KeyClickValues& v)
{
    static constexpr std::uint8_t EMPTY[SCRIPT_BYTES] = {};
    return v.scriptRead && v.scriptSize == SCRIPT_BYTES && std::memcmp(v.script, EMPTY, SCRIPT_BYTES) == 0;
}

int clampToInt(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// The shared steps of entering and leaving full screen. Without a window only
// the taskbar is hidden or shown.
void changeFullScreen(bool enter)
{
    platform::Rect rect;
    const bool haveRect = mainWindow != 0 && platform::getWindowRect(mainWindow, rect);
    const platform::WindowHandle taskbar = platform::findWindow(TASKBAR_CLASS, nullptr);
    if (mainWindow != 0)
        platform::shFullScreen(mainWindow, enter ? FULL_SCREEN_FLAGS : NORMAL_SCREEN_FLAGS);
    if (taskbar != 0)
        platform::showWindow(taskbar, enter ? platform::SW_HIDE : platform::SW_SHOW);
    if (!haveRect)
        return;  // no window, or its rectangle could not be read: nothing to move it by
    // Width and height come from the right and bottom edges, not from
    // right - left and bottom - top: with the window at 0, 0, 176 x 220 and
    // a shift of 110, leaving gives 0, 110, 176 x 0 and entering turns that
    // back into 0, 0, 176 x 220, so a focus loss and regain close the cycle.
    const std::int64_t shift = windowShift;
    const std::int64_t y = enter ? rect.top - shift : rect.top + shift;
    const std::int64_t height = enter ? rect.bottom + shift : rect.bottom - 2 * shift;
    platform::moveWindow(mainWindow, rect.left, clampToInt(y), rect.right, clampToInt(height), true);
}

} // namespace

void enterFullScreen()
{
    changeFullScreen(true);
}

void leaveFullScreen()
{
    changeFullScreen(false);
}

// The power functions are looked up by name each time, so the program also
// runs where the power manager does not have them.
void holdBacklight()
{
    const platform::LibraryHandle library = platform::loadLibrary(CORE_LIBRARY);
    if (library == 0)
        return;
    const auto setPowerRequirement =
        reinterpret_cast<platform::SetPowerRequirementFn>(platform::getProcAddress(library, "SetPowerRequirement"));
    if (setPowerRequirement != nullptr)
        backlightRequirement = setPowerRequirement(BACKLIGHT_DEVICE, POWER_STATE_FULL, POWER_NAME, nullptr, 0);
    platform::freeLibrary(library);
}

void releaseBacklight()
{
    const platform::LibraryHandle library = platform::loadLibrary(CORE_LIBRARY);
    if (library == 0)
        return;
    const auto releasePowerRequirement = reinterpret_cast<platform::ReleasePowerRequirementFn>(
        platform::getProcAddress(library, "ReleasePowerRequirement"));
    if (releasePowerRequirement != nullptr && backlightRequirement != 0) {
        releasePowerRequirement(backlightRequirement);
        backlightRequirement = 0;
    }
    platform::freeLibrary(library);
}

void keepAwake()
{
    if (platform::getTickCount() - lastKeepAwakeTick <= KEEP_AWAKE_MS)  // unsigned: wraps through 2^32
        return;
    // Opens the system's event when it has one of that name; a failure is
    // tried again at the next action.
    if (keepAwakeEvent == 0)
        keepAwakeEvent = platform::createEvent(false, false, DISPLAY_TIMEOUT_EVENT);
    if (keepAwakeEvent != 0)
        platform::eventModify(keepAwakeEvent, platform::EVENT_SET);
    // A key-down alone; it reaches this program's window, which ignores Tab.
    platform::keybdEvent(VK_TAB, 0, 0, 0);
    lastKeepAwakeTick = platform::getTickCount();
}

KeyClickRun keyClickRun;

namespace {

// Puts the mark back when it reads as anything but `holds`.
void keepMark(std::uint32_t holds)
{
    platform::RegistryKey key = 0;
    if (platform::regCreateKey(BACKUP_KEY, key) != platform::ERROR_SUCCESS)
        return;
    std::uint32_t inUse = 0;
    if (!readDword(key, IN_USE, inUse) || inUse != holds)
        writeDword(key, IN_USE, holds);
    platform::regCloseKey(key);
}

} // namespace

// The user's settings are backed up and marked in use before the system key
// is touched, and only values that are backed up are switched off, so a run
// killed at any point leaves either the settings untouched or a backup that
// the next start keeps and its end restores. A value that cannot be read is
// neither backed up nor switched off.
//
// The mark is read before the system key: a run that is ending writes the
// settings back before it clears the mark, so a start that finds no mark
// reads the settings as they were given back, never the switched-off values
// of the run that is ending.
void silenceKeyClicks(KeyClickRun& run)
{
    run = KeyClickRun{};
    platform::RegistryKey key = 0;
    std::uint32_t inUse = 0;
    if (platform::regCreateKey(BACKUP_KEY, key) != platform::ERROR_SUCCESS)
        return;  // nowhere to back them up: the clicks are left alone
    if (!readDword(key, IN_USE, inUse))
        inUse = 0;
    platform::regCloseKey(key);

    KeyClickValues& current = savedKeyClicks;
    current = KeyClickValues{};
    if (platform::regCreateKey(KEY_CLICK_KEY, key) == platform::ERROR_SUCCESS) {
        readKeyClicks(key, current);
        platform::regCloseKey(key);
    }

    std::uint32_t backedUp = 0;  // HOLDS_* of the values the backup key holds for this run
    if (platform::regCreateKey(BACKUP_KEY, key) == platform::ERROR_SUCCESS) {
        // A mark left by a run that did not end (or that is ending now): its
        // backup holds the user's settings and is kept while the system key
        // still holds the switched-off value; a value changed since then,
        // even to one that cannot be read, is the user's own.
        if ((inUse & HOLDS_BEEP_MODE) != 0 && isSwitchedOffBeepMode(current))
            backedUp |= HOLDS_BEEP_MODE;
        else if (current.beepModeRead && writeDword(key, BEEP_MODE, current.beepMode))
            backedUp |= HOLDS_BEEP_MODE;
        if ((inUse & HOLDS_SCRIPT) != 0 && isSwitchedOffScript(current))
            backedUp |= HOLDS_SCRIPT;
        else if (current.scriptRead && writeScript(key, current.script, current.scriptSize))
            backedUp |= HOLDS_SCRIPT;
        // Written even when unchanged: a run ending meanwhile may have just
        // cleared it.
        if ((backedUp != 0 || inUse != 0) && !writeDword(key, IN_USE, backedUp))
            backedUp = 0;  // without the mark nothing would restore them: leave the clicks alone
        platform::regCloseKey(key);
    }

    const bool offBeepMode = (backedUp & HOLDS_BEEP_MODE) != 0 && current.beepModeRead;
    const bool offScript = (backedUp & HOLDS_SCRIPT) != 0 && current.scriptRead;
    if ((offBeepMode || offScript) && platform::regCreateKey(KEY_CLICK_KEY, key) == platform::ERROR_SUCCESS) {
        if (offBeepMode)
            writeDword(key, BEEP_MODE, 0);
        if (offScript) {
            static constexpr std::uint8_t EMPTY[SCRIPT_BYTES] = {};
            writeScript(key, EMPTY, SCRIPT_BYTES);
        }
        platform::regCloseKey(key);
        // A run that ended meanwhile may have cleared the mark after it was
        // written; with the clicks now off it must be there.
        keepMark(backedUp);
    }
    run.holds = backedUp;
}

// Writes back the values this run backed up, then clears the mark. When the
// system key cannot be written the mark stays, so that the next start keeps
// the backup and its end tries again. When, after the mark is cleared, the
// system key no longer reads as written, another run has started meanwhile
// and switched the clicks off: the mark is put back for that run.
void restoreKeyClicks(const KeyClickRun& run)
{
    if ((run.holds & (HOLDS_BEEP_MODE | HOLDS_SCRIPT)) == 0)
        return;
    platform::RegistryKey key = 0;
    if (platform::regCreateKey(BACKUP_KEY, key) != platform::ERROR_SUCCESS)
        return;
    KeyClickValues backup;
    readKeyClicks(key, backup);
    platform::regCloseKey(key);

    const bool beepMode = (run.holds & HOLDS_BEEP_MODE) != 0 && backup.beepModeRead;
    const bool script = (run.holds & HOLDS_SCRIPT) != 0 && backup.scriptRead;
    bool restored = true;
    if (beepMode || script) {
        restored = false;
        if (platform::regCreateKey(KEY_CLICK_KEY, key) == platform::ERROR_SUCCESS) {
            restored = true;
            if (beepMode)
                restored = writeDword(key, BEEP_MODE, backup.beepMode) && restored;
            if (script)
                restored = writeScript(key, backup.script, backup.scriptSize) && restored;
            platform::regCloseKey(key);
        }
    }
    if (!restored || platform::regCreateKey(BACKUP_KEY, key) != platform::ERROR_SUCCESS)
        return;
    writeDword(key, IN_USE, 0);
    platform::regCloseKey(key);

    // A run that started meanwhile has switched the settings off again and
    // holds the backup: its mark must outlive this run's end.
    if (!(beepMode || script) || platform::regCreateKey(KEY_CLICK_KEY, key) != platform::ERROR_SUCCESS)
        return;
    KeyClickValues now;
    readKeyClicks(key, now);
    platform::regCloseKey(key);
    const bool asWritten =
        (!beepMode || (now.beepModeRead && now.beepMode == backup.beepMode)) &&
        (!script || (now.scriptRead && now.scriptSize == backup.scriptSize &&
                     std::memcmp(now.script, backup.script, SCRIPT_BYTES) == 0));
    if (!asWritten)
        keepMark(run.holds);
}

void silenceKeyClicks()
{
    silenceKeyClicks(keyClickRun);
}

void restoreKeyClicks()
{
    restoreKeyClicks(keyClickRun);
}

void closeKeepAwakeEvent()
{
    if (keepAwakeEvent == 0)
        return;
    platform::closeHandle(keepAwakeEvent);
    keepAwakeEvent = 0;
}

void resetDeviceGuard()
{
    windowShift = 0;
    backlightRequirement = 0;
    keepAwakeEvent = 0;
    lastKeepAwakeTick = 0;
    savedKeyClicks = KeyClickValues{};
    keyClickRun = KeyClickRun{};
}

} // namespace tinselby
