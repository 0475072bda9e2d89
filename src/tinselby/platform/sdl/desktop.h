// The desktop window's own settings, chosen by the desktop program's command
// line before the card starts (the card itself knows nothing of them).
#pragma once

namespace tinselby {

namespace platform::sdl {

struct WindowSettings {
    bool fullScreen = false;  // the window starts in full screen
    int scale = 0;            // the window N times the display's size; 0: the largest that fits
};

// Applies to the window the program creates next.
void setWindowSettings(const WindowSettings& settings);

} // namespace platform::sdl

} // namespace tinselby
