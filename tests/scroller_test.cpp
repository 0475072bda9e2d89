#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <tinselby/app/app.h>
#include <tinselby/card/card.h>
#include <tinselby/card/greeting.h>
#include <tinselby/card/scroller.h>
#include <tinselby/card/snow.h>
#include <tinselby/card/timeline.h>
#include <tinselby/fixmath/fixmath.h>
#include "sim_run.h"

namespace tinselby {

namespace {

TEST(ColourCycle, BouncesAsListed)
{
    struct Case {
        int steps;
        const char* channel;
        int value, step;
    };
    const Case cases[] = {
        {1, "red", 250, -5},  {1, "green", 253, -2}, {1, "blue", 235, -20}, {13, "blue", 0, 20},
        {26, "blue", 255, -5}, {52, "red", 0, 5},     {104, "red", 255, -20}, {128, "green", 0, 2},
    };
    for (const Case& c : cases) {
        colourCycle = ColourCycle{};
        for (int i = 0; i < c.steps; ++i)
            stepColourCycle();
        const std::string name = c.channel;
        const ColourCycle& k = colourCycle;
        const int value = name == "red" ? k.red : name == "green" ? k.green : k.blue;
        const int step = name == "red" ? k.redStep : name == "green" ? k.greenStep : k.blueStep;
        EXPECT_EQ(value, c.value) << c.steps << " steps, " << name;
        EXPECT_EQ(step, c.step) << c.steps << " steps, " << name;
    }
    colourCycle = ColourCycle{};
    EXPECT_EQ(tintColour(colourCycle), 0xFFFF);
    for (int i = 0; i < 20000; ++i) {
        stepColourCycle();
        ASSERT_TRUE(colourCycle.red >= 0 && colourCycle.red <= 255);
        ASSERT_TRUE(colourCycle.green >= 0 && colourCycle.green <= 255);
        ASSERT_TRUE(colourCycle.blue >= 0 && colourCycle.blue <= 255);
    }
}

TEST(ColourCycle, LandingExactlyOnALimitIsNoBounce)
{
    colourCycle = ColourCycle{5, 253, 235, -5, 2, 20};
    stepColourCycle();
    EXPECT_EQ(colourCycle.red, 0);
    EXPECT_EQ(colourCycle.redStep, -5);
    EXPECT_EQ(colourCycle.green, 255);
    EXPECT_EQ(colourCycle.greenStep, 2);
    EXPECT_EQ(colourCycle.blue, 255);
    EXPECT_EQ(colourCycle.blueStep, 20);
    stepColourCycle();
    EXPECT_EQ(colourCycle.red, 0);
    EXPECT_EQ(colourCycle.redStep, 5);
    EXPECT_EQ(colourCycle.green, 255);
    EXPECT_EQ(colourCycle.greenStep, -2);
    EXPECT_EQ(colourCycle.blue, 255);
    EXPECT_EQ(colourCycle.blueStep, -5);
    // Packing: red and blue keep their top five bits, green its top six.
    colourCycle = ColourCycle{0xF8, 0x04, 0x07, 0, 0, 0};
    EXPECT_EQ(tintColour(colourCycle), 0xF800 | (1 << 5));
}

TEST(Scroller, AdvanceMovesFourLeftAndKeepsThePhaseInATurn)
{
    const struct {
        std::int32_t phase, next;
    } cases[] = {{0, 300}, {3299, 3599}, {3300, 0}, {3400, 100}, {3599, 299}};
    for (const auto& c : cases) {
        scrollX = 17;
        wavePhase = c.phase;
        advanceScroller();
        EXPECT_EQ(scrollX, 13);
        EXPECT_EQ(wavePhase, c.next) << c.phase;
    }
}

// A one-glyph font: 'A' 30 wide, rows of 0x1111 with a transparent column 2
// and a 0x8410 bottom row; glyph rows are 4 tall; a space advances 10.
std::unique_ptr<BitmapFont> makeFont()
{
    auto font = std::make_unique<BitmapFont>();
    font->surface.resize(30, 5);
    font->surface.fill(0xFFFF);
    for (int y = 1; y < 5; ++y)
        for (int x = 0; x < 30; ++x)
            font->surface.pixels[y * 30 + x] = x == 2 ? COLOUR_KEY : y == 4 ? 0x8410 : 0x1111;
    std::strcpy(font->characters, "A");
    font->spaceWidth = 10;
    buildGlyphTables(*font);
    return font;
}

class WaveText : public ::testing::Test {
protected:
    void SetUp() override
    {
        font = makeFont();
        dest.resize(256, 120);
        scrollX = 0;
        wavePhase = 0;
        colourCycle = ColourCycle{};
        keyColour = COLOUR_KEY;
    }
    // Left column and top row of each glyph drawn, found by its pattern.
    struct Placed {
        int x, y;
    };
    std::vector<Placed> placed() const
    {
        std::vector<Placed> out;
        for (int y = 0; y < dest.height; ++y)
            for (int x = 0; x < dest.width; ++x) {
                const std::uint16_t p = dest.pixels[y * dest.width + x];
                const bool top = p == average565(0x1111, tint()) && (y == 0 || dest.pixels[(y - 1) * dest.width + x] == 0);
                const bool left = x == 0 || dest.pixels[y * dest.width + x - 1] == 0;
                if (top && left && x + 2 < dest.width && dest.pixels[y * dest.width + x + 2] == 0)
                    out.push_back({x, y});
            }
        return out;
    }
    std::uint16_t tint() const { return tintColour(colourCycle); }
    std::unique_ptr<BitmapFont> font;
    Surface dest;
};

TEST_F(WaveText, GlyphsRideTheWaveFortyFiveDegreesApart)
{
    wavePhase = 3500;
    scrollX = 5;
    drawWaveText(dest, *font, "A A  A", 50);
    const auto got = placed();
    ASSERT_EQ(got.size(), 3u);
    // Spaces move the pen but not the phase.
    const int phases[] = {3500, 350, 800};
    const int xs[] = {5, 5 + 31 + 10, 5 + 31 + 10 + 31 + 20};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(got[k].x, xs[k]) << k;
        EXPECT_EQ(got[k].y, 50 + (sinDeci(phases[k]) >> 12)) << k;
    }
    EXPECT_EQ(scrollX, 5);
}

TEST_F(WaveText, LiftIsTheSineShiftedByTwelve)
{
    const struct {
        std::int32_t phase;
        int lift;
    } cases[] = {{0, 0}, {900, 16}, {1800, 0}, {2700, -16}};
    for (const auto& c : cases) {
        dest.fill(0);
        wavePhase = c.phase;
        drawWaveText(dest, *font, "A", 50);
        const auto got = placed();
        ASSERT_EQ(got.size(), 1u) << c.phase;
        EXPECT_EQ(got[0].y, 50 + c.lift) << c.phase;
    }
}

TEST_F(WaveText, GlyphPixelsAreHalfGlyphHalfTint)
{
    colourCycle = ColourCycle{200, 60, 10, 0, 0, 0};
    dest.fill(0x5555);
    drawWaveText(dest, *font, "A", 40);
    const std::uint16_t t = tint();
    for (int y = 0; y < dest.height; ++y)
        for (int x = 0; x < dest.width; ++x) {
            const bool inside = x < 30 && y >= 40 && y < 44;
            std::uint16_t want = 0x5555;
            if (inside && x != 2)
                want = average565(y == 43 ? 0x8410 : 0x1111, t);
            ASSERT_EQ(dest.pixels[y * dest.width + x], want) << x << "," << y;
        }
}

TEST_F(WaveText, GlyphsCountAsDrawnFromMinus20To179AndTheTextRestartsWhenNoneIs)
{
    struct Case {
        std::int32_t scrollX;
        int spaces;          // before the glyph
        bool drawn;
        std::int32_t after;  // scrollX after the call
    };
    const Case cases[] = {
        {-20, 0, true, -20},  {-21, 0, false, -21}, {179, 0, true, 179},  {180, 0, false, 180},
        {-201, 38, true, -201},                  // glyph at 179: counts as drawn, no restart
        {-201, 39, false, 0},                    // glyph at 189: nothing drawn, restart
        {-200, 0, false, -200},                  // not below -200: no restart
        {-250, 0, false, 0},
    };
    for (const Case& c : cases) {
        dest.fill(0);
        scrollX = c.scrollX;
        const std::string text = std::string(static_cast<std::size_t>(c.spaces), ' ') + "A";
        drawWaveText(dest, *font, text.c_str(), 50);
        const int x = c.scrollX + 10 * c.spaces;
        bool anyPixel = false;
        for (int i = 0; i < dest.width * dest.height; ++i)
            anyPixel = anyPixel || dest.pixels[i] != 0;
        // Wherever a drawn glyph lands inside the 256-wide destination, it shows.
        EXPECT_EQ(anyPixel, c.drawn && x + 30 > 0 && x < 256) << c.scrollX << " +" << c.spaces;
        EXPECT_EQ(scrollX, c.after) << c.scrollX << " +" << c.spaces;
    }
}

TEST_F(WaveText, EmptyTextRestartsBelowMinus200AndTheFrameStillStepsOn)
{
    scrollX = -204;
    drawWaveText(dest, *font, "", 160);
    EXPECT_EQ(scrollX, 0);
    advanceScroller();
    EXPECT_EQ(scrollX, -4);
    scrollX = -199;
    drawWaveText(dest, *font, "", 160);
    EXPECT_EQ(scrollX, -199);
}

// The card's own text and font, driven frame by frame into a back buffer
// 256 wide so that glyphs beyond the screen's right edge show.
TEST(CardScroller, TheSeventeenthSceneFrameShowsTheFirstGlyph)
{
    test::startCardDirectly();
    ASSERT_EQ(std::string(scrollText, 15), std::string(15, ' '));
    backBuffer.resize(256, 220);
    snowflakeCount = 0;  // no flakes near the right edge
    for (int c = 0; c < 30; ++c)
        drawCardFrame();

    auto columnsPastScreenBlank = [] {
        for (int y = 0; y < 220; ++y)
            for (int x = 176; x < 256; ++x)
                if (backBuffer.pixels[y * 256 + x] != 0)
                    return false;
        return true;
    };
    for (int frame = 1; frame <= 16; ++frame) {
        drawCardFrame();
        ASSERT_TRUE(columnsPastScreenBlank()) << "scene frame " << frame;
    }
    EXPECT_EQ(scrollX, -64);
    EXPECT_EQ(wavePhase, 1200);
    const ColourCycle cycle = colourCycle;
    drawCardFrame();  // the 17th

    const int g = cardFont.glyphIndex[static_cast<unsigned char>(scrollText[15])];
    const int width = cardFont.glyphWidth[g];
    const int top = 160 + (sinDeci(1200) >> 12);
    const std::uint16_t t = tintColour(cycle);
    const Surface& strip = cardFont.surface;
    int drawn = 0;
    for (int y = 0; y < 220; ++y)
        for (int x = 176; x < 256; ++x) {
            std::uint16_t want = 0;
            const int gx = x - 176, gy = y - top;
            if (gx < width && gy >= 0 && gy < strip.height - 1) {
                const std::uint16_t s = strip.pixels[(gy + 1) * strip.width + cardFont.glyphOffset[g] + gx];
                if (s != COLOUR_KEY) {
                    want = average565(s, t);
                    ++drawn;
                }
            }
            ASSERT_EQ(backBuffer.pixels[y * 256 + x], want) << x << "," << y;
        }
    EXPECT_GT(drawn, 20);
    resetProgramState();
}

// One full pass of the card's own text: the restart fires exactly once, on
// the first frame that finds the last glyph left of -20.
TEST(CardScroller, TheWholeTextPassesOnceThenStartsAgain)
{
    test::startCardDirectly();

    // Pen position of the last glyph, from the text's start.
    std::int64_t pen = 0, lastGlyph = -1;
    for (const char* p = scrollText; *p != '\0'; ++p) {
        if (*p == ' ') {
            pen += cardFont.spaceWidth;
            continue;
        }
        lastGlyph = pen;
        pen += cardFont.glyphWidth[cardFont.glyphIndex[static_cast<unsigned char>(*p)]] + 1;
    }
    ASSERT_GT(lastGlyph, 30000);  // a pass of about ten minutes
    const std::int64_t expectedFrame = (lastGlyph + 20) / 4 + 1;  // scrollX = -4k puts the glyph at -21 or less

    std::int64_t restartFrame = -1;
    for (std::int64_t frame = 0; frame < expectedFrame + 100; ++frame) {
        ASSERT_EQ(scrollX, frame <= expectedFrame ? -4 * frame : -4 * (frame - expectedFrame)) << frame;
        drawWaveText(backBuffer, cardFont, scrollText, 160);
        if (scrollX == 0 && frame > 0) {
            ASSERT_EQ(restartFrame, -1) << "second restart at " << frame;
            restartFrame = frame;
        }
        advanceScroller();
    }
    EXPECT_EQ(restartFrame, expectedFrame);
    resetProgramState();
}

// One frame of drawWaveText into `kept` and of drawWaveTextPlain into
// `walked` (both 176 x 220, cleared first) from the same state: the same
// pixels and the same scrollX after, which stays as both leave it.
::testing::AssertionResult sameFrameAsThePlainWalk(Surface& kept, Surface& walked, const BitmapFont& font,
                                                   const char* text)
{
    const std::int32_t x = scrollX;
    kept.fill(0);
    walked.fill(0);
    drawWaveTextPlain(walked, font, text, 160);
    const std::int32_t walkedX = scrollX;
    scrollX = x;
    drawWaveText(kept, font, text, 160);
    if (scrollX != walkedX)
        return ::testing::AssertionFailure() << "scrollX " << scrollX << ", the plain walk's " << walkedX;
    if (std::memcmp(kept.pixels, walked.pixels, 176 * 220 * 2) != 0)
        return ::testing::AssertionFailure() << "the pixels differ";
    return ::testing::AssertionSuccess();
}

// drawWaveText walks only what is near the screen; drawWaveTextPlain walks
// every character. Both from the same state must draw the same frame and
// leave the same scrollX, frame after frame through a whole pass of a text.
void expectSameWalks(const BitmapFont& font, const char* text, std::int64_t frames, std::int32_t phaseOnEntry,
                     const char* name)
{
    Surface skipped, walked;
    skipped.resize(176, 220);
    walked.resize(176, 220);
    scrollX = 0;
    wavePhase = phaseOnEntry;
    colourCycle = ColourCycle{};
    int restarts = 0;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        const std::int32_t x = scrollX;
        ASSERT_TRUE(sameFrameAsThePlainWalk(skipped, walked, font, text)) << name << ", frame " << frame;
        restarts += scrollX == 0 && x != 0;
        advanceScroller();
        if (phaseOnEntry < 0 || phaseOnEntry >= 3600)
            wavePhase = phaseOnEntry;  // held outside a turn, where the walk takes the plain path
        stepColourCycle();
    }
    EXPECT_GE(restarts, 1) << name << ": the whole text did not pass";
}

// drawWaveText keeps, from one call to the next, its advance table and how
// far the text lay left of the screen. Whatever changes between two frames,
// in the text before or after that point, in the font's tables, or in where
// the pen starts, the next frame must still draw what the whole walk draws.
TEST(CardScroller, WhatTheLastFrameKeptIsDroppedWhenTheTextOrFontChange)
{
    test::startCardDirectly(176, 220, {});
    char text[400];
    std::string words;
    while (words.size() < 300)
        words += "HAPPY NEW YEAR, ALL OF YOU! ";
    std::memcpy(text, words.c_str(), 300);
    text[300] = '\0';
    // The card's font is changed in place, and put back after.
    BitmapFont& font = cardFont;
    std::int32_t glyphIndex[256], glyphWidth[256];
    std::memcpy(glyphIndex, font.glyphIndex, sizeof glyphIndex);
    std::memcpy(glyphWidth, font.glyphWidth, sizeof glyphWidth);
    const std::int32_t spaceWidth = font.spaceWidth;
    // Changes made before frame `frame`, with the text far enough left that
    // dozens of characters lie off the screen.
    struct Change {
        int frame;
        const char* what;
        void (*apply)(char* text, BitmapFont& font);
    };
    const Change changes[] = {
        {40, "a character left of the screen", [](char* t, BitmapFont&) { t[3] = 'W'; }},
        {41, "a character left of the screen back", [](char* t, BitmapFont&) { t[3] = 'P'; }},
        {50, "a space left of the screen becomes a glyph", [](char* t, BitmapFont&) { t[5] = 'M'; }},
        {60, "a glyph's width", [](char*, BitmapFont& f) { f.glyphWidth[f.glyphIndex['A']] += 6; }},
        {61, "a character's glyph", [](char*, BitmapFont& f) { f.glyphIndex['H'] = f.glyphIndex['W']; }},
        {70, "the space width", [](char*, BitmapFont& f) { f.spaceWidth += 3; }},
        {80, "the text cut short left of the screen", [](char* t, BitmapFont&) { t[10] = '\0'; }},
        {85, "the text long again", [](char* t, BitmapFont&) { t[10] = 'Y'; }},
    };
    Surface kept, walked;
    kept.resize(176, 220);
    walked.resize(176, 220);
    scrollX = -400;
    wavePhase = 0;
    for (int frame = 0; frame < 100; ++frame) {
        std::string what = "no change";
        for (const Change& c : changes)
            if (c.frame == frame) {
                c.apply(text, font);
                what = c.what;
            }
        if (frame == 90) {
            scrollX += 200;  // the pen starts further right than last frame
            what = "the pen further right";
        }
        ASSERT_TRUE(sameFrameAsThePlainWalk(kept, walked, font, text)) << "frame " << frame << ": " << what;
        advanceScroller();
    }
    std::memcpy(font.glyphIndex, glyphIndex, sizeof glyphIndex);
    std::memcpy(font.glyphWidth, glyphWidth, sizeof glyphWidth);
    font.spaceWidth = spaceWidth;
    resetProgramState();
}

TEST(CardScroller, SkippingOffScreenCharactersDrawsWhatTheWholeWalkDraws)
{
    // A long greeting of the sender's own: words of every length, the
    // font's punctuation, runs of spaces and characters it lacks.
    std::string greeting;
    const char* words[] = {"merry", "a", "Christmas,", "and", "  ", "HAPPY", "new-year!", "(2027)", "don't",
                           "snow?", "\xE2\x98\x83", "ok:", "\"quoted\"", "far/away.", "&", "W"};
    for (std::size_t k = 0; greeting.size() < 4900; ++k) {
        greeting += words[(k * 7 + k / 5) % std::size(words)];
        greeting += k % 11 == 10 ? "       " : " ";
    }
    const GreetingMapping mapped = mapGreetingText(greeting);
    ASSERT_EQ(mapped.status, GreetingStatus::Ok);
    test::startCardDirectly(176, 220, mapped.bytes);
    ASSERT_GT(std::strlen(scrollText), 4800u);
    // About 12,000 frames take the text across and restart it.
    std::int64_t width = 0;
    for (const char* p = scrollText; *p != '\0'; ++p)
        width += *p == ' ' ? cardFont.spaceWidth
                           : cardFont.glyphWidth[cardFont.glyphIndex[static_cast<unsigned char>(*p)]] + 1;
    const std::int64_t frames = (width + 240) / 4 + 60;
    expectSameWalks(cardFont, scrollText, frames, 0, "long greeting");
    expectSameWalks(cardFont, scrollText, frames, 3500, "long greeting, wave from 3500");
    // The font the card draws a greeting in: taller, with four times the glyphs.
    std::int64_t greetingWidth = 0;
    for (const char* p = scrollText; *p != '\0'; ++p)
        greetingWidth += *p == ' ' ? greetingFont.spaceWidth
                                   : greetingFont.glyphWidth[greetingFont.glyphIndex[static_cast<unsigned char>(*p)]] + 1;
    expectSameWalks(greetingFont, scrollText, (greetingWidth + 240) / 4 + 60, 0, "long greeting, greeting font");

    // Short texts of every length modulo the four characters summed at a
    // time, in heap buffers of their own size, across and past the screen.
    for (std::size_t length = 1; length <= 9; ++length) {
        const std::string text = std::string("AB CDEFGHIJ").substr(0, length);
        const std::unique_ptr<char[]> own(new char[length + 1]);
        std::memcpy(own.get(), text.c_str(), length + 1);
        expectSameWalks(cardFont, own.get(), 120, 0, ("length " + std::to_string(length)).c_str());
    }
    // Phases outside a turn (walked whole).
    const char* shortText = "               HELLO THERE, ALL OF YOU!";
    expectSameWalks(cardFont, shortText, 300, 5000, "phase above a turn");
    expectSameWalks(cardFont, shortText, 300, -700, "negative phase");

    // Fonts filled by hand whose advances go left: a negative space width,
    // and a glyph of width -3; the pen can come back from past the right edge.
    // (The card's font is changed in place, each change undone after.)
    const std::int32_t spaceWidth = cardFont.spaceWidth;
    cardFont.spaceWidth = -40;
    // From the first frame the glyphs reach past the right edge, and the
    // spaces after them bring the pen back onto the screen for XYZ.
    const char* sway = "ABCDEFGHIJKLMNOPQRSTUVW      XYZ    AB";
    expectSameWalks(cardFont, sway, 200, 0, "negative space width");
    cardFont.spaceWidth = spaceWidth;
    std::int32_t& widthOfB = cardFont.glyphWidth[cardFont.glyphIndex[static_cast<unsigned char>('B')]];
    const std::int32_t bWidth = widthOfB;
    widthOfB = -3;
    expectSameWalks(cardFont, "ABBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBC", 200, 0, "glyph width -3");
    widthOfB = bWidth;
    // An index outside the glyph tables: neither moves pen nor wave.
    cardFont.glyphIndex[static_cast<unsigned char>('Q')] = 300;
    expectSameWalks(cardFont, "QQQ A QQ B Q C QQQQ D", 200, 100, "unusable glyph index");
    resetProgramState();
}

} // namespace

} // namespace tinselby
