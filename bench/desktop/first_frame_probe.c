/* Loaded into the desktop program with LD_PRELOAD by measure.sh: prints, on
 * standard error, the milliseconds from TINSELBY_LAUNCH_NS (the monotonic
 * clock when launch_timed exec'd the program) to the first frame of the card
 * on screen: the first present after the display's first frame went in. It
 * only watches SDL's calls and passes each on unchanged. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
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
