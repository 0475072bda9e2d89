// The web page's input reaches the card as the handheld's messages: keys as
// virtual-key codes, visibility and window focus as focus changes, pointers
// as the stylus messages in display pixels, and frames as canvas bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <tinselby/platform/web/web_input.h>
#include <tinselby/platform/window.h>

namespace tinselby {

namespace {

using namespace platform;
using namespace platform::web;

TEST(WebKeys, DomKeysMapToVirtualKeyCodes)
{
    const struct {
        const char* key;
        int code;
    } table[] = {
        {"Escape", 27},    {"Esc", 27},        {"F7", 118},       {"F1", 112},       {"F9", 120},
        {"F10", 121},      {"F12", 123},       {"F13", 0},        {"F0", 0},         {"F1x", 0},
        {"F123", 0},       {"Tab", 9},         {"Enter", 13},     {" ", 32},         {"Spacebar", 32},
        {"Backspace", 8},  {"ArrowLeft", 37},  {"ArrowUp", 38},   {"ArrowRight", 39}, {"ArrowDown", 40},
        {"Up", 38},        {"a", 65},          {"A", 65},         {"z", 90},         {"Z", 90},
        {"0", 48},         {"9", 57},          {"Shift", 0},      {"Control", 0},    {"Dead", 0},
        {"é", 0},          {"?", 0},           {"", 0},           {"Unidentified", 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(virtualKeyFromDomKey(row.key), row.code) << "key \"" << row.key << '"';
    EXPECT_EQ(virtualKeyFromDomKey(nullptr), 0);
}

TEST(WebKeys, OnlyTheCardsKeysAndScrollingKeysHoldBackTheBrowser)
{
    for (const int code : {27, 118, 32, 37, 38, 39, 40})
        EXPECT_TRUE(holdsBrowserDefault(code)) << code;
    // F5 reloads, F11 goes full screen, F12 opens the tools, Tab moves the focus.
    for (const int code : {0, 9, 13, 65, 116, 122, 123, 36, 41})
        EXPECT_FALSE(holdsBrowserDefault(code)) << code;
}

TEST(WebFocus, VisibilityAndWindowFocusBecomeOneFocusChangeEach)
{
    // Each step: the page's visibility, its window's focus, the message due.
    const struct {
        bool visible;
        bool focused;
        std::uint32_t message;
    } steps[] = {
        {true, true, 0},                 // starts with the focus: nothing to say
        {true, false, WM_KILLFOCUS},     // another window took the focus
        {false, false, 0},               // then the tab was hidden too: still one loss
        {false, true, 0},                // focused but hidden: still away
        {true, true, WM_SETFOCUS},       // shown and focused: back
        {true, true, 0},                 // a repeated event changes nothing
        {false, true, WM_KILLFOCUS},     // hidden (a phone's screen off, another tab)
        {true, true, WM_SETFOCUS},
    };
    FocusTracker tracker;
    for (std::size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(focusMessage(tracker, steps[i].visible, steps[i].focused), steps[i].message) << "step " << i;
}

TEST(WebStylus, OnePointerIsFollowedFromPressToRelease)
{
    const struct {
        PointerEvent event;
        int pointer;
        bool mainButton;
        std::uint32_t message;
    } steps[] = {
        {PointerEvent::Move, 1, true, 0},               // a mouse moving with no button down
        {PointerEvent::Down, 1, false, 0},              // its right button
        {PointerEvent::Up, 1, false, 0},
        {PointerEvent::Down, 1, true, WM_LBUTTONDOWN},  // the pen goes down
        {PointerEvent::Move, 1, true, WM_MOUSEMOVE},
        {PointerEvent::Down, 2, true, 0},               // a second finger is ignored
        {PointerEvent::Move, 2, true, 0},
        {PointerEvent::Up, 2, true, 0},
        {PointerEvent::Move, 1, true, WM_MOUSEMOVE},
        {PointerEvent::Up, 1, true, WM_LBUTTONUP},      // the pen goes up
        {PointerEvent::Move, 1, true, 0},
        {PointerEvent::Up, 1, true, 0},                 // no second release
        {PointerEvent::Down, 7, true, WM_LBUTTONDOWN},  // a touch
        {PointerEvent::Cancel, 7, true, WM_LBUTTONUP},  // taken by the browser: the pen still goes up
        {PointerEvent::Cancel, 7, true, 0},
        {PointerEvent::Down, -1, true, 0},              // no pointer
    };
    StylusTracker tracker;
    for (std::size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(stylusMessage(tracker, steps[i].event, steps[i].pointer, steps[i].mainButton), steps[i].message)
            << "step " << i;
}

TEST(WebStylus, PagePositionsBecomeDisplayPixels)
{
    // A canvas at x 40 shown 3 times larger (528 CSS pixels for 176), and one
    // at a fractional scale (a phone's device-pixel ratio).
    const struct {
        double position, start, extent;
        int pixels;
        int pixel;
    } table[] = {
        {40.0, 40.0, 528.0, 176, 0},      {42.9, 40.0, 528.0, 176, 0},   {43.0, 40.0, 528.0, 176, 1},
        {567.9, 40.0, 528.0, 176, 175},   {568.0, 40.0, 528.0, 176, 176}, {39.9, 40.0, 528.0, 176, -1},
        {0.0, 40.0, 528.0, 176, -14},     {100.0, 0.0, 146.5, 220, 150}, {1e12, 0.0, 1.0, 176, 32767},
        {-1e12, 0.0, 1.0, 176, -32768},   {10.0, 0.0, 0.0, 176, 0},      {10.0, 0.0, 100.0, 0, 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(displayCoordinate(row.position, row.start, row.extent, row.pixels), row.pixel)
            << row.position << " on " << row.start << " + " << row.extent;
}

TEST(WebStylus, PositionsTravelAsSigned16BitHalvesOfLParam)
{
    const struct {
        int x, y;
        std::int32_t lParam;
    } table[] = {
        {0, 0, 0},
        {175, 219, (219 << 16) | 175},
        {-1, 5, (5 << 16) | 0xFFFF},
        {3, -2, static_cast<std::int32_t>(0xFFFE0003u)},
        {-32768, 32767, static_cast<std::int32_t>(0x7FFF8000u)},
    };
    for (const auto& row : table) {
        const std::intptr_t l = pointLParam(row.x, row.y);
        EXPECT_EQ(l, row.lParam) << row.x << ", " << row.y;
        // And back as a window procedure reads them.
        EXPECT_EQ(static_cast<std::int16_t>(l & 0xFFFF), row.x);
        EXPECT_EQ(static_cast<std::int16_t>((l >> 16) & 0xFFFF), row.y);
    }
}

TEST(WebPacing, ThePageWaitsUntilTheNextFrameOrAnEventNeverLonger)
{
    // A pass at `now` whose sleep asked for `sleep`, with or without messages waiting.
    const struct {
        const char* what;
        SleepRequest sleep;
        bool messagesWaiting;
        std::uint32_t now;
        int wait;
    } table[] = {
        {"a plain 1 ms sleep", {1, false, 0, false}, false, 5000, 1},
        {"the next frame due in 66 ms", {1, true, 5066, false}, false, 5000, 66},
        {"the next frame due in 1 ms", {1, true, 5001, false}, false, 5000, 1},
        {"the frame is due now", {1, true, 5000, false}, false, 5000, 0},
        {"the frame is overdue", {1, true, 4990, false}, false, 5000, 0},
        {"a message waits: only the pass's own sleep", {1, true, 5066, false}, true, 5000, 1},
        {"suspended: until an event", {1, false, 0, true}, false, 5000, WAIT_FOR_EVENT},
        {"suspended with a message waiting", {1, false, 0, true}, true, 5000, 1},
        {"the tick count wraps before the frame", {1, true, 40, false}, false, 0xFFFFFFF0u, 56},
        {"the frame was due just before the wrap", {1, true, 0xFFFFFFFEu, false}, false, 3, 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(passWaitMs(row.sleep, row.messagesWaiting, row.now), row.wait) << row.what;
}

TEST(WebFrames, Rgb565BecomesOpaqueRgbaWithFullRange)
{
    const std::uint16_t pixels[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x0821};
    const std::uint8_t want[][4] = {
        {0, 0, 0, 255},     {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255},
        {0, 0, 255, 255},   {132, 130, 132, 255}, {8, 4, 8, 255},
    };
    std::vector<std::uint8_t> rgba(std::size(pixels) * 4, 0x55);
    rgb565ToRgba(pixels, static_cast<std::uint32_t>(std::size(pixels)), rgba.data());
    for (std::size_t i = 0; i < std::size(pixels); ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rgba[i * 4 + c], want[i][c]) << "pixel " << std::hex << pixels[i] << " channel " << c;
}

} // namespace

} // namespace tinselby
