// The card in a web page. The page cannot block in a loop, so it runs the
// shell's frame loop one pass per browser task: tinselbyStep runs a pass and
// says how long the page is to wait before the next one, which is the
// pass's own 1 ms sleep or, when nothing is queued, the time left until the
// next frame is due. The page's events post window messages and ask for a
// pass at once. Escape or F7 end the card as everywhere; the page then shows
// its "play again" screen and may start the card anew.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <tinselby/app/app.h>
#include <tinselby/card/card.h>
#include <tinselby/card/card_text.h>
#include <tinselby/card/greeting.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/clock.h>
#include <tinselby/platform/web/web_backend.h>
#include <tinselby/platform/web/web_input.h>
#include <tinselby/platform/window.h>

namespace tinselby {

extern const ResourceTable programResourceTable;

namespace {

constexpr int STEP_ENDED = -1;            // the card has ended and shut down

bool running = false;
std::string pageGreeting;        // the accepted greeting's bytes for the next start; empty: the card's own
GreetingMapping lastChecked;     // the last text tinselbyCheckGreeting mapped
std::string checkedUnknown;      // ... its characters drawn as the default glyph, described
std::string checkedRefusal;      // ... and why it cannot be used
std::string ownGreeting;         // the card's own greeting as one text, made when first asked for
platform::web::FocusTracker focusTracker;
platform::web::StylusTracker stylusTracker;

void endCard()
{
    shutdownProgram();
    platform::web::endProgramWindow();
    running = false;
}

// The wait before the next pass.
int nextWait()
{
    return platform::web::passWaitMs(platform::web::takeSleepRequest(), platform::web::messagesWaiting(),
                                     platform::getTickCount());
}

} // namespace

} // namespace tinselby

using namespace tinselby;

extern "C" {

// Starts the card: start-up and the card's setup, as on the handheld. The
// wait before the first pass (see tinselbyStep), or -1 when it did not start
// or ended at once. A card still running is left as it is.
EMSCRIPTEN_KEEPALIVE int tinselbyStart()
{
    if (running)
        return 0;
    resetProgramState();
    programModule = &programResourceTable;
    cardGreeting = pageGreeting;
    focusTracker = {};
    stylusTracker = {};
    if (!startProgram(1)) {
        platform::web::endProgramWindow();
        return STEP_ENDED;
    }
    running = true;
    if (quitRequested) {
        endCard();
        return STEP_ENDED;
    }
    return nextWait();
}

// Maps a greeting (UTF-8, `bytes` long) as the card would show it: 0 when it can be
// shown, 1 when it is empty, 2 when it is too long. What it holds that the
// font cannot draw and why it is refused are then read with
// tinselbyCheckedUnknown and tinselbyCheckedRefusal. A NUL inside the text
// is a character like any other.
EMSCRIPTEN_KEEPALIVE int tinselbyCheckGreeting(const char* utf8, std::size_t bytes)
{
    lastChecked = mapGreetingText(utf8 != nullptr ? std::string_view(utf8, bytes) : std::string_view());
    checkedUnknown = describeUnknownCharacters(lastChecked);
    checkedRefusal = greetingRefusal(lastChecked);
    switch (lastChecked.status) {
    case GreetingStatus::Ok:
        return 0;
    case GreetingStatus::Empty:
        return 1;
    case GreetingStatus::TooLong:
        break;
    }
    return 2;
}

// The unknown characters of the last checked greeting ("" when none).
EMSCRIPTEN_KEEPALIVE const char* tinselbyCheckedUnknown()
{
    return checkedUnknown.c_str();
}

// Why the last checked greeting cannot be used ("" when it can).
EMSCRIPTEN_KEEPALIVE const char* tinselbyCheckedRefusal()
{
    return checkedRefusal.c_str();
}

// Chooses the greeting the next start shows: with `use`, the last checked
// one when it can be shown (then 1); otherwise the card's own (then 0).
EMSCRIPTEN_KEEPALIVE int tinselbyUseCheckedGreeting(int use)
{
    const bool ok = use != 0 && lastChecked.status == GreetingStatus::Ok;
    pageGreeting = ok ? lastChecked.bytes : std::string();
    return ok ? 1 : 0;
}

// One pass of the frame loop. The milliseconds to wait before the next pass,
// -2 when only an event can bring work, -1 once the card has ended.
EMSCRIPTEN_KEEPALIVE int tinselbyStep()
{
    if (!running)
        return STEP_ENDED;
    if (!runFramePass()) {
        endCard();
        return STEP_ENDED;
    }
    return nextWait();
}

// A key pressed in the page (KeyboardEvent.key). 1 when the page is to hold
// back the browser's own action for it.
EMSCRIPTEN_KEEPALIVE int tinselbyKey(const char* key)
{
    const int code = platform::web::virtualKeyFromDomKey(key);
    if (code == 0 || !running)
        return 0;
    platform::web::postMessage(platform::WM_KEYDOWN, static_cast<std::uintptr_t>(code), 0);
    return platform::web::holdsBrowserDefault(code) ? 1 : 0;
}

// The page's visibility or its window's focus changed.
EMSCRIPTEN_KEEPALIVE void tinselbyFocus(int pageVisible, int windowFocused)
{
    const std::uint32_t message = platform::web::focusMessage(focusTracker, pageVisible != 0, windowFocused != 0);
    if (message != 0 && running)
        platform::web::postMessage(message, 0, 0);
}

// A pointer event on the page: 0 down, 1 move, 2 up, 3 cancel; the position
// and the canvas's box in CSS pixels.
EMSCRIPTEN_KEEPALIVE void tinselbyPointer(int event, int pointerId, int mainButton, double x, double y,
                                          double canvasLeft, double canvasTop, double canvasWidth,
                                          double canvasHeight)
{
    if (!running || event < 0 || event > 3)
        return;
    const std::uint32_t message = platform::web::stylusMessage(
        stylusTracker, static_cast<platform::web::PointerEvent>(event), pointerId, mainButton != 0);
    if (message == 0)
        return;
    const int px = platform::web::displayCoordinate(x, canvasLeft, canvasWidth, SCREEN_WIDTH);
    const int py = platform::web::displayCoordinate(y, canvasTop, canvasHeight, SCREEN_HEIGHT);
    // wParam: the pen is down (MK_LBUTTON) for presses and moves.
    const std::uintptr_t buttons = message == platform::WM_LBUTTONUP ? 0 : 1;
    platform::web::postMessage(message, buttons, platform::web::pointLParam(px, py));
}

// Ends a running card at once, as Escape would but without waiting for a
// pass (the page's preview and recording stop the card they started). A
// card not running is left as it is.
EMSCRIPTEN_KEEPALIVE void tinselbyStop()
{
    if (running)
        endCard();
}

// The card's own greeting as it reads, without the lead-in: for the page's
// text for screen readers. Valid until the program ends.
EMSCRIPTEN_KEEPALIVE const char* tinselbyOwnGreeting()
{
    if (ownGreeting.empty())
        for (const char* piece : GREETING_PIECES)
            ownGreeting += piece;
    return ownGreeting.c_str();
}

// The scroller's position, in screen pixels: it is -4 after the first frame
// of the scene and again after the frame in which the text, having passed
// across the screen, starts again from the right. 0 when not running.
EMSCRIPTEN_KEEPALIVE std::int32_t tinselbyScrollX()
{
    return running ? scrollX : 0;
}

// The frames of one pass of the running card's greeting, from the first frame
// to the one in which its last character has gone off the left edge: the
// 30 frames before the scene, then 4 pixels a frame over the lead-in and the
// text. A close estimate (the scroller decides by what it draws), for a
// progress bar; 0 when not running.
EMSCRIPTEN_KEEPALIVE std::int32_t tinselbyPassFrames()
{
    if (!running)
        return 0;
    std::int64_t pixels = 0;
    for (const char* p = scrollText; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const std::int32_t g = cardFont.glyphIndex[c];
        if (c == ' ')
            pixels += cardFont.spaceWidth;
        else if (g >= 0 && g <= 255)
            pixels += std::int64_t{cardFont.glyphWidth[g]} + 1;
    }
    // The text starts again once it is wholly left of x = -20 (and scrollX < -200).
    const std::int64_t travel = std::max<std::int64_t>(pixels + 20, 200);
    return static_cast<std::int32_t>(30 + travel / 4 + 2);
}

// The card's back buffer, 176 x 220 RGB565 pixels (null when not running):
// what the last frame drew, for the page's tests.
EMSCRIPTEN_KEEPALIVE const std::uint16_t* tinselbyBackBuffer()
{
    return backBuffer.pixels;
}

// Frames presented since the card started.
EMSCRIPTEN_KEEPALIVE std::uint32_t tinselbyFramesPresented()
{
    return platform::web::framesPresented();
}

} // extern "C"
