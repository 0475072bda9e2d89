// Presenting the display: the program's 176 x 220 RGB565 display memory,
// shown in the window at the largest whole-number scale that fits and
// letterboxed in black, through an SDL renderer's texture (with a graphics
// card) or enlarged straight into the window's own pixels (without one).
// No vsync: presenting a frame never waits for the screen, so the frame
// loop's own pacing holds.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include <tinselby/gfx/kernels.h>
#include <tinselby/platform/display.h>
#include <tinselby/platform/sdl/backend_state.h>
#include <tinselby/platform/sdl/present_scale.h>

namespace tinselby {

namespace platform {

namespace sdl {

namespace {

// The card's top-left pixel in the window surface.
std::uint32_t* cardPixels(SDL_Surface* surface, const SDL_Rect& card)
{
    auto* row = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(card.y) * surface->pitch;
    return reinterpret_cast<std::uint32_t*>(row) + card.x;
}

// The display enlarged into the window's own pixels, all of it: centred at
// the largest whole number that fits, the rest black.
void enlargeWholeFrame(SDL_Surface* surface, SDL_Rect card, int scale)
{
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (!backend.framePresented)
        return;
    const Uint32 format = surface->format->format;
    const bool fits = card.x + card.w <= surface->w && card.y + card.h <= surface->h;
    if (fits && (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) &&
        SDL_LockSurface(surface) == 0) {
        scaleTo8888(backend.displayMemory, DISPLAY_WIDTH, DISPLAY_HEIGHT, scale, cardPixels(surface, card),
                    static_cast<std::size_t>(surface->pitch));
        SDL_UnlockSurface(surface);
    } else if (backend.frameSurface != nullptr) {
        // Another pixel format, or a screen smaller than the card: SDL's
        // own scaled copy, which converts and clips.
        SDL_BlitScaled(backend.frameSurface, nullptr, surface, &card);
    }
}

// The display in an X image of the card's size (see x11ImagePixels), the
// rest of the window filled black; the same rules as showFrameInSurface.
// False where there is no such image: the window's own pixels then.
bool showFrameInImage(bool newFrame)
{
    int w = 0, h = 0;
    SDL_GetWindowSize(backend.window, &w, &h);
    if (w < DISPLAY_WIDTH || h < DISPLAY_HEIGHT)
        return false;  // a window smaller than the card: SDL's scaled copy clips
    const int scale = std::min(w / DISPLAY_WIDTH, h / DISPLAY_HEIGHT);
    const SDL_Rect card{(w - DISPLAY_WIDTH * scale) / 2, (h - DISPLAY_HEIGHT * scale) / 2, DISPLAY_WIDTH * scale,
                        DISPLAY_HEIGHT * scale};
    std::size_t pitch = 0;
    std::uint32_t* pixels = x11ImagePixels(card.w, card.h, pitch);
    if (pixels == nullptr)
        return false;
    const bool newLayout = !backend.shownInImage || w != backend.shownWidth || h != backend.shownHeight ||
                           !backend.shownFrameValid;
    const SDL_Rect whole{0, 0, card.w, card.h};
    if (newLayout || !newFrame || !backend.framePresented) {
        // The borders, then the whole card (black until a frame comes).
        x11FillBlack(SDL_Rect{0, 0, w, card.y});
        x11FillBlack(SDL_Rect{0, card.y + card.h, w, h - card.y - card.h});
        x11FillBlack(SDL_Rect{0, card.y, card.x, card.h});
        x11FillBlack(SDL_Rect{card.x + card.w, card.y, w - card.x - card.w, card.h});
        if (!backend.framePresented) {
            x11FillBlack(card);
            backend.shownFrameValid = false;
        } else {
            if (newLayout || !backend.shownFrameValid)
                scaleTo8888(backend.displayMemory, DISPLAY_WIDTH, DISPLAY_HEIGHT, scale, pixels, pitch);
            x11PutImage(&whole, 1, card.x, card.y);
            backend.shownFrameValid = true;
        }
    } else {
        // The changes of the whole frame in one pass, row by row down the
        // image, noting the runs of changed pixels it writes. The frame is
        // sent in those runs themselves where they are not too many: the
        // server then writes only the blocks that changed (for the card's
        // snow, less than half the pixels of the tiles around them, in
        // about six times as many boxes). Otherwise it is sent in the
        // tiles of changedRects, which cover every run (and what lies
        // between two runs in a tile is unchanged, so sending it again
        // sends what the window shows already).
        // In huge pages the image is written in whole lines: no line is
        // then read in only to be written in part (see ChangeWrites).
        ChangedBoxes changed{backend.runBoxes, MAX_RUN_BOXES, scale};
        enlargeChangesTo8888(activeKernels().path, backend.shownFrame, backend.displayMemory, DISPLAY_WIDTH,
                             DisplayRect{0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT}, scale, pixels, pitch, changed,
                             x11ImageInHugePages() ? ChangeWrites::wholeLines : ChangeWrites::pieces);
        int sent = changed.count;
        if (sent <= MAX_RUN_BOXES) {
            for (int i = 0; i < sent; ++i) {
                const DisplayRect& r = backend.runBoxes[i];
                backend.sentRects[i] = SDL_Rect{r.x, r.y, r.w, r.h};
            }
        } else {
            sent = changedRects(backend.shownFrame, backend.displayMemory, DISPLAY_WIDTH, DISPLAY_HEIGHT,
                                backend.changedTiles, MAX_SENT_RECTS);
            for (int i = 0; i < sent; ++i) {
                const DisplayRect& r = backend.changedTiles[i];
                backend.sentRects[i] = SDL_Rect{r.x * scale, r.y * scale, r.w * scale, r.h * scale};
            }
        }
        x11PutImage(backend.sentRects, sent, card.x, card.y);
    }
    if (backend.shownFrameValid)
        std::memcpy(backend.shownFrame, backend.displayMemory, sizeof backend.shownFrame);
    backend.shownInImage = true;
    backend.shownSurface = nullptr;
    backend.shownWidth = w;
    backend.shownHeight = h;
    return true;
}

// The display in the window's own pixels. A new frame in an unchanged window
// enlarges only the pixels that changed since the frame shown there and
// sends only the tiles they are in; otherwise the whole window is drawn and
// sent.
void showFrameInSurface(bool newFrame)
{
    SDL_Surface* surface = SDL_GetWindowSurface(backend.window);
    if (surface == nullptr)
        return;
    const int scale = std::max(1, std::min(surface->w / DISPLAY_WIDTH, surface->h / DISPLAY_HEIGHT));
    SDL_Rect card{std::max(0, (surface->w - DISPLAY_WIDTH * scale) / 2),
                  std::max(0, (surface->h - DISPLAY_HEIGHT * scale) / 2), DISPLAY_WIDTH * scale,
                  DISPLAY_HEIGHT * scale};
    const bool newLayout = backend.shownInImage || surface != backend.shownSurface || surface->w != backend.shownWidth ||
                           surface->h != backend.shownHeight || !backend.shownFrameValid;
    const Uint32 format = surface->format->format;
    const bool fits = card.x + card.w <= surface->w && card.y + card.h <= surface->h;
    const bool direct = fits && (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888);
    if (newLayout || !direct || !backend.framePresented) {
        enlargeWholeFrame(surface, card, scale);
        SDL_UpdateWindowSurface(backend.window);
        backend.shownFrameValid = backend.framePresented && direct;
    } else if (!newFrame) {
        SDL_UpdateWindowSurface(backend.window);  // exposed: the pixels are there, only sent again
    } else {
        const int count = changedRects(backend.shownFrame, backend.displayMemory, DISPLAY_WIDTH, DISPLAY_HEIGHT,
                                       backend.changedTiles, MAX_SENT_RECTS);
        if (count > 0 && SDL_LockSurface(surface) == 0) {
            std::uint32_t* pixels = cardPixels(surface, card);
            enlargeChangesTo8888(activeKernels().path, backend.shownFrame, backend.displayMemory, DISPLAY_WIDTH,
                                 DisplayRect{0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT}, scale, pixels,
                                 static_cast<std::size_t>(surface->pitch));  // as in showFrameInImage
            for (int i = 0; i < count; ++i) {
                const DisplayRect& r = backend.changedTiles[i];
                backend.sentRects[i] = SDL_Rect{card.x + r.x * scale, card.y + r.y * scale, r.w * scale, r.h * scale};
            }
            SDL_UnlockSurface(surface);
            SDL_UpdateWindowSurfaceRects(backend.window, backend.sentRects, count);
        }
    }
    if (backend.shownFrameValid)
        std::memcpy(backend.shownFrame, backend.displayMemory, sizeof backend.shownFrame);
    backend.shownInImage = false;
    backend.shownSurface = surface;
    backend.shownWidth = surface->w;
    backend.shownHeight = surface->h;
}

} // namespace

void showFrame(bool newFrame)
{
    if (!backend.canPresent || backend.window == nullptr)
        return;
    if (backend.softwareSurface) {
        if (!showFrameInImage(newFrame))
            showFrameInSurface(newFrame);
        return;
    }
    SDL_SetRenderDrawColor(backend.renderer, 0, 0, 0, 255);
    SDL_RenderClear(backend.renderer);
    if (backend.framePresented)
        SDL_RenderCopy(backend.renderer, backend.texture, nullptr, nullptr);
    SDL_RenderPresent(backend.renderer);
}

void releaseDisplay()
{
    if (backend.texture != nullptr)
        SDL_DestroyTexture(backend.texture);
    if (backend.renderer != nullptr)
        SDL_DestroyRenderer(backend.renderer);
    if (backend.frameSurface != nullptr)
        SDL_FreeSurface(backend.frameSurface);
    backend.texture = nullptr;
    backend.renderer = nullptr;
    backend.frameSurface = nullptr;
    backend.canPresent = false;
    x11ReleaseImage();
    backend.shownInImage = false;
    backend.shownSurface = nullptr;
    backend.shownFrameValid = false;
    backend.displayOpen = false;
    backend.framePresented = false;
    updateScreenSaver();
}

// A window that cannot show the display is closed.
void openRenderer()
{
    if (backend.canPresent || backend.window == nullptr)
        return;
    backend.frameSurface = SDL_CreateRGBSurfaceWithFormatFrom(backend.displayMemory, DISPLAY_WIDTH, DISPLAY_HEIGHT,
                                                              16, DISPLAY_WIDTH * 2, SDL_PIXELFORMAT_RGB565);
    if (backend.frameSurface != nullptr)
        SDL_SetSurfaceBlendMode(backend.frameSurface, SDL_BLENDMODE_NONE);
    bool shown = false;
    if (backend.softwareSurface) {
        // The card's own X image (see x11ImagePixels) needs none of SDL's
        // window pixels, which are as large as the window (33 MB at 4K):
        // those are made only where the image is refused.
        backend.canPresent = true;
        showFrame(false);
        shown = backend.shownInImage;
        backend.canPresent = shown || SDL_GetWindowSurface(backend.window) != nullptr;
        // A window system without pixels of the window's own (SDL on
        // Wayland, for one) gets a renderer after all; SDL then remakes the
        // window for it, so its size limits are set again.
        backend.softwareSurface = backend.canPresent;
        if (!backend.canPresent)
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
    }
    if (!backend.softwareSurface) {
        backend.renderer = SDL_CreateRenderer(backend.window, -1, 0);
        if (backend.renderer != nullptr) {
            SDL_RenderSetLogicalSize(backend.renderer, DISPLAY_WIDTH, DISPLAY_HEIGHT);
            SDL_RenderSetIntegerScale(backend.renderer, SDL_TRUE);
            backend.texture = SDL_CreateTexture(backend.renderer, SDL_PIXELFORMAT_RGB565,
                                                SDL_TEXTUREACCESS_STREAMING, DISPLAY_WIDTH, DISPLAY_HEIGHT);
        }
        backend.canPresent = backend.texture != nullptr;
        SDL_SetWindowMinimumSize(backend.window, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    }
    if (!backend.canPresent) {
        releaseDisplay();
        backend.displayOpen = true;  // still open for the program; nothing shows
        backend.queue.push_back({PROGRAM_WINDOW, WM_CLOSE, 0, 0});
        return;
    }
    if (!shown)
        showFrame(false);
    updateScreenSaver();
}

} // namespace sdl

using namespace sdl;

// ---- display --------------------------------------------------------------

int gxOpenDisplay(WindowHandle window, std::uint32_t)
{
    if (window != PROGRAM_WINDOW || !backend.windowCreated)
        return 0;
    if (!backend.displayOpen) {
        std::memset(backend.displayMemory, 0, sizeof backend.displayMemory);
        backend.displayOpen = true;
    }
    if (backend.window != nullptr)
        openRenderer();
    return 1;
}

int gxOpenInput()
{
    return backend.displayOpen ? 1 : 0;
}

DisplayProperties gxGetDisplayProperties()
{
    return packedRgb565Display(DISPLAY_WIDTH, DISPLAY_HEIGHT);
}

void* gxBeginDraw()
{
    if (!backend.displayOpen || backend.displaySuspended)
        return nullptr;
    return backend.displayMemory;
}

int gxEndDraw()
{
    if (!backend.displayOpen || backend.displaySuspended)
        return 0;
    realizeWindow();
    if (!backend.canPresent)
        return 0;
    if (backend.texture != nullptr)
        SDL_UpdateTexture(backend.texture, nullptr, backend.displayMemory, DISPLAY_WIDTH * 2);
    backend.framePresented = true;
    showFrame(true);
    return 1;
}

int gxSuspend()
{
    backend.displaySuspended = true;
    updateScreenSaver();
    return 1;
}

int gxResume()
{
    backend.displaySuspended = false;
    updateScreenSaver();
    return 1;
}

int gxCloseInput()
{
    return 1;
}

int gxCloseDisplay()
{
    releaseDisplay();
    return 1;
}

} // namespace platform

} // namespace tinselby
