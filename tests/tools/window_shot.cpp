// Photographs an X window as the screen shows it, and hides it for a while
// under another window, with Xlib's own requests (no shared memory, so it
// works on a server without the MIT-SHM extension too).
//
//   window_shot shot WINDOW OUT.rgb   writes the window's inside as 8-bit RGB
//                                     rows and prints "WIDTH HEIGHT"
//   window_shot cover WINDOW MS       maps a magenta window over it for MS
//                                     milliseconds, then destroys it
//
// WINDOW is the window's id, decimal or 0x-hexadecimal (as xdotool and
// xwininfo print it); the server is $DISPLAY's. A shot is taken again and
// again, 5 ms apart, until two in a row are the same, so that a window whose
// program is halfway through sending a frame is not photographed then; the
// window must lie wholly on the screen. Exit status 0, 1 when the window
// never held still or is not wholly on the screen, 2 on bad input or no
// server.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

int failWith(int status, const char* what)
{
    std::fprintf(stderr, "window_shot: %s\n", what);
    return status;
}

// Where the window's inside is on the root window, and its size.
struct Place {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
};

bool placeOf(Display* display, Window window, Place& place)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return false;
    Window child = 0;
    if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &place.x, &place.y, &child) == 0)
        return false;
    place.width = static_cast<unsigned>(attributes.width);
    place.height = static_cast<unsigned>(attributes.height);
    return true;
}

unsigned shiftOf(unsigned long mask)
{
    unsigned shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The screen's pixels under `place`, or null when the server refused them.
XImage* grab(Display* display, const Place& place)
{
    return XGetImage(display, DefaultRootWindow(display), place.x, place.y, place.width, place.height, AllPlanes,
                     ZPixmap);
}

bool samePixels(const XImage* a, const XImage* b)
{
    const std::size_t bytes = static_cast<std::size_t>(a->bytes_per_line) * static_cast<std::size_t>(a->height);
    return a->bytes_per_line == b->bytes_per_line && a->height == b->height && std::memcmp(a->data, b->data, bytes) == 0;
}

// `image` as 8-bit RGB rows.
std::vector<unsigned char> rgbOf(XImage* image)
{
    const unsigned rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 3);
    std::size_t at = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            rgb[at++] = static_cast<unsigned char>((p & image->red_mask) >> rs);
            rgb[at++] = static_cast<unsigned char>((p & image->green_mask) >> gs);
            rgb[at++] = static_cast<unsigned char>((p & image->blue_mask) >> bs);
        }
    return rgb;
}

int shot(Display* display, Window window, const char* out)
{
    Place place;
    if (!placeOf(display, window, place))
        return failWith(2, "no such window");
    const Screen* screen = DefaultScreenOfDisplay(display);
    if (place.x < 0 || place.y < 0 || place.x + static_cast<int>(place.width) > screen->width ||
        place.y + static_cast<int>(place.height) > screen->height)
        return failWith(1, "the window is not wholly on the screen");
    XImage* last = grab(display, place);
    if (last == nullptr)
        return failWith(2, "the server refused to give the window's pixels");
    bool still = false;
    for (int attempt = 0; attempt < 100 && !still; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        XImage* now = grab(display, place);
        if (now == nullptr) {
            XDestroyImage(last);
            return failWith(2, "the server refused to give the window's pixels");
        }
        still = samePixels(now, last);
        XDestroyImage(last);
        last = now;
    }
    const std::vector<unsigned char> rgb = rgbOf(last);
    XDestroyImage(last);
    if (!still)
        return failWith(1, "the window never held still for two photographs in a row");
    std::FILE* file = std::fopen(out, "wb");
    if (file == nullptr || std::fwrite(rgb.data(), 1, rgb.size(), file) != rgb.size() || std::fclose(file) != 0)
        return failWith(2, "cannot write the photograph");
    std::printf("%u %u\n", place.width, place.height);
    return 0;
}

int cover(Display* display, Window window, int milliseconds)
{
    Place place;
    if (!placeOf(display, window, place))
        return failWith(2, "no such window");
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xFF00FF;
    attributes.event_mask = ExposureMask;
    const Window over = XCreateWindow(display, DefaultRootWindow(display), place.x, place.y, place.width,
                                      place.height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, over);
    // Shown once the server says it is exposed.
    XEvent event;
    XWindowEvent(display, over, ExposureMask, &event);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    XDestroyWindow(display, over);
    XSync(display, False);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool isShot = argc == 4 && std::strcmp(argv[1], "shot") == 0;
    const bool isCover = argc == 4 && std::strcmp(argv[1], "cover") == 0;
    if (!isShot && !isCover) {
        std::fprintf(stderr, "usage: window_shot shot WINDOW OUT.rgb | window_shot cover WINDOW MS\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long id = std::strtoul(argv[2], &end, 0);
    if (end == argv[2] || *end != '\0' || id == 0)
        return failWith(2, "not a window id");
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return failWith(2, "no X server answers");
    const int status = isShot ? shot(display, static_cast<Window>(id), argv[3])
                              : cover(display, static_cast<Window>(id), std::atoi(argv[3]));
    XCloseDisplay(display);
    return status;
}
