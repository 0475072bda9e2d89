// The Xlib and shared-memory extension calls the desktop makes itself on
// X11, taken from the libraries SDL loaded (found again by name, so the
// program links against neither). Only where SDL was built for X11.
#pragma once

#include <SDL.h>

#if defined(SDL_VIDEO_DRIVER_X11)

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace tinselby {

namespace platform::sdl {

struct Xlib {
    bool loaded = false;     // every Xlib call below was found
    bool shmLoaded = false;  // and every XShm one (the extension's library is loaded too)
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XMoveResizeWindow) moveResizeWindow = nullptr;
    decltype(&XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype(&XCreateGC) createGC = nullptr;
    decltype(&XFreeGC) freeGC = nullptr;
    decltype(&XSetForeground) setForeground = nullptr;
    decltype(&XFillRectangle) fillRectangle = nullptr;
    decltype(&XSetClipRectangles) setClipRectangles = nullptr;
    decltype(&XSetClipMask) setClipMask = nullptr;
    decltype(&XMaxRequestSize) maxRequestSize = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XEventsQueued) eventsQueued = nullptr;
    decltype(&XNextEvent) nextEvent = nullptr;
    decltype(&XShmQueryExtension) shmQueryExtension = nullptr;
    decltype(&XShmCreateImage) shmCreateImage = nullptr;
    decltype(&XShmAttach) shmAttach = nullptr;
    decltype(&XShmDetach) shmDetach = nullptr;
    decltype(&XShmPutImage) shmPutImage = nullptr;
};

// Looked up once, on the first call (after SDL has opened its display).
const Xlib& xlib();

} // namespace platform::sdl

} // namespace tinselby

#endif
