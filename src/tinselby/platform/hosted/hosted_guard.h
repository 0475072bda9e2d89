// The device guard's services on a hosted system (the desktop, a web page),
// where the card runs as one program among others. What the card asks of a
// handheld becomes what such a user expects:
// - the power manager's backlight requirement keeps the screen on (the
//   backend's holdScreenOn) from start-up until it is released at exit;
// - the display-timeout event exists but signalling it does nothing;
// - an injected key reaches only the program's own window, through its own
//   message queue; nothing is sent to other programs;
// - there are no key clicks, so the registry has no keys and every registry
//   call fails;
// - there is no taskbar, and the window geometry the card changes is a
//   virtual 176 x 220 rectangle, so the real window is never moved or
//   resized by it.
// platform/hosted/hosted_guard.cpp implements device_guard_services.h so;
// each backend supplies the two functions below.
#pragma once

#include <cstdint>

namespace tinselby {

namespace platform::hosted {

// Keeps the screen from blanking (true) or lets it (false); each call may
// repeat the last one.
void holdScreenOn(bool hold);
// Queues a message for the program's own window, only while it exists;
// false when it was not queued.
bool postToProgramWindow(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

} // namespace platform::hosted

} // namespace tinselby
