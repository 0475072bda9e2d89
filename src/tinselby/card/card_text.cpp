/*
 * Holds the text data that setupCard puts to work: the character list is copied into cardFont
 * before its glyph tables are built, and assembleCardText joins the lead-in and the pieces into
 * the scroller's buffer. The pieces are joined with nothing between them, so the spaces at the end
 * of each are the only gap before the next. The header's array bounds must change with the data: a
 * piece too many does not compile, but one too few leaves a null pointer that assembleCardText
 * would read as text.
 */
#include <tinselby/card/card_text.h>

namespace tinselby {

// Glyph order of the font strip; 0x92 is the right single quotation mark
// of Windows-1252.
const char CARD_CHARACTERS[49] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"&()-\x92:,./?";

// The length counts beyond this text: greeting.h takes sizeof less the terminator, 16 - 1 = 15,
// off the room for a sender's greeting. A shorter string in the same array would still count as
// 15, so the bound has to shrink with it.
const char LEAD_IN[16] = "               ";

// The greeting, in pieces that each end between words. The plain apostrophe
// (0x27) is not in the font, so it shows as the hyphen, the default glyph.
const char* const GREETING_PIECES[GREETING_PIECE_COUNT] = {
    "hello and a merry christmas from all of us at Quarvel! pull up a chair by the fire, pour something hot, and watch the snow falling    ",
    "this little card is our way of saying thank you for another year of playing, testing, writing to us, and simply being there....   ",
    "a huge thank you to everyone who supported us through 2025: you kept the lights on in the studio and the kettle on all night long....   ",
    "thanks as well to those who have stayed with us since 2015, through each late release and every bug (yes, even the one with the cows)!   ",
    "and so now, in no particular order, our greetings go out to....     the night shift, the early birds, the testers and the forum regulars,  ",
    "the translators, the bug hunters who never sleep, the people who write the manuals nobody reads, the level designers and all the sound people,  ",
    "the artists who push pixels one at a time, the musicians who still count in hex, the coders who dream in loops,  ",
    "the shopkeepers who put our boxes on the top shelf, the reviewers who were kind and the ones who were honest, the teachers who ran the club...  ",
    "the club members with fanzines and tapes, the modem folk who sat up to fetch us at 1200 baud, the mums and dads who paid for all the stamps,  ",
    "the postal workers out in the snow, the night nurses, the firefighters, the bakers, the bus drivers, the lighthouse keepers and the radio hams,  ",
    "the students cramming for exams, the grandparents learning to use a mouse, the kids who drew our heroes in the margins of their school books,  ",
    "the ones who sent us letters with drawings inside, the ones who found the secret room, and the ones who didn't but kept on looking anyway...  ",
    "and of course to our families, who put up with the humming machines, the cold coffee and the piles of paper on every table all year round....       ",
    "we hope the new year brings you good health, good friends, long evenings with good games and a little snow at just the right time. we'll be back!   ",
    "until then, stay warm, be kind to each other and don't forget to look up at the stars now and then. merry christmas, happy new year from Tinselby! ",
    "love, all the folks at quarvel (2025)....   ",
};

} // namespace tinselby
