// The web backend's side towards the page: what the page's script and the
// web program's entry call. The window is the page's canvas; messages wait
// in a fixed queue; a frame presented becomes RGBA for the canvas once.
#pragma once

#include <cstdint>

#include <tinselby/platform/web/web_input.h>

namespace tinselby {

namespace platform::web {

inline constexpr int QUEUE_CAPACITY = 256;

// Queues a message for the program's window when it exists. A full queue
// drops the message (false); a pass takes one message, so it drains quickly.
bool postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// True while messages wait.
bool messagesWaiting();
// What the last pass's sleep asked for (SleepRequest, web_input.h). Taking
// it clears it.
SleepRequest takeSleepRequest();
// The RGBA bytes of the last presented frame (176 x 220 x 4).
const std::uint8_t* frameRgba();
// Frames presented since the display opened.
std::uint32_t framesPresented();
// The window goes, as it does with the process on the handheld: after the
// program's shutdown, so that the page can run the card again. No message.
void endProgramWindow();

} // namespace platform::web

} // namespace tinselby
