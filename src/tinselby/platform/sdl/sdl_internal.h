// Shared state of the desktop backend's pieces.
#pragma once

#include <SDL.h>

#include <tinselby/platform/window.h>

namespace tinselby {

namespace platform::sdl {

// The SDL window of the program's window, or null.
SDL_Window* window();
// Queues a message for the program's window, as input would.
void postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// The status the desktop program ends with: 0, or 1 when it could not do what
// it was started for (no display; a copy already running that does not
// answer). A line on standard error has said why.
int exitStatus();

} // namespace platform::sdl

} // namespace tinselby
