/*
 * Starts the looping music and sets the frame rate, or requests quitting when the display is
 * unsuitable.
 */
#include "app/app.h"
#include "audio/audio.h"
#include "card/card.h"
#include "image/resource.h"

void setupCard()
{
    if (displayInfo.width != 176 || displayInfo.bitsPerPixel != 16) {
        quitRequested = true;
        return;
    }
    speaker.volumeSounds(48);
    cardMusic.load(getModuleHandle(), 183);
    cardMusic.loop(true);
    speaker.playMusic(&cardMusic, false);
    // Integer division makes the period 1000 / 15 = 66 ms.
    frameClock.setRate(15);
}

void drawCardFrame() {}

void resetCardState() {}
