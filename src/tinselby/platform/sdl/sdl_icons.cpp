// The window's icons: the program's icon images (PNG resources) decoded and
// handed to the window system.
#include <SDL.h>
#include <png.h>

#include <cstdint>

#include <tinselby/image/resource.h>
#include <tinselby/platform/sdl/backend_state.h>

namespace tinselby {

namespace platform::sdl {

namespace {

// Decodes a PNG icon image into an SDL surface (RGBA), or null.
SDL_Surface* decodeIcon(const Resource& r)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, r.data, r.size) == 0)
        return nullptr;
    image.format = PNG_FORMAT_RGBA;
    if (image.width == 0 || image.height == 0 || image.width > 256 || image.height > 256) {
        png_image_free(&image);
        return nullptr;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(image.width),
                                                          static_cast<int>(image.height), 32, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        png_image_free(&image);
        return nullptr;
    }
    if (png_image_finish_read(&image, nullptr, surface->pixels, surface->pitch, nullptr) == 0) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}

} // namespace

// The window shows the largest of the program's icon images.
void setWindowIcons(SDL_Window* window)
{
    SDL_Surface* best = nullptr;
    for (std::uint32_t number = 1; number <= 8; ++number) {
        const Resource* r = findResource(nullptr, "ICON", number);
        if (r == nullptr)
            continue;
        SDL_Surface* s = decodeIcon(*r);
        if (s == nullptr)
            continue;
        if (best == nullptr || s->w > best->w) {
            SDL_FreeSurface(best);
            best = s;
        } else {
            SDL_FreeSurface(s);
        }
    }
    if (best != nullptr) {
        SDL_SetWindowIcon(window, best);
        SDL_FreeSurface(best);
    }
}

} // namespace platform::sdl

} // namespace tinselby
