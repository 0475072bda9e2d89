// The card's enlarged pixels in shared memory of their own, sent to the X
// window without SDL's help: the memory is as large as the enlarged card
// (12.5 MB at 4K, its rows next to each other) rather than the whole window
// (33 MB, each card row spread over three pages of it), and a frame's
// requests are flushed without waiting for the server to answer.
//
// The image is sent over a connection to the X server of its own, beside
// SDL's: the server's word that it has read a frame (its completion event)
// arrives there, where nothing waits for it, instead of on SDL's connection,
// which the loop's sleep watches for input, and where each such word would
// wake the loop a second time a frame. It is read when the next frame is to
// be written, long after it came; only a server that has not read the last
// frame by then is waited for, so a frame is never written while the server
// may still be reading the one before. Where a connection of our own cannot
// be opened, SDL's is used, as it was.
//
// Xlib and its shared-memory extension as SDL loaded them; wherever any of
// it is missing or refused, nothing is made and the window's own pixels
// (SDL's) are used instead.
#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <tinselby/platform/sdl/backend_state.h>
#include <tinselby/platform/sdl/desktop_rules.h>
#include <tinselby/platform/sdl/sdl_xlib.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif

namespace tinselby {

namespace platform::sdl {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

struct Image {
    Display* display = nullptr;  // the connection the image is attached and sent on
    bool ownConnection = false;  // opened here (else SDL's)
    Window window = 0;
    GC gc = nullptr;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    unsigned long lastPut = 0;  // the request number of the last put of the image
    bool putPending = false;
    bool inHugePages = false;  // the kernel took the segment into huge pages
};

// Linux's request to back a range by huge pages now, whatever the system's
// settings for doing so on its own (from Linux 6.1; older kernels refuse it).
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

// Segments of at least this size are made a whole number of huge pages and
// attached on a huge page's boundary, so that the kernel can back them by
// huge pages.
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

Image shown;
bool unavailable = false;  // tried and refused: SDL's pixels from now on
bool attachFailed = false;

int onAttachError(Display*, XErrorEvent*)
{
    attachFailed = true;
    return 0;
}

void release()
{
    const Xlib& x = xlib();
    if (shown.image != nullptr) {
        x.sync(shown.display, False);
        x.shmDetach(shown.display, &shown.segment);
        shown.image->data = nullptr;
        XDestroyImage(shown.image);
        ::shmdt(shown.segment.shmaddr);
    }
    if (shown.gc != nullptr)
        x.freeGC(shown.display, shown.gc);
    if (shown.ownConnection)
        x.closeDisplay(shown.display);
    shown = Image{};
}

// Gives up an image that was being made (`made`'s connection too, when it
// was opened for it); always false.
bool abandon(Image& made)
{
    if (made.image != nullptr)
        XDestroyImage(made.image);
    if (made.ownConnection)
        xlib().closeDisplay(made.display);
    made = Image{};
    return false;
}

// Attaches segment `id` of `bytes` (a whole number of huge pages) on a huge
// page's boundary and asks for it in huge pages; the address, or -1 as
// shmat gives. A frame's changes at 4K touch some 3,000 of the image's
// 4 KB pages, most of them missing from the TLB by the time the frame
// comes; in 2 MB pages they are seven. Where huge pages cannot be had (an
// older kernel, memory too broken up), the segment stays in small pages,
// as it would be anyway.
char* attachInHugePages(int id, std::size_t bytes, bool& inHugePages)
{
    inHugePages = false;
    // Room for the segment and a huge page more, taken from nobody (no
    // access), so that a boundary inside it can be chosen; the segment
    // then replaces the reservation there, and the rest is given back.
    void* room = ::mmap(nullptr, bytes + HUGE_PAGE_BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return static_cast<char*>(::shmat(id, nullptr, 0));
    const auto start = reinterpret_cast<std::uintptr_t>(room);
    const std::uintptr_t aligned = (start + HUGE_PAGE_BYTES - 1) & ~(std::uintptr_t{HUGE_PAGE_BYTES} - 1);
    char* at = static_cast<char*>(::shmat(id, reinterpret_cast<void*>(aligned), SHM_REMAP));
    if (at == reinterpret_cast<char*>(-1)) {
        ::munmap(room, bytes + HUGE_PAGE_BYTES);
        return static_cast<char*>(::shmat(id, nullptr, 0));
    }
    if (aligned > start)
        ::munmap(room, aligned - start);
    const std::uintptr_t end = start + bytes + HUGE_PAGE_BYTES;
    if (aligned + bytes < end)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    // Only pages that are there can be gathered into huge ones: the
    // segment is written (with the zeros it holds) first.
    std::memset(at, 0, bytes);
    inHugePages = ::madvise(at, bytes, MADV_COLLAPSE) == 0;  // a refusal leaves small pages
    return at;
}

// A shared image of width x height on the window, or false.
bool make(int width, int height)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (backend.window == nullptr || SDL_GetWindowWMInfo(backend.window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return false;
    const Xlib& x = xlib();
    if (!x.shmLoaded)
        return false;
    // The image keeps a pointer to its segment's record: it is made in
    // place, in `shown`, which lives as long as the program.
    Image& made = shown;
    made = Image{};
    made.window = info.info.x11.window;
    // The same server as SDL's connection, by the name SDL opened it with.
    made.display = x.openDisplay(DisplayString(info.info.x11.display));
    made.ownConnection = made.display != nullptr;
    if (made.display == nullptr)
        made.display = info.info.x11.display;
    Display* display = made.display;
    if (!x.shmQueryExtension(display))
        return abandon(made);
    XWindowAttributes attributes;
    if (x.getWindowAttributes(display, made.window, &attributes) == 0 || attributes.visual == nullptr ||
        attributes.depth != 24 || attributes.visual->red_mask != 0xFF0000 || attributes.visual->green_mask != 0xFF00 ||
        attributes.visual->blue_mask != 0xFF)
        return abandon(made);
    made.image = x.shmCreateImage(display, attributes.visual, 24, ZPixmap, nullptr, &made.segment,
                               static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (made.image == nullptr || made.image->bits_per_pixel != 32 || made.image->byte_order != LSBFirst)
        return abandon(made);
    const std::size_t bytes = static_cast<std::size_t>(made.image->bytes_per_line) * static_cast<std::size_t>(height);
    const bool large = bytes >= HUGE_PAGE_BYTES;
    const std::size_t segmentBytes = large ? (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES : bytes;
    made.segment.shmid = ::shmget(IPC_PRIVATE, segmentBytes, IPC_CREAT | 0600);
    if (made.segment.shmid < 0)
        return abandon(made);
    made.segment.shmaddr = large ? attachInHugePages(made.segment.shmid, segmentBytes, made.inHugePages)
                                 : static_cast<char*>(::shmat(made.segment.shmid, nullptr, 0));
    made.segment.readOnly = False;
    if (made.segment.shmaddr == reinterpret_cast<char*>(-1)) {
        ::shmctl(made.segment.shmid, IPC_RMID, nullptr);
        return abandon(made);
    }
    made.image->data = made.segment.shmaddr;
    // A server that cannot reach this memory (on another machine) refuses
    // the attach with an error, which is caught here rather than ending
    // the program.
    x.sync(display, False);
    attachFailed = false;
    const auto previous = x.setErrorHandler(onAttachError);
    const bool attached = x.shmAttach(display, &made.segment) != 0;
    x.sync(display, False);
    x.setErrorHandler(previous);
    ::shmctl(made.segment.shmid, IPC_RMID, nullptr);  // freed once both sides let go
    if (!attached || attachFailed) {
        made.image->data = nullptr;
        ::shmdt(made.segment.shmaddr);
        return abandon(made);
    }
    made.gc = x.createGC(display, made.window, 0, nullptr);
    return true;
}

} // namespace

std::uint32_t* x11ImagePixels(int width, int height, std::size_t& pitchBytes)
{
    if (unavailable || width < 1 || height < 1)
        return nullptr;
    if (shown.image == nullptr || shown.image->width != width || shown.image->height != height) {
        if (shown.image != nullptr)
            release();
        if (!make(width, height)) {
            unavailable = true;
            return nullptr;
        }
    }
    // The server may still be reading the last frame from this memory. On
    // our own connection its word that it has read it has come by now, as
    // a rule: it is read without waiting (nothing else arrives there but
    // these words, and errors, which go to the error handler), and only
    // without it is the server waited for.
    const Xlib& x = xlib();
    if (shown.putPending && shown.ownConnection)
        for (int queued = x.eventsQueued(shown.display, QueuedAfterReading); queued > 0; --queued) {
            XEvent event;
            x.nextEvent(shown.display, &event);
        }
    if (shown.putPending && static_cast<long>(LastKnownRequestProcessed(shown.display) - shown.lastPut) < 0)
        x.sync(shown.display, shown.ownConnection ? True : False);
    shown.putPending = false;
    pitchBytes = static_cast<std::size_t>(shown.image->bytes_per_line);
    return reinterpret_cast<std::uint32_t*>(shown.image->data);
}

bool x11ImageInHugePages()
{
    return shown.image != nullptr && shown.inHugePages;
}

void x11PutImage(const SDL_Rect* rects, int count, int windowX, int windowY)
{
    if (shown.image == nullptr || count < 1)
        return;
    const Xlib& x = xlib();
    // The rectangles become the put's clip, and one put of the box around
    // them sends them all: three requests a frame instead of one for each
    // rectangle, and the server looks the image, window and clip up once.
    // Rectangles in rows of equal height, left to right in each (as
    // changedRects makes them) are said to be so (YXBanded), which spares
    // the server sorting them; any others are left for it to sort, since a
    // wrong claim may be refused with an error.
    // As many rectangles a put as one request to set the clip may hold on
    // this server (at least 2,043 on any; 32,765 on most).
    const long maxRequestBytes = x.maxRequestSize(shown.display) * 4;
    const int perPut = static_cast<int>(std::clamp<long>((maxRequestBytes - 12) / 8, 1, MAX_RUN_BOXES));
    static XRectangle clip[MAX_RUN_BOXES];
    for (int first = 0; first < count; first += perPut) {
        const int n = std::min(perPut, count - first);
        int left = rects[first].x, top = rects[first].y;
        int right = left + rects[first].w, bottom = top + rects[first].h;
        for (int i = 0; i < n; ++i) {
            const SDL_Rect& r = rects[first + i];
            clip[i] = XRectangle{static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.w),
                                 static_cast<unsigned short>(r.h)};
            left = std::min(left, r.x);
            top = std::min(top, r.y);
            right = std::max(right, r.x + r.w);
            bottom = std::max(bottom, r.y + r.h);
        }
        const int order = rectsInBands(rects + first, n) ? YXBanded : Unsorted;
        x.setClipRectangles(shown.display, shown.gc, windowX, windowY, clip, n, order);
        // The last put asks the server to say when it has read the memory.
        const bool last = first + n >= count;
        x.shmPutImage(shown.display, shown.window, shown.gc, shown.image, left, top, windowX + left, windowY + top,
                      static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top), last ? True : False);
    }
    shown.lastPut = NextRequest(shown.display) - 1;
    shown.putPending = true;
    x.flush(shown.display);
}

void x11FillBlack(const SDL_Rect& r)
{
    if (shown.image == nullptr || r.w < 1 || r.h < 1)
        return;
    const Xlib& x = xlib();
    x.setClipMask(shown.display, shown.gc, None);
    x.setForeground(shown.display, shown.gc, 0);
    x.fillRectangle(shown.display, shown.window, shown.gc, r.x, r.y, static_cast<unsigned>(r.w),
                    static_cast<unsigned>(r.h));
    // Nothing else flushes our own connection (fills are rare: a new
    // layout, an exposed window).
    if (shown.ownConnection)
        x.flush(shown.display);
}

void x11ReleaseImage()
{
    if (shown.image != nullptr || shown.gc != nullptr)
        release();
}

#else

std::uint32_t* x11ImagePixels(int, int, std::size_t&)
{
    return nullptr;
}
bool x11ImageInHugePages()
{
    return false;
}
void x11PutImage(const SDL_Rect*, int, int, int) {}
void x11FillBlack(const SDL_Rect&) {}
void x11ReleaseImage() {}

#endif

} // namespace platform::sdl

} // namespace tinselby
