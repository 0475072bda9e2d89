// The application shell: start-up, the frame loop, presentation, the window
// procedure and shutdown, with the program-wide state they own.
#pragma once

#include <cstdint>

#include <tinselby/gfx/surface.h>
#include <tinselby/platform/window.h>
#include <tinselby/shell/state.h>

namespace tinselby {

inline constexpr int SCREEN_WIDTH = 176;
inline constexpr int SCREEN_HEIGHT = 220;
inline constexpr std::uint32_t FRAME_BYTES = SCREEN_WIDTH * SCREEN_HEIGHT * 2;  // 77,440

// The rest of the shell's state (quitRequested, displayInfo, frameClock and
// backBuffer, defined with the other global objects in their order) is in
// <tinselby/shell/state.h>, which the card reads too.
extern platform::WindowHandle mainWindow;
extern bool suspended;

// Runs the whole program: start-up, the frame loop and shutdown. Always 0.
int programMain(platform::InstanceHandle instance);

// programMain in its three pieces, for a host that cannot block in a loop
// (the web page runs one pass per browser task):
// Start-up up to and including the card's setup. false when it took one of
// its early exits (another copy, no window, no display): then nothing is to
// be shut down. When it returns true with quitRequested already set, the
// card refused the display and shutdownProgram follows at once.
bool startProgram(platform::InstanceHandle instance);
// One pass of the frame loop: at most one message, a frame when the period
// has elapsed (unless suspended), then a 1 ms sleep. false once quitRequested
// is set: the loop is over.
bool runFramePass();
// Shutdown after the loop: outputs closed, storage released, the device
// given back.
void shutdownProgram();

// The window procedure of the program's window class.
long windowProc(platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// Copies backBuffer to the display memory as one 77,440-byte block.
void presentFrame();

// Audio closed, then the display's input and the display.
void closeOutputs();

// Puts every program-wide value back to its value at program start, so that
// one process can run the program more than once (the simulated device's
// tests and the recorder do). The global objects release their storage.
void resetProgramState();

} // namespace tinselby
