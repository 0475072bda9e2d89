#include <tinselby/card/scroller.h>

#include <cstring>

#include <tinselby/fixmath/fixmath.h>
#include <tinselby/gfx/alpha.h>

namespace tinselby {

std::int32_t scrollX = 0;
std::int32_t wavePhase = 0;
char scrollText[SCROLL_TEXT_CAPACITY] = {};
std::uint16_t keyColour = 0;
ColourCycle colourCycle;

namespace {

constexpr int TURN = 3600;               // tenths of a degree
constexpr int GLYPH_PHASE_STEP = 450;    // 45 degrees between neighbouring glyphs
constexpr int FRAME_PHASE_STEP = 300;    // 30 degrees per frame
constexpr int SCROLL_STEP = 4;           // pixels per frame
constexpr std::int32_t DRAW_LEFT = -20;
constexpr std::int32_t DRAW_RIGHT = 180;  // exclusive
constexpr std::int32_t RESTART_BELOW = -200;
constexpr int TINT_ALPHA = 127;          // half glyph, half tint

// A step that left 0..255 clamps the channel and takes the step of the other
// direction; landing exactly on 0 or 255 is not a bounce.
void bounce(std::int16_t& channel, std::int16_t& step, std::int16_t riseStep, std::int16_t fallStep)
{
    if (channel < 0) {
        channel = 0;
        step = riseStep;
    } else if (channel > 255) {
        channel = 255;
        step = fallStep;
    }
}

} // namespace

std::uint16_t tintColour(const ColourCycle& cycle)
{
    return static_cast<std::uint16_t>(((cycle.red >> 3) << 11) | ((cycle.green >> 2) << 5) | (cycle.blue >> 3));
}

namespace {

// The walk's moving parts: the pen's x, the wave phase of the next glyph,
// and whether any glyph passed the draw test.
struct Pen {
    std::int64_t x;
    int phase;
    bool drew;
};

// What one frame's walk draws with: fixed for the whole text.
struct WaveStyle {
    Surface& destination;
    const BitmapFont& font;
    int baseY;
    std::uint16_t tint;
    int glyphHeight;
};

WaveStyle styleFor(Surface& destination, const BitmapFont& font, int baseY)
{
    return {destination, font, baseY, tintColour(colourCycle), font.surface.height - 1};
}

// Each glyph drawn by its own blitTinted call: the plain walk's way.
struct DrawEachGlyph {
    const WaveStyle& style;

    void operator()(const SpriteBlit& glyph) const
    {
        blitTinted(style.destination, glyph.x, glyph.y, style.font.surface, glyph.sx, glyph.sy, glyph.w, glyph.h,
                   style.tint, keyColour, TINT_ALPHA);
    }
};

// The glyphs gathered and drawn by blitTintedBatch, in the order they come,
// whenever the store is full and at the end (flush).
class GlyphBatch {
public:
    explicit GlyphBatch(const WaveStyle& style) : style_(style) {}

    void operator()(const SpriteBlit& glyph)
    {
        if (count_ == CAPACITY)
            flush();
        glyphs_[count_++] = glyph;
    }

    void flush()
    {
        blitTintedBatch(style_.destination, style_.font.surface, glyphs_, count_, style_.tint, keyColour,
                        TINT_ALPHA);
        count_ = 0;
    }

private:
    // One line across the screen: 200 pixels of at least one per glyph
    // could need more, which then takes two batches.
    static constexpr int CAPACITY = 64;
    const WaveStyle& style_;
    SpriteBlit glyphs_[CAPACITY];
    int count_ = 0;
};

// One character of the walk: a space moves the pen only; a glyph is drawn
// when the pen is inside DRAW_LEFT .. DRAW_RIGHT - 1, then moves the wave on
// by 45 degrees and the pen by its width and one pixel.
template <class Draw>
inline void walkCharacter(Pen& pen, const WaveStyle& style, int c, Draw& draw)
{
    const BitmapFont& font = style.font;
    if (c == ' ') {
        pen.x += font.spaceWidth;
        return;
    }
    const std::int32_t g = font.glyphIndex[c];
    if (g < 0 || g > 255)
        return;  // only a table filled by hand can hold such an index
    if (pen.x >= DRAW_LEFT && pen.x < DRAW_RIGHT) {
        // Arithmetic shift: -16 .. +16 pixels off the base line.
        const int lift = sinDeci(pen.phase) >> 12;
        draw(SpriteBlit{static_cast<std::int32_t>(pen.x), style.baseY + lift, font.glyphOffset[g], 1,
                        font.glyphWidth[g], style.glyphHeight});
        pen.drew = true;
    }
    pen.phase += GLYPH_PHASE_STEP;
    if (pen.phase >= TURN)
        pen.phase -= TURN;
    pen.x += std::int64_t{font.glyphWidth[g]} + 1;
}

void finishWalk(const Pen& pen)
{
    if (!pen.drew && scrollX < RESTART_BELOW)
        scrollX = 0;
}

// How far each character code moves the pen, and whether it moves the wave,
// in one word: the pen's pixels in the low 48 bits and 1 for a glyph (0 for
// a space or an unusable index) at bit 48, so that a sum of advances holds
// the pen's distance below and the glyphs counted modulo 2^16 above.
constexpr int GLYPH_SHIFT = 48;
constexpr std::uint64_t PIXEL_MASK = (std::uint64_t{1} << GLYPH_SHIFT) - 1;

// The advances of all 256 codes; false when some code moves the pen left,
// so that a pen past the right edge could come back.
bool advancesOf(const BitmapFont& font, std::uint64_t (&advance)[256])
{
    if (font.spaceWidth < 0)
        return false;
    for (int c = 0; c < 256; ++c) {
        const std::int32_t g = font.glyphIndex[c];
        if (c == ' ') {
            advance[c] = static_cast<std::uint64_t>(font.spaceWidth);
        } else if (g < 0 || g > 255) {
            advance[c] = 0;
        } else {
            const std::int64_t pixels = std::int64_t{font.glyphWidth[g]} + 1;
            if (pixels < 0)
                return false;
            advance[c] = static_cast<std::uint64_t>(pixels) | (std::uint64_t{1} << GLYPH_SHIFT);
        }
    }
    return true;
}

// What the last walk learned, for the next one to start from, each part
// kept only while what it came from is unchanged:
// - the advance table, while the font's glyph tables and space width hold
//   what they held when it was made (whichever font that is);
// - how far the text lay left of the screen: the characters before
//   `skipped` (a copy of them kept) summed to `sum`, and `skipped` was the
//   first character whose pen reached DRAW_LEFT from `startX`. From a pen
//   start no further right, over the same characters, the first such
//   character is not before it, so the summing goes on from there.
// Frame after frame the text moves 4 pixels left, so each frame sums only
// the few characters that left the screen since the last.
struct WalkMemo {
    bool advancesKnown = false;
    bool advancesUsable = false;
    std::int32_t glyphIndex[256] = {};
    std::int32_t glyphWidth[256] = {};
    std::int32_t spaceWidth = 0;
    std::uint64_t advance[256] = {};

    bool skipKnown = false;
    std::int64_t startX = 0;
    std::size_t skipped = 0;
    std::uint64_t sum = 0;
    char prefix[SCROLL_TEXT_CAPACITY] = {};
};

WalkMemo walkMemo;

// The advance table of `font` (from the memo when its tables are as they
// were); false when some code moves the pen left. A new table forgets the skip.
bool advancesFor(const BitmapFont& font, WalkMemo& memo)
{
    const bool same = memo.advancesKnown && memo.spaceWidth == font.spaceWidth &&
                      std::memcmp(memo.glyphIndex, font.glyphIndex, sizeof memo.glyphIndex) == 0 &&
                      std::memcmp(memo.glyphWidth, font.glyphWidth, sizeof memo.glyphWidth) == 0;
    if (!same) {
        std::memcpy(memo.glyphIndex, font.glyphIndex, sizeof memo.glyphIndex);
        std::memcpy(memo.glyphWidth, font.glyphWidth, sizeof memo.glyphWidth);
        memo.spaceWidth = font.spaceWidth;
        memo.advancesUsable = advancesOf(font, memo.advance);
        memo.advancesKnown = true;
        memo.skipKnown = false;
    }
    return memo.advancesUsable;
}

} // namespace

void drawWaveTextPlain(Surface& destination, const BitmapFont& font, const char* text, int baseY)
{
    // The pen is kept wide so that no text, however long, can overflow it.
    Pen pen{scrollX, wavePhase, false};
    const WaveStyle style = styleFor(destination, font, baseY);
    DrawEachGlyph draw{style};
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        walkCharacter(pen, style, static_cast<unsigned char>(*p), draw);
    finishWalk(pen);
}

void drawWaveText(Surface& destination, const BitmapFont& font, const char* text, int baseY)
{
    // The pen only moves right when no advance is negative: then nothing
    // left of DRAW_LEFT is drawn, and once the pen reaches DRAW_RIGHT nothing
    // after it is. The phase a glyph gets is wavePhase plus 450 per glyph
    // before it, taken modulo 3600 one step at a time, which is the same as
    // (wavePhase + 450 * (glyphs mod 8)) mod 3600 while wavePhase lies in
    // 0 .. 3599. Outside those conditions every character is walked.
    if (text == nullptr || wavePhase < 0 || wavePhase >= TURN || !advancesFor(font, walkMemo)) {
        drawWaveTextPlain(destination, font, text, baseY);
        return;
    }
    const std::uint64_t* const advance = walkMemo.advance;
    // Left of the screen: the pen and a count of glyphs, nothing drawn. From
    // where the last walk's summing stopped when that still holds, else from
    // the start; four characters at a time while the pen after all four is
    // still left of DRAW_LEFT (so it was before each of them), then one at a
    // time. Each advance is below 2^32 and the pen stops by -20 from scrollX
    // >= -2^31, so the pixel sum stays far inside its 48 bits.
    const unsigned char* const start = reinterpret_cast<const unsigned char*>(text);
    const std::size_t length = std::strlen(text);
    const unsigned char* const end = start + length;
    const std::int64_t startX = scrollX;
    WalkMemo& memo = walkMemo;
    const bool resume = memo.skipKnown && startX <= memo.startX && memo.skipped <= length &&
                        std::memcmp(memo.prefix, text, memo.skipped) == 0;
    const std::size_t known = resume ? memo.skipped : 0;
    const unsigned char* p = start + known;
    std::uint64_t sum = resume ? memo.sum : 0;
    for (; end - p >= 4; p += 4) {
        const std::uint64_t four = sum + advance[p[0]] + advance[p[1]] + advance[p[2]] + advance[p[3]];
        if (startX + static_cast<std::int64_t>(four & PIXEL_MASK) >= DRAW_LEFT)
            break;
        sum = four;
    }
    for (; p != end && startX + static_cast<std::int64_t>(sum & PIXEL_MASK) < DRAW_LEFT; ++p)
        sum += advance[*p];
    const std::size_t skipped = static_cast<std::size_t>(p - start);
    memo.skipKnown = skipped <= sizeof memo.prefix;
    if (memo.skipKnown) {
        std::memcpy(memo.prefix + known, text + known, skipped - known);
        memo.startX = startX;
        memo.skipped = skipped;
        memo.sum = sum;
    }
    constexpr std::uint64_t GLYPHS_PER_TURN = TURN / GLYPH_PHASE_STEP;  // 8, which divides 2^16
    static_assert(GLYPHS_PER_TURN * GLYPH_PHASE_STEP == TURN);
    const int glyphsMod8 = static_cast<int>((sum >> GLYPH_SHIFT) % GLYPHS_PER_TURN);
    Pen pen{startX + static_cast<std::int64_t>(sum & PIXEL_MASK), (wavePhase + GLYPH_PHASE_STEP * glyphsMod8) % TURN,
            false};
    // On the screen, up to the first character past its right edge.
    const WaveStyle style = styleFor(destination, font, baseY);
    GlyphBatch batch(style);
    for (; p != end && pen.x < DRAW_RIGHT; ++p)
        walkCharacter(pen, style, *p, batch);
    batch.flush();
    finishWalk(pen);
}

void advanceScroller()
{
    scrollX -= SCROLL_STEP;
    wavePhase += FRAME_PHASE_STEP;
    if (wavePhase >= TURN)
        wavePhase -= TURN;
}

void stepColourCycle()
{
    ColourCycle& c = colourCycle;
    // All three channels move before any bounces; the sums stay far inside
    // 16 bits (|step| <= 20).
    c.red = static_cast<std::int16_t>(c.red + c.redStep);
    c.green = static_cast<std::int16_t>(c.green + c.greenStep);
    c.blue = static_cast<std::int16_t>(c.blue + c.blueStep);
    bounce(c.red, c.redStep, 5, -20);
    bounce(c.green, c.greenStep, 2, -2);
    bounce(c.blue, c.blueStep, 20, -5);
}

void resetScroller()
{
    scrollX = 0;
    wavePhase = 0;
    std::memset(scrollText, 0, sizeof scrollText);
    keyColour = 0;
    colourCycle = ColourCycle{};
}

} // namespace tinselby
