// SDL keys as the handheld's virtual-key codes.
#pragma once

#include <SDL_keycode.h>

namespace tinselby {

namespace platform::sdl {

// Escape 27, Tab 9, Enter 13, Space 32, Backspace 8, arrows 37-40, digits
// 48-57, letters 65-90, F1-F12 112-123; 0 for keys the card never sees.
int virtualKey(SDL_Keycode key);

} // namespace platform::sdl

} // namespace tinselby
