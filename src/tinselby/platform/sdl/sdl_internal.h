// Shared state of the desktop backend's pieces.
#pragma once

#include <SDL.h>

#include <tinselby/platform/window.h>

namespace tinselby {

namespace platform::sdl {

// True while the program's window exists (from createWindow to destroyWindow).
bool windowExists();
// Queues a message for the program's window, as input would.
void postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// The card asks for the display to stay on (true from its start to its end).
// The screensaver is held off only while that holds and the card is also
// shown and running.
void setScreenSaverWanted(bool wanted);
// The status the desktop program ends with: 0, or 1 when it could not do what
// it was started for (no display; a copy already running that does not
// answer). A line on standard error has said why.
int exitStatus();
// True when this copy found another one running on its display and brought
// it forward instead of showing the card itself.
bool raisedRunningCopy();

} // namespace platform::sdl

} // namespace tinselby
