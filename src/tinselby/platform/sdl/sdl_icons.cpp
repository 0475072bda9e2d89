// The window's icons: the program's icon images (PNG resources, 16 to 256
// pixels) decoded and handed to the window system. SDL gives a window one
// icon image, the largest; on X11 the window's _NET_WM_ICON then lists
// every size, so that the desktop picks the one it shows (a task bar 16 or
// 32, a task switcher 128 or more) instead of scaling one. On Wayland the
// desktop takes the icon from the desktop entry the app ID names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <png.h>

#include <cstdint>
#include <vector>

#include <tinselby/image/resource.h>
#include <tinselby/platform/sdl/backend_state.h>

namespace tinselby {

namespace platform::sdl {

namespace {

// The icon resources tried, ICON 1 to this.
constexpr std::uint32_t MAX_ICON_NUMBER = 8;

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

#if defined(SDL_VIDEO_DRIVER_X11)
// Sets the X11 window's _NET_WM_ICON to every image: for each, its width,
// its height, then its pixels as ARGB, row by row. Xlib takes 32-bit
// properties as C longs. Xlib is SDL's own copy, already loaded; without it
// (SDL on another window system) nothing happens.
void listEveryIconSize(SDL_Window* window, const std::vector<SDL_Surface*>& images)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr)
        return;
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using ChangeProperty = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    using Flush = int (*)(Display*);
    const auto internAtom = reinterpret_cast<InternAtom>(::dlsym(xlib, "XInternAtom"));
    const auto changeProperty = reinterpret_cast<ChangeProperty>(::dlsym(xlib, "XChangeProperty"));
    const auto flush = reinterpret_cast<Flush>(::dlsym(xlib, "XFlush"));
    if (internAtom != nullptr && changeProperty != nullptr && flush != nullptr) {
        std::vector<long> data;
        for (SDL_Surface* s : images) {
            data.push_back(s->w);
            data.push_back(s->h);
            for (int y = 0; y < s->h; ++y) {
                const auto* p = static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch;
                for (int x = 0; x < s->w; ++x, p += 4)
                    data.push_back(static_cast<long>((std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) |
                                                     (std::uint32_t{p[1]} << 8) | p[2]));
            }
        }
        Display* display = info.info.x11.display;
        const Atom icon = internAtom(display, "_NET_WM_ICON", False);
        const Atom cardinal = internAtom(display, "CARDINAL", False);
        changeProperty(display, info.info.x11.window, icon, cardinal, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        flush(display);
    }
    ::dlclose(xlib);
}
#else
void listEveryIconSize(SDL_Window*, const std::vector<SDL_Surface*>&) {}
#endif

} // namespace

void setWindowIcons(SDL_Window* window)
{
    std::vector<SDL_Surface*> images;
    SDL_Surface* largest = nullptr;
    for (std::uint32_t number = 1; number <= MAX_ICON_NUMBER; ++number) {
        const Resource* r = findResource(nullptr, "ICON", number);
        if (r == nullptr)
            continue;
        SDL_Surface* s = decodeIcon(*r);
        if (s == nullptr)
            continue;
        images.push_back(s);
        if (largest == nullptr || s->w > largest->w)
            largest = s;
    }
    if (largest != nullptr)
        SDL_SetWindowIcon(window, largest);
    if (images.size() > 1)
        listEveryIconSize(window, images);
    for (SDL_Surface* s : images)
        SDL_FreeSurface(s);
}

} // namespace platform::sdl

} // namespace tinselby
