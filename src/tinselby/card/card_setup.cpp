// The card's setup: display check, assets, music, snow, text and frame rate,
// and the way back to the start values for another run in the same process.
#include <cstring>

#include <tinselby/audio/audio.h>
#include <tinselby/card/card.h>
#include <tinselby/card/card_pictures.h>
#include <tinselby/card/card_text.h>
#include <tinselby/card/greeting_font.h>
#include <tinselby/card/scroller.h>
#include <tinselby/card/snow.h>
#include <tinselby/card/timeline.h>
#include <tinselby/fixmath/random.h>
#include <tinselby/image/bitmap.h>
#include <tinselby/image/resource.h>
#include <tinselby/shell/state.h>

namespace tinselby {

namespace {

constexpr int CARD_WIDTH = 176;
constexpr int CARD_HEIGHT = 220;
constexpr int CARD_DEPTH = 16;
constexpr std::uint16_t FONT_BITMAP = 163;
constexpr std::uint16_t SNOW_MASK_BITMAP = 180;
constexpr std::uint16_t SNOW_COLOUR_BITMAP = 182;
constexpr unsigned long MUSIC_MODULE = 183;
constexpr int SOUND_EFFECT_VOLUME = 48;
constexpr std::int32_t CARD_SPACE_WIDTH = 16;
constexpr int CARD_FRAME_RATE = 15;

// Resizes `surface` to the picture size and copies the row-major pixels in.
void loadPicture(Surface& surface, const std::uint16_t* pixels)
{
    surface.resize(CARD_WIDTH, CARD_HEIGHT);
    if (surface.pixels != nullptr && surface.width == CARD_WIDTH && surface.height == CARD_HEIGHT)
        std::memcpy(surface.pixels, pixels, sizeof(std::uint16_t) * CARD_PICTURE_PIXELS);
}

// Appends `piece` to the NUL-terminated text in `buffer` of `capacity`
// bytes; what does not fit is dropped, and the buffer stays terminated. A
// NUL inside `piece` ends it.
void appendText(char* buffer, std::size_t capacity, std::string_view piece)
{
    std::size_t length = std::strlen(buffer);
    for (std::size_t i = 0; i < piece.size() && piece[i] != '\0' && length + 1 < capacity; ++i)
        buffer[length++] = piece[i];
    buffer[length] = '\0';
}

} // namespace

std::string cardGreeting;

void assembleCardText(char* buffer, std::size_t capacity, std::string_view greeting)
{
    if (capacity == 0)
        return;
    buffer[0] = '\0';
    appendText(buffer, capacity, LEAD_IN);
    if (!greeting.empty()) {
        appendText(buffer, capacity, greeting);
        return;
    }
    for (const char* piece : GREETING_PIECES)
        appendText(buffer, capacity, piece);
}

void setupCard()
{
    // The pictures are drawn for this display only; on any other the card
    // ends quietly before it loads or plays anything.
    if (displayInfo.width != CARD_WIDTH || displayInfo.bitsPerPixel != CARD_DEPTH) {
        quitRequested = true;
        return;
    }

    // The font and the scroller's key colour.
    loadBitmapResource(FONT_BITMAP, cardFont.surface, nullptr);
    std::memset(cardFont.characters, 0, sizeof cardFont.characters);
    std::strncpy(cardFont.characters, CARD_CHARACTERS, sizeof cardFont.characters - 1);
    cardFont.spaceWidth = CARD_SPACE_WIDTH;
    buildGlyphTables(cardFont);
    // A personal greeting is drawn in the greeting font, which holds the
    // card's glyphs as they are and the letters of many more languages.
    if (!cardGreeting.empty())
        loadGreetingFont(greetingFont, CARD_SPACE_WIDTH);
    keyColour = COLOUR_KEY;

    speaker.volumeSounds(SOUND_EFFECT_VOLUME);

    loadPicture(titleSurface, TITLE_PIXELS);
    titleBlackBands = findBlackBands(titleSurface);
    loadPicture(backgroundSurface, BACKGROUND_PIXELS);

    // The snow sprites: the mask sheet, a white source of its size, the glows.
    loadBitmapResource(SNOW_MASK_BITMAP, snowMaskSheet, nullptr);
    snowWhite.resize(snowMaskSheet.width, snowMaskSheet.height);
    snowWhite.fill(0xFFFF);
    loadBitmapResource(SNOW_COLOUR_BITMAP, snowColourSheet, nullptr);

    cardMusic.load(getModuleHandle(), MUSIC_MODULE);
    cardMusic.loop(true);
    speaker.playMusic(&cardMusic, false);

    initSnow();

    assembleCardText(scrollText, sizeof scrollText, cardGreeting);

    frameClock.setRate(CARD_FRAME_RATE);
}

void resetCardState()
{
    resetTimeline();
    resetSnow();
    resetScroller();
    randomSeed(RANDOM_START_STATE);

    titleSurface.release();
    backgroundSurface.release();
    snowMaskSheet.release();
    snowWhite.release();
    snowColourSheet.release();
    cardFont = BitmapFont{};  // no strip, empty tables
    greetingFont = BitmapFont{};  // no strip, empty tables
    cardGreeting.clear();
}

} // namespace tinselby
