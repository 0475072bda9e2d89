/*
 * Decides for the desktop backend how large the window is, how long the loop may wait, when the
 * pointer hides, which display a copy belongs to and whether X11 needs a flush. Each function
 * works from its arguments alone and keeps no state, so the caller supplies the clock and the
 * flags. Tick differences are taken in 32 bits and so survive the counter's wrap.
 */
#include <tinselby/platform/sdl/desktop_rules.h>

#include <algorithm>
#include <cstring>

namespace tinselby {

namespace platform::sdl {

int fittingScale(int usableWidth, int usableHeight, int frameWidth, int frameHeight, int cardWidth,
                 int cardHeight)
{
    if (cardWidth <= 0 || cardHeight <= 0)
        return 1;
    // With 1920 x 1050 usable, no frame and a 176 x 220 card, 10 fit across and 4 down, giving 4.
    // A result below 1 is raised to 1, so the window may then exceed the usable area.
    const int byWidth = (usableWidth - std::max(frameWidth, 0)) / cardWidth;
    const int byHeight = (usableHeight - std::max(frameHeight, 0)) / cardHeight;
    return std::max(1, std::min(byWidth, byHeight));
}

int waitTimeoutMs(const SleepPlan& plan, std::uint32_t now, bool pointerHidePending, std::uint32_t pointerHideTick)
{
    // Each deadline as milliseconds from now; a passed one counts as 0.
    const auto until = [now](std::uint32_t tick) {
        // The signed cast tells future from past across the wrap: tick 5 seen from 0xFFFFFFFB is
        // 10 ms ahead.
        return std::max<std::int64_t>(0, static_cast<std::int32_t>(tick - now));
    };
    std::int64_t wait = plan.untilMessageOnly ? -1 : until(plan.untilTick);
    if (pointerHidePending) {
        const std::int64_t hide = until(pointerHideTick);
        // -1 means no deadline, so it must not reach std::min, where it would win.
        wait = wait < 0 ? hide : std::min(wait, hide);
    }
    return static_cast<int>(wait);
}

bool pointerHidden(bool fullScreen, std::uint32_t now, std::uint32_t lastMotionTick)
{
    return fullScreen || now - lastMotionTick >= POINTER_HIDE_MS;
}

namespace {

// At most this many characters of a name are kept, so that a file path made
// from the key stays within a local socket's address.
constexpr std::size_t KEY_PART_MAX = 40;

void appendSafe(std::string& out, const char* text, std::size_t length)
{
    // The cap holds for each call; names alike in their first 40 characters give the same key.
    for (std::size_t i = 0; i < length && i < KEY_PART_MAX; ++i) {
        const char c = text[i];
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        out += safe ? c : '_';
    }
}

} // namespace

std::string displayKey(const char* x11Display, const char* waylandDisplay)
{
    if (x11Display != nullptr && x11Display[0] != '\0') {
        // [host]:number[.screen]; every screen of a display is one display,
        // and "unix" is the local host.
        const char* colon = std::strrchr(x11Display, ':');
        std::string key = "x11-";
        if (colon == nullptr) {
            appendSafe(key, x11Display, std::strlen(x11Display));
            return key;
        }
        const std::size_t hostLength = static_cast<std::size_t>(colon - x11Display);
        // Both ":0" and "unix:0.1" become "x11-0", while "host:10.0" becomes "x11-host_10".
        if (hostLength > 0 && !(hostLength == 4 && std::strncmp(x11Display, "unix", 4) == 0)) {
            appendSafe(key, x11Display, hostLength);
            key += '_';
        }
        const char* number = colon + 1;
        const char* dot = std::strchr(number, '.');
        appendSafe(key, number, dot != nullptr ? static_cast<std::size_t>(dot - number) : std::strlen(number));
        return key;
    }
    if (waylandDisplay != nullptr && waylandDisplay[0] != '\0') {
        std::string key = "wayland-";
        appendSafe(key, waylandDisplay, std::strlen(waylandDisplay));
        return key;
    }
    return "none";
}

bool x11FlushNeeded(bool presentsWithoutRenderer, bool flushedBefore, unsigned long nextRequest,
                    unsigned long flushedAtRequest)
{
    // An unchanged request number means no request was issued since the last flush.
    return !presentsWithoutRenderer || !flushedBefore || nextRequest != flushedAtRequest;
}

} // namespace platform::sdl

} // namespace tinselby
