#include <tinselby/app/app.h>

#include <cstring>

#include <tinselby/app/device_guard.h>
#include <tinselby/app/input.h>
#include <tinselby/audio/audio.h>
#include <tinselby/card/card.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/image/files.h>
#include <tinselby/platform/clock.h>
#include <tinselby/platform/display.h>

namespace tinselby {

platform::WindowHandle mainWindow = 0;
bool suspended = false;
bool quitRequested = false;
DisplayInfo displayInfo;
FrameClock frameClock;

namespace {

// The display's full properties, read once when the display opens.
platform::DisplayProperties displayProperties;

constexpr const char* WINDOW_NAME = "Kestrowin";

// Step 7's failure exit: nothing of the audio, registry or backlight has been
// touched yet.
bool failDisplayOpen()
{
    leaveFullScreen();
    releaseProgramDirectory();
    return false;
}

} // namespace

bool runFramePass()
{
    platform::Message message;
    if (platform::peekMessage(message)) {
        platform::translateMessage(message);
        platform::dispatchMessage(message);
    }
    if (!suspended) {
        // The difference is taken modulo 2^32 and compared as a signed
        // value, so the wrap of the tick count does not stall the loop.
        frameClock.elapsedMs = static_cast<std::int32_t>(platform::getTickCount() - frameClock.lastFrameTick);
        keepAwake();
        if (frameClock.elapsedMs >= frameClock.periodMs) {
            frameClock.lastFrameTick = platform::getTickCount();
            drawCardFrame();
            presentFrame();
        }
    }
    // Nothing is due before the next frame, and nothing at all while
    // suspended until a message comes; a platform that can wait for
    // input sleeps that long. Once quitting, the sleep stays 1 ms.
    if (!quitRequested) {
        if (suspended)
            platform::allowSleepUntilMessage();
        else
            platform::allowSleepUntil(frameClock.lastFrameTick + static_cast<std::uint32_t>(frameClock.periodMs));
    }
    platform::sleepMs(1);
    return !quitRequested;
}

void shutdownProgram()
{
    closeOutputs();
    releaseProgramDirectory();
    backBuffer.release();
    leaveFullScreen();
    releaseBacklight();
    restoreKeyClicks();
    closeKeepAwakeEvent();
    platform::postQuitMessage(0);
}

void FrameClock::setRate(int fps)
{
    if (fps < 1)  // callers pass at least 1; a smaller rate would divide by zero
        fps = 1;
    periodMs = 1000 / fps;
}

int programMain(platform::InstanceHandle instance)
{
    if (!startProgram(instance))
        return 0;
    // A card that refused the display skips the loop.
    if (!quitRequested)
        while (runFramePass()) {
        }
    shutdownProgram();
    return 0;
}

bool startProgram(platform::InstanceHandle instance)
{
    initProgramDirectory();

    if (const platform::WindowHandle running = platform::findWindow(WINDOW_NAME, WINDOW_NAME); running != 0) {
        platform::setForegroundWindow(running);
        releaseProgramDirectory();
        return false;
    }

    windowShift = 110;
    enterFullScreen();

    platform::WindowClass windowClass;
    windowClass.style = 0;
    windowClass.windowProc = &windowProc;
    windowClass.instance = instance;
    windowClass.iconNumber = 1;
    windowClass.blackBackground = true;
    windowClass.className = WINDOW_NAME;
    if (platform::registerClass(windowClass) == 0) {
        leaveFullScreen();
        releaseProgramDirectory();
        return false;
    }

    const platform::WindowHandle window =
        platform::createWindow(platform::WS_EX_TOPMOST, WINDOW_NAME, WINDOW_NAME, platform::WS_VISIBLE, 0, 0,
                               SCREEN_WIDTH, SCREEN_HEIGHT, instance);
    if (window == 0) {
        leaveFullScreen();
        releaseProgramDirectory();
        return false;
    }
    mainWindow = window;
    platform::setForegroundWindow(mainWindow);
    platform::updateWindow(mainWindow);

    suspended = false;
    quitRequested = false;

    if (platform::gxOpenDisplay(mainWindow, platform::GX_FULLSCREEN) == 0)
        return failDisplayOpen();
    if (platform::gxOpenInput() == 0)
        return failDisplayOpen();

    displayProperties = platform::gxGetDisplayProperties();
    displayInfo.width = static_cast<std::int32_t>(displayProperties.cxWidth);
    displayInfo.bitsPerPixel = displayProperties.cBPP;

    openAudio();
    silenceKeyClicks();
    holdBacklight();

    backBuffer.width = SCREEN_WIDTH;
    backBuffer.height = SCREEN_HEIGHT;
    backBuffer.allocate();
    frameClock.lastFrameTick = platform::getTickCount();
    backBuffer.fill(0);
    buildBlendTables();
    frameClock.setRate(1000);
    setupCard();
    return true;
}

void presentFrame()
{
    void* memory = platform::gxBeginDraw();
    if (memory == nullptr)
        return;
    // The frame goes over as one block, which needs display memory laid out
    // exactly like backBuffer: 220 rows of 176 RGB565 pixels, 2 bytes apart,
    // rows 352 bytes apart. Any other layout is skipped rather than
    // converted: the card only runs on a 176-wide 16-bit display, and a block
    // copy into other memory would write beyond it.
    const platform::DisplayProperties& p = displayProperties;
    const bool sameLayout = p.cxWidth == SCREEN_WIDTH && p.cyHeight >= SCREEN_HEIGHT && p.cbxPitch == 2 &&
                            p.cbyPitch == SCREEN_WIDTH * 2 && p.cBPP == 16;
    if (sameLayout && backBuffer.pixels != nullptr)
        std::memcpy(memory, backBuffer.pixels, FRAME_BYTES);
    platform::gxEndDraw();
}

void closeOutputs()
{
    closeAudio();
    platform::gxCloseInput();
    platform::gxCloseDisplay();
}

long windowProc(platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case platform::WM_SETFOCUS:
        if (suspended) {
            enterFullScreen();
            platform::gxResume();
            speaker.resume();
            suspended = false;
        }
        return 0;
    case platform::WM_KILLFOCUS:
        if (!suspended) {
            speaker.suspend();
            suspended = true;
            platform::gxSuspend();
            leaveFullScreen();
        }
        return 0;
    case platform::WM_KEYDOWN:
        handleKey(static_cast<int>(wParam));
        return 0;
    case platform::WM_COMMAND:
        platform::destroyWindow(window);
        return 0;
    case platform::WM_DESTROY:
        quitRequested = true;
        return 0;
    default:
        return platform::defWindowProc(window, message, wParam, lParam);
    }
}

void resetProgramState()
{
    mainWindow = 0;
    suspended = false;
    quitRequested = false;
    displayInfo = DisplayInfo{};
    displayProperties = platform::DisplayProperties{};
    frameClock = FrameClock{};
    backBuffer.release();
    stylusTracker = StylusTracker{};
    gestureKeyHandler = &handleKey;
    resetDeviceGuard();
    speaker.close();
    cardMusic.unload();
    for (hssSound& s : soundSlots)
        s.unload();
    resetCardState();
}

} // namespace tinselby
