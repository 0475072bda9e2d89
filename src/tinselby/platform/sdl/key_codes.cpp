/*
 * Maps an SDL keycode to a virtual-key code: by offset where both sides run in sequence, by a
 * switch for the rest.
 */
#include <tinselby/platform/sdl/key_codes.h>

namespace tinselby {

namespace platform::sdl {

int virtualKey(SDL_Keycode key)
{
    // SDL names letter keys by their lowercase character, so SDLK_c gives 'A' + 2 = 67.
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return 112 + (key - SDLK_F1);
    switch (key) {
    case SDLK_ESCAPE: return 27;
    case SDLK_TAB: return 9;
    case SDLK_RETURN: return 13;
    case SDLK_KP_ENTER: return 13;
    case SDLK_SPACE: return 32;
    case SDLK_BACKSPACE: return 8;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    default: return 0;
    }
}

} // namespace platform::sdl

} // namespace tinselby
