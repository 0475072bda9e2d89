// The program's global objects, all in one place so that they are constructed
// in this order before the program starts and destroyed in the reverse order
// after it ends: the back buffer, the speaker, the 40 sound slots, the music,
// then the card's Surfaces and fonts.
#include <tinselby/app/app.h>
#include <tinselby/audio/audio.h>
#include <tinselby/card/card.h>

namespace tinselby {

Surface backBuffer;
hssSpeaker speaker;
hssSound soundSlots[SOUND_SLOT_COUNT];
hssMusic cardMusic;
Surface titleSurface;
Surface backgroundSurface;
BitmapFont cardFont;
BitmapFont greetingFont;
Surface snowMaskSheet;
Surface snowWhite;
Surface snowColourSheet;

} // namespace tinselby
