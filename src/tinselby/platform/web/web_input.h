// The web page's input as the handheld's window messages: keys as
// virtual-key codes, the page's focus and visibility as focus changes, and
// mouse and touch pointers as the stylus messages. Pure functions of their
// arguments and a small state record each, so the page's glue stays thin.
#pragma once

#include <cstdint>

namespace tinselby {

namespace platform::web {

// KeyboardEvent.key as a virtual-key code: Escape 27, Tab 9, Enter 13, Space
// 32, Backspace 8, arrows 37-40, digits 48-57, letters in either case 65-90,
// F1-F12 112-123; 0 for keys the card never sees (and for null).
int virtualKeyFromDomKey(const char* key);
// True for the codes whose browser action the page holds back while the card
// runs: Escape and F7 (which end the card; F7 would toggle caret browsing),
// Space and the arrows (which would scroll). Other keys keep their meaning
// in the browser (F5 reloads, F11 goes full screen, Tab moves the focus).
bool holdsBrowserDefault(int virtualKey);

// The card has the focus while the page is visible and its window focused.
struct FocusTracker {
    bool hasFocus = true;   // what the card was last told
};
// The focus message the change calls for, WM_KILLFOCUS or WM_SETFOCUS, or 0
// when the card's focus stays as it was.
std::uint32_t focusMessage(FocusTracker& tracker, bool pageVisible, bool windowFocused);

// Pointer events in the order the page receives them.
enum class PointerEvent { Down, Move, Up, Cancel };
// One pen: the first pointer that goes down is followed until it goes up or
// is cancelled; other pointers (a second finger) are ignored meanwhile.
struct StylusTracker {
    int pointerId = -1;     // the pointer being followed, -1 when the pen is up
};
// The stylus message for the event: WM_LBUTTONDOWN on the followed pointer's
// press (the main button of a mouse, any touch or pen), WM_MOUSEMOVE while it
// is down, WM_LBUTTONUP on its release or cancellation; 0 for anything else
// (moves of a mouse with no button down, other pointers, other buttons).
// `mainButton` is true for a press of the mouse's main button, a touch or a pen.
std::uint32_t stylusMessage(StylusTracker& tracker, PointerEvent event, int pointerId, bool mainButton);

// A position in the page (CSS pixels, fractional) as a display pixel: the
// canvas starts at `start` and is `extent` long for `pixels` display pixels.
// Positions outside the canvas give pixels outside 0..pixels-1 (a drag may
// leave it), clamped to the signed 16-bit range a message carries.
int displayCoordinate(double position, double start, double extent, int pixels);
// The message's lParam for a position: x in the low 16 bits, y in the high,
// each as a signed 16-bit value.
std::intptr_t pointLParam(int x, int y);

// What a pass's sleep asked for: its milliseconds, and whether it may last
// until a tick (the next frame is due then) or until a message arrives
// (suspended), as allowSleepUntil and allowSleepUntilMessage said before it.
struct SleepRequest {
    std::uint32_t ms = 0;
    bool untilTick = false;
    std::uint32_t tick = 0;
    bool untilMessage = false;
};
inline constexpr int WAIT_FOR_EVENT = -2;   // only an event brings work

// How long the page waits before the next pass of the frame loop, in
// milliseconds, after a pass whose sleep asked for `sleep`, at `nowTick`:
// the sleep's own milliseconds while messages wait or when nothing longer
// was allowed; else until the allowed tick (0 when it has passed, the tick
// count's wrap taken into account), or WAIT_FOR_EVENT.
int passWaitMs(const SleepRequest& sleep, bool messagesWaiting, std::uint32_t nowTick);

// One frame of RGB565 pixels as RGBA bytes for the canvas (opaque, channels
// widened by repeating their top bits, as red8/green8/blue8 do).
void rgb565ToRgba(const std::uint16_t* pixels, std::uint32_t count, std::uint8_t* rgba);

} // namespace platform::web

} // namespace tinselby
