#include <tinselby/card/timeline.h>

#include <tinselby/card/card.h>
#include <tinselby/card/greeting_font.h>
#include <tinselby/card/scroller.h>
#include <tinselby/card/snow.h>
#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/shapes.h>
#include <tinselby/shell/state.h>

namespace tinselby {

std::int32_t timelineFrame = 0;
BlackBands titleBlackBands;

namespace {

constexpr int WAVE_BASE_Y = 160;

bool wholeClip(const Surface& s)
{
    return s.clip.left == 0 && s.clip.top == 0 && s.clip.right == s.width && s.clip.bottom == s.height;
}

} // namespace

BlackBands findBlackBands(const Surface& picture)
{
    const int w = picture.pixels != nullptr ? picture.width : 0;
    const int h = picture.pixels != nullptr ? picture.height : 0;
    auto blackRow = [&](int y) {
        const std::uint16_t* row = picture.pixels + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x)
            if (row[x] != 0x0000)
                return false;
        return true;
    };
    BlackBands bands;
    bands.found = true;
    while (bands.top < h && blackRow(bands.top))
        ++bands.top;
    bands.bottom = h;
    while (bands.bottom > bands.top && blackRow(bands.bottom - 1))
        --bands.bottom;
    return bands;
}

void blendPicture(Surface& destination, const Surface& picture, const BlackBands& bands, int alpha)
{
    const bool banded = bands.found && picture.pixels != nullptr && destination.pixels != nullptr &&
                        picture.width == destination.width && picture.height == destination.height &&
                        wholeClip(picture) && wholeClip(destination) && 0 <= bands.top &&
                        bands.top <= bands.bottom && bands.bottom <= picture.height;
    if (!banded) {
        blitAlpha(destination, 0, 0, picture, alpha);
        return;
    }
    const int w = picture.width, h = picture.height;
    if (bands.top > 0)
        fillRectAlpha(destination, 0, 0, w, bands.top, 0x0000, alpha);
    if (bands.bottom > bands.top)
        blitAlpha(destination, 0, bands.top, picture, 0, bands.top, w, bands.bottom - bands.top, alpha);
    if (bands.bottom < h)
        fillRectAlpha(destination, 0, bands.bottom, w, h - bands.bottom, 0x0000, alpha);
}

void drawCardFrame()
{
    const std::int32_t c = timelineFrame;

    if (c >= MAIN_SCENE_START) {
        // The scene is drawn with the state found on entry; the scroller and
        // the colour move afterwards, so their changes show next frame.
        blit(backBuffer, 0, 0, backgroundSurface);
        animateSnow();
        // A personal greeting's font is taller above the card's glyph rows:
        // drawn that much higher, the glyphs the two share land alike.
        if (cardGreeting.empty())
            drawWaveText(backBuffer, cardFont, scrollText, WAVE_BASE_Y);
        else
            drawWaveText(backBuffer, greetingFont, scrollText, WAVE_BASE_Y - GREETING_FONT_ROWS_ABOVE);
        advanceScroller();
        stepColourCycle();
    }

    if (c < FADE_IN_END) {
        // The back buffer is never cleared, so each step blends the title
        // over the previous frame and the fade compounds from black. The
        // title's black rows at its top and bottom mix toward black as fills.
        blendPicture(backBuffer, titleSurface, titleBlackBands, 16 * c);
    } else if (c < MAIN_SCENE_START) {
        blit(backBuffer, 0, 0, titleSurface);
    } else if (c < TIMELINE_END) {
        // Over a freshly drawn scene: the title's share falls from 15/16 to 1/16.
        blendPicture(backBuffer, titleSurface, titleBlackBands, (TIMELINE_END - c) * 16);
    } else {
        return;
    }
    timelineFrame = c + 1;
}

void resetTimeline()
{
    timelineFrame = 0;
    titleBlackBands = BlackBands{};
}

} // namespace tinselby
