// The display and keys, as the handheld's game display interface offers them:
// open, properties, begin and end draw (display memory for one frame),
// suspend, resume, close.
#pragma once

#include <cstdint>

#include <tinselby/platform/window.h>

namespace tinselby {

namespace platform {

inline constexpr std::uint32_t GX_FULLSCREEN = 1;
inline constexpr std::uint32_t kfDirect565 = 0x80;

struct DisplayProperties {
    std::uint32_t cyHeight = 0;   // rows
    std::uint32_t cxWidth = 0;    // pixels per row
    std::int32_t cbxPitch = 0;    // bytes from one pixel to the next in a row
    std::int32_t cbyPitch = 0;    // bytes from one row to the next
    std::int32_t cBPP = 0;        // bits per pixel
    std::uint32_t ffFormat = 0;   // format flags
};

// The properties of a display laid out like a Surface: `width` x `height`
// RGB565 pixels, 2 bytes apart, rows with no gap (the desktop's and the web
// page's display, which the card's frame goes into as one block).
inline DisplayProperties packedRgb565Display(std::uint32_t width, std::uint32_t height)
{
    return {height, width, 2, static_cast<std::int32_t>(width * 2), 16, kfDirect565};
}

// 1 on success, 0 on failure.
int gxOpenDisplay(WindowHandle window, std::uint32_t flags);
int gxOpenInput();
DisplayProperties gxGetDisplayProperties();
// The display memory for one frame, laid out as the properties say; null when
// none is available now.
void* gxBeginDraw();
int gxEndDraw();
int gxSuspend();
int gxResume();
int gxCloseInput();
int gxCloseDisplay();

} // namespace platform

} // namespace tinselby
