// The web backend: the program's window is the page's canvas, the page's
// events arrive as the handheld's window messages (src/tinselby/web/page.js
// posts them), and the tick count is the page's clock in wrapping 32-bit
// milliseconds. Nothing here blocks: a sleep is recorded and the page waits
// before it runs the next pass of the frame loop.
#include <emscripten.h>

#include <cmath>
#include <cstring>
#include <string>

#include <tinselby/platform/call_trace.h>
#include <tinselby/platform/clock.h>
#include <tinselby/platform/display.h>
#include <tinselby/platform/hosted/hosted_guard.h>
#include <tinselby/platform/web/web_backend.h>
#include <tinselby/platform/web/web_input.h>
#include <tinselby/platform/window.h>

namespace tinselby {

namespace platform {
namespace {

constexpr int DISPLAY_WIDTH = 176;
constexpr int DISPLAY_HEIGHT = 220;
constexpr int DISPLAY_PIXELS = DISPLAY_WIDTH * DISPLAY_HEIGHT;
constexpr WindowHandle PROGRAM_WINDOW = 0x1001;

// The one window, its class, the message queue, the display and the pending sleep, shared by the
// program's calls and the page's. The queue is a ring: queueHead is the oldest message and
// queueCount says how many follow from there, wrapping at the end of the array.
struct Backend {
    WindowProc classProc = nullptr;
    std::string className;
    bool windowExists = false;
    bool displayOpen = false;
    bool displaySuspended = false;
    Message queue[web::QUEUE_CAPACITY];
    int queueHead = 0;
    int queueCount = 0;
    web::SleepRequest allowance;   // what the next sleep may last
    web::SleepRequest sleep;       // what the last sleep asked for
    std::uint32_t framesPresented = 0;
    // The program draws here; the page is handed only rgba, which gxEndDraw fills, so it does not
    // see a frame half drawn.
    alignas(16) std::uint16_t displayMemory[DISPLAY_PIXELS] = {};
    alignas(16) std::uint8_t rgba[DISPLAY_PIXELS * 4] = {};
};

Backend backend;

// clang-format off
// The page's clock in milliseconds; the page may run it faster for its tests.
EM_JS(double, pageNowMs, (), { return Module.tinselbyNow ? Module.tinselbyNow() : performance.now(); });
// The pixels reach the script as a number, their address in the module's memory. A page that has
// not set this hook simply shows nothing.
EM_JS(void, pageShowFrame, (const std::uint8_t* rgba, std::uint32_t frame), {
    Module.tinselbyShowFrame && Module.tinselbyShowFrame(rgba, frame);
});
EM_JS(void, pageDisplayOpen, (int open), { Module.tinselbyDisplayOpen && Module.tinselbyDisplayOpen(!!open); });
EM_JS(void, pageHoldScreen, (int hold), { Module.tinselbyHoldScreen && Module.tinselbyHoldScreen(!!hold); });
// clang-format on

void clearQueue()
{
    backend.queueHead = 0;
    backend.queueCount = 0;
}

} // namespace

// ---- windows and messages -------------------------------------------------

// Each page is its own card: another tab's copy is not this one's to find.
WindowHandle findWindow(const char*, const char*)
{
    return 0;
}

bool setForegroundWindow(WindowHandle window)
{
    return window == PROGRAM_WINDOW && backend.windowExists;
}

std::uint16_t registerClass(const WindowClass& windowClass)
{
    // A null name must be refused before it is assigned to the std::string below. The 0 returned
    // means failure; success is any nonzero value.
    if (windowClass.windowProc == nullptr || windowClass.className == nullptr)
        return 0;
    backend.classProc = windowClass.windowProc;
    backend.className = windowClass.className;
    return 0xC001;
}

WindowHandle createWindow(std::uint32_t, const char* className, const char*, std::uint32_t, int, int, int, int,
                          InstanceHandle)
{
    // One window at a time, and only after registerClass with the same name. Ending a window also
    // forgets the class, so each new run has to register again.
    if (backend.classProc == nullptr || className == nullptr || backend.className != className ||
        backend.windowExists)
        return 0;
    backend.windowExists = true;
    // destroyWindow leaves the queue as it was, so without this a new window could receive its
    // predecessor's messages.
    clearQueue();
    return PROGRAM_WINDOW;
}

bool updateWindow(WindowHandle window)
{
    return window == PROGRAM_WINDOW && backend.windowExists;
}

bool peekMessage(Message& message)
{
    if (backend.queueCount == 0)
        return false;
    // Oldest first; after slot 255 the head returns to 0.
    message = backend.queue[backend.queueHead];
    backend.queueHead = (backend.queueHead + 1) % web::QUEUE_CAPACITY;
    --backend.queueCount;
    return true;
}

bool translateMessage(const Message&)
{
    return true;
}

long dispatchMessage(const Message& message)
{
    // A message taken from the queue before the window went can still arrive here, when there is
    // no procedure left to call.
    if (message.window != PROGRAM_WINDOW || !backend.windowExists || backend.classProc == nullptr)
        return 0;
    return backend.classProc(message.window, message.message, message.wParam, message.lParam);
}

long defWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t, std::intptr_t)
{
    // A close the program does not handle itself ends the window, and through destroyWindow its
    // procedure gets WM_DESTROY before this returns.
    if (message == WM_CLOSE)
        destroyWindow(window);
    return 0;
}

bool destroyWindow(WindowHandle window)
{
    if (window != PROGRAM_WINDOW || !backend.windowExists)
        return false;
    // WM_DESTROY is a direct call, not queued, and comes while the window still exists, so the
    // handler can still use its handle. Clearing the state first would leave no procedure to call.
    if (backend.classProc != nullptr)
        backend.classProc(window, WM_DESTROY, 0, 0);
    backend.windowExists = false;
    backend.classProc = nullptr;
    backend.className.clear();
    return true;
}

void postQuitMessage(int)
{
    // The exit code is not kept and no quit message is queued; waiting input is dropped so that
    // later passes do not handle it.
    clearQueue();
}

// ---- clock ----------------------------------------------------------------

std::uint32_t getTickCount()
{
    // Whole milliseconds, wrapping through 2^32 like the handheld's count.
    const double ms = std::floor(pageNowMs());
    // The remainder is taken before the cast because converting a double that is out of range is
    // undefined. A clock of 4294967300.7 is floored to 4294967300 and becomes 4.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::fmod(ms, 4294967296.0)));
}

// Nothing here waits: the page runs the next pass when the sleep is over.
void sleepMs(std::uint32_t ms)
{
    // The allowance moves into this sleep and is then cleared, so it holds for one sleep only.
    // allowSleepUntilMessage followed by sleepMs(50) leaves a request with ms 50 and untilMessage
    // set. A second sleep before the page takes the request replaces it.
    backend.sleep = backend.allowance;
    backend.sleep.ms = ms;
    backend.allowance = {};
}

void allowSleepUntil(std::uint32_t tick)
{
    // This may be combined with allowSleepUntilMessage before one sleep; passWaitMs then lets the
    // message allowance win.
    backend.allowance.untilTick = true;
    backend.allowance.tick = tick;
}

void allowSleepUntilMessage()
{
    backend.allowance.untilMessage = true;
}

// ---- display --------------------------------------------------------------

int gxOpenDisplay(WindowHandle window, std::uint32_t)
{
    if (window != PROGRAM_WINDOW || !backend.windowExists)
        return 0;
    // Opening an open display succeeds and changes nothing. A real opening starts from black, ends
    // any suspension and restarts the frame count.
    if (!backend.displayOpen) {
        std::memset(backend.displayMemory, 0, sizeof backend.displayMemory);
        backend.displayOpen = true;
        backend.displaySuspended = false;
        backend.framesPresented = 0;
        pageDisplayOpen(1);
    }
    return 1;
}

int gxOpenInput()
{
    return backend.displayOpen ? 1 : 0;
}

DisplayProperties gxGetDisplayProperties()
{
    return packedRgb565Display(DISPLAY_WIDTH, DISPLAY_HEIGHT);
}

void* gxBeginDraw()
{
    // Null tells the program there is nothing to draw into. Otherwise it is the same buffer each
    // time, still holding what was drawn last.
    if (!backend.displayOpen || backend.displaySuspended)
        return nullptr;
    return backend.displayMemory;
}

int gxEndDraw()
{
    if (!backend.displayOpen || backend.displaySuspended)
        return 0;
    // The conversion comes before the page is called, as the page reads rgba. The first frame
    // after opening is number 1.
    web::rgb565ToRgba(backend.displayMemory, DISPLAY_PIXELS, backend.rgba);
    ++backend.framesPresented;
    pageShowFrame(backend.rgba, backend.framesPresented);
    return 1;
}

int gxSuspend()
{
    backend.displaySuspended = true;
    return 1;
}

int gxResume()
{
    backend.displaySuspended = false;
    return 1;
}

int gxCloseInput()
{
    return 1;
}

int gxCloseDisplay()
{
    // The page is told only when an open display closes, so a repeated close is silent.
    if (backend.displayOpen)
        pageDisplayOpen(0);
    backend.displayOpen = false;
    return 1;
}

void traceCall(const char*) {}

// ---- the device guard's hosted services --------------------------------------

void hosted::holdScreenOn(bool hold)
{
    pageHoldScreen(hold ? 1 : 0);
}

bool hosted::postToProgramWindow(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // This uses the same queue as the page's events, so the order between them is kept, and it
    // fails likewise when the queue is full or no window exists.
    return web::postMessage(message, wParam, lParam);
}

// ---- the page's side ----------------------------------------------------------

bool web::postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!backend.windowExists || backend.queueCount == web::QUEUE_CAPACITY)
        return false;
    // The next free slot, wrapped: head 250 with 10 waiting gives 260 % 256 = 4. In a full queue
    // this would be the head itself, which is why that case is refused above.
    const int tail = (backend.queueHead + backend.queueCount) % web::QUEUE_CAPACITY;
    backend.queue[tail] = {PROGRAM_WINDOW, message, wParam, lParam};
    ++backend.queueCount;
    return true;
}

bool web::messagesWaiting()
{
    return backend.queueCount > 0;
}

web::SleepRequest web::takeSleepRequest()
{
    const SleepRequest request = backend.sleep;
    // Cleared so that a pass without a sleep does not repeat the previous pass's wait.
    backend.sleep = {};
    return request;
}

const std::uint8_t* web::frameRgba()
{
    return backend.rgba;
}

std::uint32_t web::framesPresented()
{
    return backend.framesPresented;
}

void web::endProgramWindow()
{
    // Closing the display here makes the next gxOpenDisplay start afresh. rgba and the frame count
    // are left, so the last picture stays readable until then.
    backend.windowExists = false;
    backend.classProc = nullptr;
    backend.className.clear();
    backend.displayOpen = false;
    clearQueue();
}

} // namespace platform

} // namespace tinselby
