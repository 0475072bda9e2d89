/*
 * Converts between the page's terms and the handheld's: keys, focus and pointer events become
 * virtual keys and window messages, positions become packed coordinates, sleep requests become
 * waits and 565 pixels become RGBA. No state is kept here; the trackers belong to the caller, who
 * must pass the same one with each event. A returned message of 0 means there is nothing to post.
 */
#include <tinselby/platform/web/web_input.h>

#include <cmath>
#include <cstring>

#include <tinselby/gfx/surface.h>
#include <tinselby/platform/window.h>

namespace tinselby {

namespace platform::web {

int virtualKeyFromDomKey(const char* key)
{
    if (key == nullptr || key[0] == '\0')
        return 0;
    // A character outside ASCII takes several bytes in UTF-8, so it skips this branch, matches no
    // name and gives 0.
    if (key[1] == '\0') {
        const char c = key[0];
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 'A';
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return c;
        return c == ' ' ? 32 : 0;
    }
    struct Named {
        const char* name;
        int code;
    };
    static constexpr Named NAMED[] = {
        {"Escape", 27},    {"Esc", 27},      {"Tab", 9},         {"Enter", 13},
        {"Backspace", 8},  {"ArrowLeft", 37}, {"ArrowUp", 38},   {"ArrowRight", 39},
        {"ArrowDown", 40}, {"Left", 37},      {"Up", 38},        {"Right", 39},
        {"Down", 40},      {"Spacebar", 32},
    };
    for (const Named& n : NAMED)
        if (std::strcmp(key, n.name) == 0)
            return n.code;
    // F1 .. F12
    if (key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
        int number = key[1] - '0';
        if (key[2] != '\0') {
            if (key[2] < '0' || key[2] > '9' || key[3] != '\0')
                return 0;
            number = number * 10 + (key[2] - '0');
        }
        // F5 gives 116 and F12 gives 123; F13 falls through to 0.
        if (number >= 1 && number <= 12)
            return 111 + number;
    }
    return 0;
}

bool holdsBrowserDefault(int virtualKey)
{
    // 118 is F7, as 111 + 7 above.
    return virtualKey == 27 || virtualKey == 118 || virtualKey == 32 || (virtualKey >= 37 && virtualKey <= 40);
}

std::uint32_t focusMessage(FocusTracker& tracker, bool pageVisible, bool windowFocused)
{
    const bool focus = pageVisible && windowFocused;
    if (focus == tracker.hasFocus)
        return 0;
    tracker.hasFocus = focus;
    return focus ? WM_SETFOCUS : WM_KILLFOCUS;
}

std::uint32_t stylusMessage(StylusTracker& tracker, PointerEvent event, int pointerId, bool mainButton)
{
    switch (event) {
    case PointerEvent::Down:
        // The first pointer down owns the stylus until its own up or cancel; -1 means none, so
        // negative ids are refused.
        if (tracker.pointerId != -1 || !mainButton || pointerId < 0)
            return 0;
        tracker.pointerId = pointerId;
        return WM_LBUTTONDOWN;
    case PointerEvent::Move:
        return tracker.pointerId != -1 && pointerId == tracker.pointerId ? WM_MOUSEMOVE : 0;
    case PointerEvent::Up:
    case PointerEvent::Cancel:
        if (tracker.pointerId == -1 || pointerId != tracker.pointerId)
            return 0;
        tracker.pointerId = -1;
        return WM_LBUTTONUP;
    }
    return 0;
}

int displayCoordinate(double position, double start, double extent, int pixels)
{
    // Written as !(extent > 0) so that a NaN extent is caught too.
    if (!(extent > 0) || pixels <= 0 || !std::isfinite(position) || !std::isfinite(start))
        return 0;
    // Position 110, start 10 and extent 440 over 176 pixels give 100 * 176 / 440 = 40. The limits
    // below are those of the 16 bits pointLParam keeps.
    const double pixel = std::floor((position - start) * pixels / extent);
    if (pixel < -32768)
        return -32768;
    if (pixel > 32767)
        return 32767;
    return static_cast<int>(pixel);
}

std::intptr_t pointLParam(int x, int y)
{
    // Narrowing to 16 bits stops a negative x from spilling into y: (-1, 5) packs to 0x0005ffff.
    const std::uint32_t low = static_cast<std::uint16_t>(x);
    const std::uint32_t high = static_cast<std::uint16_t>(y);
    // The 32-bit value a handheld's message carries, sign-extended alike on
    // 32- and 64-bit builds.
    return static_cast<std::intptr_t>(static_cast<std::int32_t>((high << 16) | low));
}

int passWaitMs(const SleepRequest& sleep, bool messagesWaiting, std::uint32_t nowTick)
{
    if (messagesWaiting || !(sleep.untilTick || sleep.untilMessage))
        return static_cast<int>(sleep.ms);
    if (sleep.untilMessage)
        return WAIT_FOR_EVENT;
    // The signed difference survives the clock's wrap: tick 5 seen from 0xfffffffb is 10 ms ahead.
    // A tick already past gives 0.
    const auto untilTick = static_cast<std::int32_t>(sleep.tick - nowTick);
    return untilTick > 0 ? untilTick : 0;
}

void rgb565ToRgba(const std::uint16_t* pixels, std::uint32_t count, std::uint8_t* rgba)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t p = pixels[i];
        rgba[i * 4] = red8(p);
        rgba[i * 4 + 1] = green8(p);
        rgba[i * 4 + 2] = blue8(p);
        rgba[i * 4 + 3] = 255;
    }
}

} // namespace platform::web

} // namespace tinselby
