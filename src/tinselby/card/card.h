// The greeting card: its setup, its per-frame drawing, and the objects it
// owns for the whole run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <tinselby/gfx/surface.h>
#include <tinselby/text/font.h>

// The card's animated state lives with the code that moves it: the timeline
// counter, the snowflakes, and the scroller with its colour cycle.
#include <tinselby/card/scroller.h>
#include <tinselby/card/snow.h>
#include <tinselby/card/timeline.h>

namespace tinselby {

extern Surface titleSurface;        // 176 x 220 title picture
extern Surface backgroundSurface;   // 176 x 220 winter scene
extern BitmapFont cardFont;         // the font strip of bitmap 163
extern BitmapFont greetingFont;     // a personal greeting's font (card/greeting_font.h), loaded only for one
extern Surface snowMaskSheet;       // bitmap 180
extern Surface snowWhite;           // the mask sheet's size, all white
extern Surface snowColourSheet;     // bitmap 182

// A greeting of the sender's own that the card shows instead of its own
// text: the bytes of an accepted mapGreetingText (card/greeting.h), drawn
// with greetingFont. Empty: the card's own greeting in the card's font. The
// program sets it before programMain; setupCard reads it; resetCardState
// empties it.
extern std::string cardGreeting;

// The scroller's text: LEAD_IN, then `greeting`, or the card's own pieces
// when `greeting` is empty, NUL-terminated in `buffer` of `capacity` bytes.
// What does not fit is dropped (callers refuse longer greetings first).
void assembleCardText(char* buffer, std::size_t capacity, std::string_view greeting);

// Checks the display, loads the card's assets, starts the music, prepares the
// snow and the text, and sets the frame rate to 15. On a display other than
// 176 wide and 16 bits deep it only sets quitRequested.
void setupCard();

// Draws the whole frame into backBuffer and advances the animation.
void drawCardFrame();

// Puts the timeline, the snow, the scroller, the colour cycle, the random
// generator and the text back to their start values, forgets cardGreeting,
// and releases the card's Surfaces and font tables, for a new run in the
// same process.
void resetCardState();

} // namespace tinselby
