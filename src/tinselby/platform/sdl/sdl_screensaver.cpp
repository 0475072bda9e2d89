// The screensaver: held off while the card wants it so (from start-up to
// exit, its backlight requirement) and is also shown and running: not paused
// in the background, not minimised or hidden.
#include <SDL.h>

#include <tinselby/platform/sdl/backend_state.h>
#include <tinselby/platform/sdl/sdl_internal.h>

namespace tinselby {

namespace platform::sdl {

void updateScreenSaver()
{
    const bool showing = backend.window != nullptr && backend.displayOpen && !backend.displaySuspended &&
                         (SDL_GetWindowFlags(backend.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
    const bool hold = backend.screenSaverWanted && showing;
    if (hold == backend.screenSaverHeld || !backend.videoReady)
        return;
    if (hold)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
    backend.screenSaverHeld = hold;
}

void setScreenSaverWanted(bool wanted)
{
    backend.screenSaverWanted = wanted;
    updateScreenSaver();
}

} // namespace platform::sdl

} // namespace tinselby
