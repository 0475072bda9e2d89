// Device-guard services on the desktop: the hosted services
// (platform/hosted/hosted_guard.h) with SDL's screensaver inhibition as the
// backlight requirement and the program's own queue for injected keys.
#include <SDL.h>

#include <tinselby/platform/hosted/hosted_guard.h>
#include <tinselby/platform/sdl/sdl_internal.h>

namespace tinselby {

namespace platform {

void hosted::holdScreenOn(bool hold)
{
    if (hold)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

bool hosted::postToProgramWindow(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (sdl::window() == nullptr)
        return false;
    sdl::postMessage(message, wParam, lParam);
    return true;
}

} // namespace platform

} // namespace tinselby
