/* Loaded into the desktop program with LD_PRELOAD by measure.sh: prints, on
 * standard error, the milliseconds from TINSELBY_LAUNCH_NS (the monotonic
 * clock when launch_timed exec'd the program) to the first frame of the card
 * on screen: the first present after the display's first frame went in. It
 * only watches SDL's calls, and the program's puts of its own shared image
 * on X11, and passes each on unchanged. */
#define _GNU_SOURCE
#include <SDL.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <string.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int frameIn;
static int reported;

static void report(void)
{
    if (!frameIn || reported)
        return;
    reported = 1;
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    const char* launch = getenv("TINSELBY_LAUNCH_NS");
    const double launchNs = launch != NULL ? strtod(launch, NULL) : 0.0;
    fprintf(stderr, "first frame %.1f ms after exec\n", ((double)t.tv_sec * 1e9 + (double)t.tv_nsec - launchNs) / 1e6);
}

/* The OpenGL path: the texture takes the frame, the present shows it. */
int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    int (*next)(SDL_Texture*, const SDL_Rect*, const void*, int) =
        (int (*)(SDL_Texture*, const SDL_Rect*, const void*, int))dlsym(RTLD_NEXT, "SDL_UpdateTexture");
    frameIn = 1;
    return next(texture, rect, pixels, pitch);
}

void SDL_RenderPresent(SDL_Renderer* renderer)
{
    void (*next)(SDL_Renderer*) = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    next(renderer);
    report();
}

/* The window-pixels path: the frame goes in through a locked window surface
 * (or SDL's scaled copy), and the window surface's update shows it. */
int SDL_LockSurface(SDL_Surface* surface)
{
    int (*next)(SDL_Surface*) = (int (*)(SDL_Surface*))dlsym(RTLD_NEXT, "SDL_LockSurface");
    frameIn = 1;
    return next(surface);
}

int SDL_UpperBlitScaled(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst, SDL_Rect* dstRect)
{
    int (*next)(SDL_Surface*, const SDL_Rect*, SDL_Surface*, SDL_Rect*) =
        (int (*)(SDL_Surface*, const SDL_Rect*, SDL_Surface*, SDL_Rect*))dlsym(RTLD_NEXT, "SDL_UpperBlitScaled");
    frameIn = 1;
    return next(src, srcRect, dst, dstRect);
}

int SDL_UpdateWindowSurface(SDL_Window* window)
{
    int (*next)(SDL_Window*) = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    const int result = next(window);
    report();
    return result;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count)
{
    int (*next)(SDL_Window*, const SDL_Rect*, int) =
        (int (*)(SDL_Window*, const SDL_Rect*, int))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
    const int result = next(window, rects, count);
    report();
    return result;
}

/* The program's own shared image on X11: it looks XShmPutImage up with
 * dlsym in the libXext SDL loaded, which LD_PRELOAD alone cannot reach, so
 * the lookup itself is watched and that one name answered with a wrapper.
 * The program puts the image only once a frame is in it. */
typedef void* (*DlsymFunction)(void*, const char*);
typedef Bool (*PutImageFunction)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned, Bool);
static PutImageFunction realPutImage;

static DlsymFunction realDlsym(void)
{
    static DlsymFunction real;
    if (real == NULL)
        real = (DlsymFunction)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (real == NULL)
        real = (DlsymFunction)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    return real;
}

static Bool putImage(Display* display, Drawable drawable, GC gc, XImage* image, int sx, int sy, int dx, int dy,
                     unsigned w, unsigned h, Bool sendEvent)
{
    const Bool result = realPutImage(display, drawable, gc, image, sx, sy, dx, dy, w, h, sendEvent);
    frameIn = 1;
    if (sendEvent)  /* the frame's last rectangle */
        report();
    return result;
}

void* dlsym(void* handle, const char* name)
{
    void* found = realDlsym()(handle, name);
    if (found != NULL && strcmp(name, "XShmPutImage") == 0) {
        realPutImage = (PutImageFunction)found;
        return (void*)putImage;
    }
    return found;
}
