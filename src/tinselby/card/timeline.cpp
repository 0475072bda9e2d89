#include <tinselby/card/timeline.h>

#include <tinselby/card/card.h>
#include <tinselby/card/greeting_font.h>
#include <tinselby/card/scroller.h>
#include <tinselby/card/snow.h>
#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/shell/state.h>

namespace tinselby {

std::int32_t timelineFrame = 0;

namespace {

constexpr int WAVE_BASE_Y = 160;

} // namespace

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
        // over the previous frame and the fade compounds from black.
        blitAlpha(backBuffer, 0, 0, titleSurface, 16 * c);
    } else if (c < MAIN_SCENE_START) {
        blit(backBuffer, 0, 0, titleSurface);
    } else if (c < TIMELINE_END) {
        // Over a freshly drawn scene: the title's share falls from 15/16 to 1/16.
        blitAlpha(backBuffer, 0, 0, titleSurface, (TIMELINE_END - c) * 16);
    } else {
        return;
    }
    timelineFrame = c + 1;
}

void resetTimeline()
{
    timelineFrame = 0;
}

} // namespace tinselby
