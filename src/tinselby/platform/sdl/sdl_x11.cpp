// Full screen on an X server without a window manager (a kiosk's, say):
// SDL asks the window manager to make the window full screen and lays its
// pixels out for the whole screen, but with no window manager nobody resizes
// the X window, which would keep its windowed size and show only a part of
// those pixels. There the window is moved and sized by the program itself:
// over the screen's bounds in full screen, back to where it was windowed
// after. Xlib is the one SDL has loaded already; without it, or on any other
// window system, nothing is done here.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>

#include <tinselby/platform/sdl/backend_state.h>
#include <tinselby/platform/sdl/sdl_xlib.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

namespace tinselby {

namespace platform::sdl {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// A window manager that follows the desktop conventions (every current one)
// names its check window on the root window.
bool hasWindowManager(const Xlib& x, Display* display)
{
    const Atom check = x.internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = x.getWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                           &type, &format, &count, &after, &data);
    const bool named = status == Success && type == XA_WINDOW && format == 32 && count == 1;
    if (data != nullptr)
        x.free(data);
    return named;
}

} // namespace

void placeWindowWithoutManager(bool fullScreen)
{
    SDL_Window* window = backend.window;
    if (window == nullptr)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    const Xlib& x = xlib();
    if (!x.loaded || hasWindowManager(x, info.info.x11.display))
        return;
    SDL_Rect place = backend.windowedPlace;
    if (fullScreen && SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &place) != 0)
        return;
    if (place.w < 1 || place.h < 1)
        return;
    x.moveResizeWindow(info.info.x11.display, info.info.x11.window, place.x, place.y,
                       static_cast<unsigned>(place.w), static_cast<unsigned>(place.h));
    x.flush(info.info.x11.display);
}

#else

void placeWindowWithoutManager(bool) {}

#endif

} // namespace platform::sdl

} // namespace tinselby
