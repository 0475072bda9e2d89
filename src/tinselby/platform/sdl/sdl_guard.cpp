// Device-guard services on the desktop: the hosted services
// (platform/hosted/hosted_guard.h) with SDL's screensaver inhibition as the
// backlight requirement, and the program's own queue for injected keys. The
// requirement, held from start-up to exit, inhibits the screensaver and
// display sleep while the card is also shown and running: not while it is
// paused in the background, minimised or hidden (the backend decides that
// from what it is told here).
#include <tinselby/platform/hosted/hosted_guard.h>
#include <tinselby/platform/sdl/sdl_internal.h>

namespace tinselby {

namespace platform {

void hosted::holdScreenOn(bool hold)
{
    sdl::setScreenSaverWanted(hold);
}

bool hosted::postToProgramWindow(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!sdl::windowExists())
        return false;
    sdl::postMessage(message, wParam, lParam);
    return true;
}

} // namespace platform

} // namespace tinselby
