/*
 * Looks up the Xlib and shared-memory functions the window and image code calls, by name at run
 * time, so the program needs no link to either library. The table is filled on the first call to
 * xlib() and kept, with one flag for the core functions and one for shared memory, which callers
 * test before using a pointer.
 */
#include <tinselby/platform/sdl/sdl_xlib.h>

#if defined(SDL_VIDEO_DRIVER_X11)

#include <dlfcn.h>

namespace tinselby {

namespace platform::sdl {

namespace {

// `f` from `library` (null when either is missing); true when found.
template <class F>
bool find(void* library, const char* name, F& f)
{
    // A null handle is kept from dlsym, which would take it as RTLD_DEFAULT and search the whole
    // program.
    f = library != nullptr ? reinterpret_cast<F>(::dlsym(library, name)) : nullptr;
    return f != nullptr;
}

} // namespace

const Xlib& xlib()
{
    // Runs once, so the first call must come after SDL has loaded X11: an earlier one would leave
    // the table empty for good.
    static const Xlib lib = [] {
        Xlib l;
        // RTLD_NOLOAD: only the libraries SDL has already loaded.
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        // Neither handle is closed, so the libraries stay mapped and the pointers valid.
        void* xext = ::dlopen("libXext.so.6", RTLD_NOW | RTLD_NOLOAD);
        // Each lookup is made (no short cut), so that every field is set or null.
        bool all = find(x11, "XInternAtom", l.internAtom);
        all = find(x11, "XGetWindowProperty", l.getWindowProperty) && all;
        all = find(x11, "XFree", l.free) && all;
        all = find(x11, "XMoveResizeWindow", l.moveResizeWindow) && all;
        all = find(x11, "XGetWindowAttributes", l.getWindowAttributes) && all;
        all = find(x11, "XCreateGC", l.createGC) && all;
        all = find(x11, "XFreeGC", l.freeGC) && all;
        all = find(x11, "XSetForeground", l.setForeground) && all;
        all = find(x11, "XFillRectangle", l.fillRectangle) && all;
        all = find(x11, "XSetClipRectangles", l.setClipRectangles) && all;
        all = find(x11, "XSetClipMask", l.setClipMask) && all;
        all = find(x11, "XMaxRequestSize", l.maxRequestSize) && all;
        all = find(x11, "XSync", l.sync) && all;
        all = find(x11, "XFlush", l.flush) && all;
        all = find(x11, "XSetErrorHandler", l.setErrorHandler) && all;
        all = find(x11, "XOpenDisplay", l.openDisplay) && all;
        all = find(x11, "XCloseDisplay", l.closeDisplay) && all;
        all = find(x11, "XEventsQueued", l.eventsQueued) && all;
        all = find(x11, "XNextEvent", l.nextEvent) && all;
        l.loaded = all;
        bool shm = find(xext, "XShmQueryExtension", l.shmQueryExtension);
        shm = find(xext, "XShmCreateImage", l.shmCreateImage) && shm;
        shm = find(xext, "XShmAttach", l.shmAttach) && shm;
        shm = find(xext, "XShmDetach", l.shmDetach) && shm;
        shm = find(xext, "XShmPutImage", l.shmPutImage) && shm;
        // Implies `loaded`, so make() tests this flag alone; without libXext only this one is
        // false.
        l.shmLoaded = all && shm;
        return l;
    }();
    return lib;
}

} // namespace platform::sdl

} // namespace tinselby

#endif
