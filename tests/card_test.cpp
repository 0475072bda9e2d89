/*
 * Checks the card from its setup through fade, hold, cross-fade and scene to its music. Some tests
 * run the whole program on the simulated device and read back its frames, call trace and captured
 * sound. Others start the card directly, call drawCardFrame once per frame and compare the back
 * buffer with a picture worked out here. Both ways act on the same global card state, so a test
 * has to start or reset the card before it looks at anything. The global allocation operators are
 * replaced for the whole binary so that one test can count what a frame allocates.
 */
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <tinselby/app/app.h>
#include <tinselby/audio/audio.h>
#include <tinselby/card/card.h>
#include <tinselby/card/card_pictures.h>
#include <tinselby/card/card_text.h>
#include <tinselby/card/scroller.h>
#include <tinselby/card/snow.h>
#include <tinselby/card/timeline.h>
#include <tinselby/fixmath/random.h>
#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blend.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/clock.h>
#include "golden_frames.h"
#include "sim_run.h"

// ---------------------------------------------------------------------------
// A counting allocator for the whole test program: it counts only on a thread
// that has switched counting on, so other tests and threads are unaffected.
namespace {
thread_local bool countAllocations = false;
thread_local long allocationCount = 0;

// Shared body of the throwing forms. A request of zero bytes becomes one byte, because malloc(0)
// may return null and that would be taken for exhausted memory.
void* countedAllocate(std::size_t bytes)
{
    if (countAllocations)
        ++allocationCount;
    if (void* p = std::malloc(bytes != 0 ? bytes : 1))
        return p;
    throw std::bad_alloc();
}

// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 20
// bytes at alignment 16 give (20 + 15) / 16 * 16 = 32. Zero bytes round to 0 and are raised to one
// full alignment unit.
void* countedAllocateAligned(std::size_t bytes, std::align_val_t alignment)
{
    if (countAllocations)
        ++allocationCount;
    const std::size_t a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (bytes + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded != 0 ? rounded : a))
        return p;
    throw std::bad_alloc();
}
} // namespace

// The array forms call the helper directly instead of going through the single-object form, so one
// new expression adds one to the count.
void* operator new(std::size_t bytes) { return countedAllocate(bytes); }
void* operator new[](std::size_t bytes) { return countedAllocate(bytes); }
void* operator new(std::size_t bytes, std::align_val_t a) { return countedAllocateAligned(bytes, a); }
void* operator new[](std::size_t bytes, std::align_val_t a) { return countedAllocateAligned(bytes, a); }
// The no-throw forms too, so that every form pairs with the deletes below
// (a library that allocates with one of them frees with ours).
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    // A no-throw form reports failure by returning null, so it cannot share the helper, which
    // throws.
    if (countAllocations)
        ++allocationCount;
    return std::malloc(bytes != 0 ? bytes : 1);
}
// Forwards to the single-object form, which does the counting; counting here as well would count
// the request twice.
void* operator new[](std::size_t bytes, const std::nothrow_t& t) noexcept { return operator new(bytes, t); }
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    if (countAllocations)
        ++allocationCount;
    const std::size_t a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (bytes + a - 1) / a * a;
    return std::aligned_alloc(a, rounded != 0 ? rounded : a);
}
void* operator new[](std::size_t bytes, std::align_val_t a, const std::nothrow_t& t) noexcept
{
    return operator new(bytes, a, t);
}
// The language calls these forms when a constructor throws inside a no-throw new expression;
// ordinary deletes go to the forms further down.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// Memory from aligned_alloc is released with plain free, so the aligned deletes can ignore the
// size and alignment they are given.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace tinselby {

namespace {

using Frame = std::vector<std::uint16_t>;
constexpr int W = 176;
constexpr int H = 220;
constexpr int PIXELS = W * H;
// The card's frame period in milliseconds; the setup test expects the same 66 in frameClock.
constexpr std::uint32_t FRAME_MS = 66;

// Runs the whole program on the simulated device until it has presented at
// least `count` frames, then quits with Escape. Returns the frames.
std::vector<Frame> runCard(int count)
{
    // The running time leaves one period and 10 ms to spare: for 30 frames it is 66 * 31 + 10 =
    // 2056 ms, where thirty periods take 1980.
    sim::Config config = test::configFor(FRAME_MS * static_cast<std::uint32_t>(count + 1) + 10);
    config.trace = false;
    config.captureAudio = false;
    test::runProgram(config);
    // Taken as a copy, so that the first run's frames survive when a test runs the card a second
    // time.
    std::vector<Frame> frames = sim::device().frames;
    EXPECT_GE(static_cast<int>(frames.size()), count);
    // Cuts off the surplus frames that the spare time may have let through, so that two runs asked
    // for the same count have the same size.
    frames.resize(static_cast<std::size_t>(count));
    return frames;
}

// Resolves the running executable through /proc, which ties this to Linux. Pictures therefore land
// beside the test binary whatever the working directory is.
std::filesystem::path outputDirectory()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// Writes a 176 x 220 RGB565 frame as an 8-bit RGB PNG.
bool writePng(const std::filesystem::path& path, const std::uint16_t* pixels, int width = W, int height = H)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns non-zero;
    // the write structures and the file are released here because the normal end of the function
    // is not reached.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are taken to lie directly one after another, width pixels apart, with no
            // padding.
            const std::uint16_t p = pixels[y * width + x];
            // Each field widened to 8 bits with its top bits repeated below.
            const int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            // Repeating the top bits makes a full field reach full scale: red 31 gives 248 | 7 =
            // 255 and green 63 gives 252 | 3 = 255, while 0 stays 0. A shift alone would leave
            // white slightly grey.
            row[x * 3 + 0] = static_cast<png_byte>((r << 3) | (r >> 2));
            row[x * 3 + 1] = static_cast<png_byte>((g << 2) | (g >> 4));
            row[x * 3 + 2] = static_cast<png_byte>((b << 3) | (b >> 2));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

using test::hashPixels;

using test::startCardDirectly;

// Returns a copy, so a later draw does not change the picture a test is holding. The back buffer
// must already have its 176 x 220 pixels.
Frame backBufferPixels()
{
    return Frame(backBuffer.pixels, backBuffer.pixels + PIXELS);
}

// Everything the main scene changes from frame to frame.
struct SceneState {
    // The whole array is kept, not just the flakes in use, so that two snapshots can be compared
    // with one memcmp.
    Snowflake flakes[SNOWFLAKE_CAPACITY];
    std::int32_t count, x, phase;
    ColourCycle cycle;
    std::uint32_t random;
};

SceneState saveScene()
{
    SceneState s{};
    std::memcpy(s.flakes, snowflakes, sizeof snowflakes);
    s.count = snowflakeCount;
    s.x = scrollX;
    s.phase = wavePhase;
    s.cycle = colourCycle;
    s.random = randomState();
    return s;
}

// Has to put back whatever drawing the snow and the scroller advances. The random state matters as
// much as the positions: without it the next real frame would draw other drift numbers than the
// predicted one did.
void restoreScene(const SceneState& s)
{
    std::memcpy(snowflakes, s.flakes, sizeof snowflakes);
    snowflakeCount = s.count;
    scrollX = s.x;
    wavePhase = s.phase;
    colourCycle = s.cycle;
    randomSeed(s.random);
}

// The main scene alone, as a frame with state `s` draws it, without touching
// the card's state.
Frame drawSceneOnly()
{
    // Draws the layers in the card's order, background, snow, then text, since the later ones
    // cover the earlier. The state is put back afterwards, but the back buffer keeps this scene;
    // the caller is expected to draw a real frame over it next.
    const SceneState s = saveScene();
    blit(backBuffer, 0, 0, backgroundSurface);
    animateSnow();
    drawWaveText(backBuffer, cardFont, scrollText, 160);
    Frame scene = backBufferPixels();
    restoreScene(s);
    return scene;
}

// Returns the index of the first differing pixel, or -1 when the frames are equal. Index 3700, for
// example, is row 21, column 4, since 21 * 176 = 3696. Both frames must hold PIXELS entries.
int firstMismatch(const Frame& a, const Frame& b)
{
    for (int i = 0; i < PIXELS; ++i)
        if (a[i] != b[i])
            return i;
    return -1;
}

// ---------------------------------------------------------------------------
TEST(CardTimeline, FadeInCompoundsOverThePreviousFrameThenHoldsTheTitle)
{
    const std::vector<Frame> frames = runCard(30);
    for (int i = 0; i < PIXELS; ++i)
        ASSERT_EQ(frames[0][i], 0) << "frame 0 pixel " << i;
    // The expected pixel is mixed from the previous presented frame, not from black, because the
    // card blends onto what its back buffer still holds. The weight climbs from 4 at frame 1 to 56
    // at frame 14.
    for (int c = 1; c <= 14; ++c)
        for (int i = 0; i < PIXELS; ++i)
            ASSERT_EQ(frames[c][i], mix565(frames[c - 1][i], TITLE_PIXELS[i], 4 * c)) << "frame " << c << " pixel " << i;
    const Frame title(TITLE_PIXELS, TITLE_PIXELS + PIXELS);
    // From frame 15 on the picture must be the title exactly, with no rounding left over from the
    // blends.
    for (int c = 15; c <= 29; ++c)
        EXPECT_EQ(firstMismatch(frames[c], title), -1) << "frame " << c;
    // The fade really moved: frame 14 is neither black nor the title.
    EXPECT_NE(firstMismatch(frames[14], frames[0]), -1);
}

TEST(CardTimeline, CrossFadeBlendsTheTitleOverTheFreshSceneThenTheSceneRunsAlone)
{
    startCardDirectly();
    // Thirty calls draw frames 0 to 29, which leaves the counter on the first frame that shows the
    // scene.
    for (int c = 0; c < 30; ++c)
        drawCardFrame();
    ASSERT_EQ(timelineFrame, 30);
    // The first scene frame finds everything as setup left it.
    EXPECT_EQ(scrollX, 0);
    EXPECT_EQ(wavePhase, 0);
    EXPECT_EQ(tintColour(colourCycle), 0xFFFF);

    for (int c = 30; c < 60; ++c) {
        // The scene has to be predicted before the real frame is drawn, because drawCardFrame
        // moves the snow, the text and the random state on from the point both must start at.
        const Frame scene = drawSceneOnly();
        const std::int32_t xBefore = scrollX;
        drawCardFrame();
        const Frame got = backBufferPixels();
        // The title's share falls from 60 at frame 30 to 4 at frame 44 and is 0 from frame 45 on,
        // where the frame must equal the bare scene.
        const int weight = c < 45 ? (45 - c) * 4 : 0;
        for (int i = 0; i < PIXELS; ++i)
            ASSERT_EQ(got[i], mix565(scene[i], TITLE_PIXELS[i], weight)) << "frame " << c << " pixel " << i;
        // Frame 44 moves the counter to 45, and there it stops, so later frames keep taking the
        // path without the title.
        EXPECT_EQ(timelineFrame, c < 45 ? c + 1 : 45);
        EXPECT_EQ(scrollX, xBefore - 4);
    }
    // However long the card runs, the counter stays at 45.
    for (int k = 0; k < 200; ++k)
        drawCardFrame();
    EXPECT_EQ(timelineFrame, 45);
}

// The title's blend with its black top and bottom rows drawn as fills
// toward black, against the one blitAlpha it stands for: every alpha, over
// pictures with black bands (and a black row between other rows, which is
// no band), none, or nothing but black, and the cases that must take the
// one call (a narrowed clip, another size, bands never found).
TEST(CardTimeline, TitleBlendWithBlackBandsDrawsWhatTheOneBlendDraws)
{
    constexpr int PW = 24, PH = 12;
    // A fixed seed gives the same pictures and destinations on each run, so a failure can be
    // repeated.
    std::mt19937 rng(45);
    auto picture = [&](int blackTop, int blackBottom) {
        Surface p;
        p.resize(PW, PH);
        // Setting the lowest bit keeps the random pixels from being 0, so the black rows are
        // exactly those made below and the expected bands are certain.
        for (int i = 0; i < PW * PH; ++i)
            p.pixels[i] = static_cast<std::uint16_t>(rng() | 1);
        // Row 6 is black in each picture. With coloured rows around it, it must not be counted
        // into a band; in the wholly black picture it makes no difference.
        for (int y = 0; y < PH; ++y)
            if (y < blackTop || y >= PH - blackBottom || y == 6)
                std::fill_n(p.pixels + y * PW, PW, std::uint16_t{0});
        return p;
    };
    struct Case {
        const char* name;
        int blackTop, blackBottom;  // rows made black at each edge
        int bandTop, bandBottom;    // what findBlackBands must give
    };
    // The last number is the row where the lower band begins: two black rows out of 12 give 10,
    // and no lower band gives 12. In the wholly black picture the upper band takes all the rows,
    // so both numbers are 12.
    const Case cases[] = {
        {"bands at both edges", 3, 2, 3, 10},
        {"a band at the top only", 4, 0, 4, 12},
        {"no band", 0, 0, 0, 12},
        {"black all over", PH, 0, PH, PH},
    };
    for (const Case& c : cases) {
        const Surface title = picture(c.blackTop, c.blackBottom);
        const BlackBands bands = findBlackBands(title);
        EXPECT_TRUE(bands.found) << c.name;
        EXPECT_EQ(bands.top, c.bandTop) << c.name;
        EXPECT_EQ(bands.bottom, c.bandBottom) << c.name;
        for (int alpha = 0; alpha < 256; ++alpha)
            for (int variant = 0; variant < 3; ++variant) {
                // 0: as the card draws; 1: the destination's clip narrowed;
                // 2: the bands never found.
                Surface banded, plain;
                banded.resize(PW, PH);
                plain.resize(PW, PH);
                for (int i = 0; i < PW * PH; ++i)
                    banded.pixels[i] = plain.pixels[i] = static_cast<std::uint16_t>(rng());
                // With the clip starting at row 1, row 0 lies outside it. In the pictures with a
                // top band, a fill that ignored the clip would change that row and show up in the
                // comparison.
                if (variant == 1)
                    banded.clip.top = plain.clip.top = 1;
                blendPicture(banded, title, variant == 2 ? BlackBands{} : bands, alpha);
                blitAlpha(plain, 0, 0, title, alpha);
                ASSERT_TRUE(std::equal(plain.pixels, plain.pixels + PW * PH, banded.pixels))
                    << c.name << ", alpha " << alpha << ", variant " << variant;
            }
    }
    // A picture of another size than the destination: the one call.
    const Surface small = picture(3, 2);
    Surface banded, plain;
    // The destination is 29 x 15 and the picture 24 x 12, so bands filled across the destination's
    // full width would spill past the picture's edge and fail the comparison.
    banded.resize(PW + 5, PH + 3);
    plain.resize(PW + 5, PH + 3);
    for (int i = 0; i < (PW + 5) * (PH + 3); ++i)
        banded.pixels[i] = plain.pixels[i] = static_cast<std::uint16_t>(rng());
    blendPicture(banded, small, findBlackBands(small), 96);
    blitAlpha(plain, 0, 0, small, 96);
    EXPECT_TRUE(std::equal(plain.pixels, plain.pixels + (PW + 5) * (PH + 3), banded.pixels));
}

TEST(CardTimeline, SnowAndScrollerStandStillUntilTheSceneStarts)
{
    startCardDirectly();
    const SceneState before = saveScene();
    // Frames 0 to 29 show the title alone. They must not even take a random number, or the snow
    // would depend on how long the title had been shown.
    for (int c = 0; c < 30; ++c)
        drawCardFrame();
    const SceneState after = saveScene();
    EXPECT_EQ(std::memcmp(before.flakes, after.flakes, sizeof before.flakes), 0);
    EXPECT_EQ(after.random, before.random);
    EXPECT_EQ(after.x, 0);
    EXPECT_EQ(after.phase, 0);
    // The thirty-first call draws frame 30, the first scene frame, and so the first to move
    // anything: the text goes 4 pixels to the left and the wave phase gains 300.
    drawCardFrame();
    EXPECT_NE(randomState(), before.random);  // one drift number per flake
    EXPECT_EQ(scrollX, -4);
    EXPECT_EQ(wavePhase, 300);
}

TEST(CardTimeline, TwoRunsPresentTheSameFrames)
{
    // Eighty frames reach past the cross-fade into the bare scene, so the comparison also covers
    // snow that has drifted for some time. Equality depends on each run beginning from the same
    // random state.
    const std::vector<Frame> first = runCard(80);
    const std::vector<Frame> second = runCard(80);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t k = 0; k < first.size(); ++k)
        EXPECT_EQ(firstMismatch(first[k], second[k]), -1) << "frame " << k;
    // The scene moves: frames 50 and 79 differ.
    EXPECT_NE(firstMismatch(first[50], first[79]), -1);
}

TEST(CardTimeline, PresentedFramesAreTheFramesDrawCardFrameLeaves)
{
    // What the direct-call tests check is what the program shows.
    const std::vector<Frame> frames = runCard(60);
    // The direct start must come after the program run, since both use the same globals and the
    // run would overwrite what had been set up.
    startCardDirectly();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        drawCardFrame();
        ASSERT_EQ(firstMismatch(backBufferPixels(), frames[k]), -1) << "frame " << k;
    }
}

TEST(CardTimeline, GoldenFrames)
{
    // One frame from each stage: 7 in the fade, 20 in the hold, 40 in the cross-fade, then 100 and
    // 300 in the bare scene. Index 300 is why 301 frames are run.
    const int wanted[] = {7, 20, 40, 100, 300};
    const std::vector<Frame> frames = runCard(301);
    const auto goldens = test::readGoldens(TINSELBY_SOURCE_DIR);
    std::string missing;
    for (int k : wanted) {
        const std::uint64_t h = hashPixels(frames[static_cast<std::size_t>(k)]);
        const std::string key = "card " + std::to_string(k);
        const auto it = goldens.find(key);
        // A missing reference and a wrong hash are handled alike: the message gives the key with
        // the new hash as 16 hex digits, and the frame is saved as a picture. The loop goes on, so
        // one run reports each frame that differs.
        if (it == goldens.end() || it->second != h) {
            const auto path = outputDirectory() / ("CardTimeline_GoldenFrames_frame" + std::to_string(k) + ".png");
            writePng(path, frames[static_cast<std::size_t>(k)].data());
            char line[64];
            std::snprintf(line, sizeof line, "card %d %016llx", k, static_cast<unsigned long long>(h));
            ADD_FAILURE() << (it == goldens.end() ? "no reference for " : "hash differs for ") << key
                          << "; got \"" << line << "\"; frame written to " << path;
        }
    }
}

// ---------------------------------------------------------------------------
TEST(CardSetup, LoadsEverythingTheCardShows)
{
    startCardDirectly();
    ASSERT_EQ(titleSurface.width, W);
    ASSERT_EQ(titleSurface.height, H);
    EXPECT_EQ(std::memcmp(titleSurface.pixels, TITLE_PIXELS, sizeof TITLE_PIXELS), 0);
    ASSERT_EQ(backgroundSurface.width, W);
    ASSERT_EQ(backgroundSurface.height, H);
    EXPECT_EQ(std::memcmp(backgroundSurface.pixels, BACKGROUND_PIXELS, sizeof BACKGROUND_PIXELS), 0);
    // The last pixel tests the row addressing: 219 * 176 + 175 = 38719, which is PIXELS - 1.
    EXPECT_EQ(titleSurface.getPixel(175, 219), TITLE_PIXELS[PIXELS - 1]);

    EXPECT_EQ(snowMaskSheet.width, 28);
    EXPECT_EQ(snowMaskSheet.height, 11);
    EXPECT_EQ(snowColourSheet.width, 28);
    EXPECT_EQ(snowColourSheet.height, 11);
    // The white core must match the mask sheet's size, and 0xFFFF is white in RGB565.
    ASSERT_EQ(snowWhite.width, snowMaskSheet.width);
    ASSERT_EQ(snowWhite.height, snowMaskSheet.height);
    for (int i = 0; i < snowWhite.width * snowWhite.height; ++i)
        ASSERT_EQ(snowWhite.pixels[i], 0xFFFF);

    EXPECT_EQ(cardFont.surface.width, 708);
    EXPECT_STREQ(cardFont.characters, CARD_CHARACTERS);
    EXPECT_EQ(cardFont.spaceWidth, 16);
    // glyphIndex is looked up by character code and gives a glyph number; glyphWidth is looked up
    // by that glyph number, not by the character.
    EXPECT_EQ(cardFont.glyphIndex['Z'], 25);
    EXPECT_EQ(cardFont.glyphWidth[0], 19);
    EXPECT_EQ(keyColour, COLOUR_KEY);

    // The text is the lead-in followed by the pieces in their array order, with nothing put
    // between them.
    std::string expectedText = LEAD_IN;
    for (const char* piece : GREETING_PIECES)
        expectedText += piece;
    EXPECT_EQ(std::string(scrollText), expectedText);
    // The comparison above uses the same constants as the card and would follow a change to them;
    // the fixed length does not.
    EXPECT_EQ(std::strlen(scrollText), 2151u);
    // Takes the first 16 characters and expects 15 spaces before the sixteenth, whatever that one
    // is; the next check makes sure it is not a space too.
    EXPECT_EQ(std::string(scrollText, 16), std::string(15, ' ') + scrollText[15]);
    EXPECT_NE(scrollText[15], ' ');

    EXPECT_EQ(snowflakeCount, 400);
    EXPECT_EQ(frameClock.periodMs, 66);
    EXPECT_TRUE(cardMusic.loaded());
}

TEST(CardSetup, OnlyA176WideSixteenBitDisplayIsAccepted)
{
    struct Case {
        std::uint32_t width, height;
        int bits;
        bool accepted;
    };
    // Width and depth decide and height does not: 176 x 100 passes, while 175 x 220 and a 12-bit
    // 176 x 220 are refused. The accepted cases come first, so surfaces or flakes left over from
    // them would make a refused case fail.
    const Case cases[] = {{176, 220, 16, true}, {176, 320, 16, true}, {176, 100, 16, true},
                          {240, 320, 16, false}, {176, 220, 12, false}, {175, 220, 16, false}, {176, 220, 8, false}};
    for (const Case& c : cases) {
        sim::Config config = test::configFor(500);
        config.display.cxWidth = c.width;
        config.display.cyHeight = c.height;
        config.display.cBPP = c.bits;
        config.display.cbyPitch = static_cast<std::int32_t>(c.width) * 2;
        test::runProgram(config);
        const auto& trace = sim::device().trace;
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                                  std::to_string(c.bits);
        EXPECT_EQ(test::findCall(trace, "hssSpeaker::volumeSounds") >= 0, c.accepted) << label;
        EXPECT_EQ(test::findCall(trace, "hssMusic::load") >= 0, c.accepted) << label;
        EXPECT_EQ(test::findCall(trace, "hssSpeaker::playMusic") >= 0, c.accepted) << label;
        // The card's globals are read after the program has ended, so this also relies on its exit
        // leaving them in place.
        EXPECT_EQ(titleSurface.width != 0, c.accepted) << label;
        EXPECT_EQ(cardFont.surface.width != 0, c.accepted) << label;
        EXPECT_EQ(snowflakeCount != 0, c.accepted) << label;
        EXPECT_EQ(sim::device().frames.empty(), !c.accepted) << label;
        // A refused display leaves the frame clock at a period of 1 instead of the card's 66.
        EXPECT_EQ(frameClock.periodMs, c.accepted ? 66 : 1) << label;
        EXPECT_TRUE(sim::device().quitPosted) << label;
    }
}

TEST(CardSetup, SoundCallsComeInTheirOrder)
{
    sim::Config config = test::configFor(200);
    test::runProgram(config);
    const auto& trace = sim::device().trace;
    long at = 0;
    // Each search starts just after the previous hit, so the calls have to appear in this order
    // and not merely somewhere in the trace.
    for (const char* name : {"hssSpeaker::volumeSounds", "hssMusic::load", "hssMusic::loop", "hssSpeaker::playMusic"}) {
        const long found = test::findCall(trace, name, at);
        ASSERT_GE(found, 0) << name;
        at = found + 1;
    }
    EXPECT_NE(trace[static_cast<std::size_t>(test::findCall(trace, "hssSpeaker::volumeSounds"))].find("48"),
              std::string::npos);
    EXPECT_NE(trace[static_cast<std::size_t>(test::findCall(trace, "hssMusic::load"))].find("183"),
              std::string::npos);
}

TEST(CardSetup, ResetPutsEveryPieceOfStateBack)
{
    // The greeting of its own and 60 frames, well past frame 30, move the state away from its
    // starting values; resetting an untouched card would prove nothing.
    startCardDirectly(176, 220, "a greeting of our own");
    for (int k = 0; k < 60; ++k)
        drawCardFrame();
    resetCardState();
    EXPECT_TRUE(cardGreeting.empty());
    EXPECT_EQ(timelineFrame, 0);
    EXPECT_EQ(snowflakeCount, 0);
    for (const Snowflake& f : snowflakes)
        ASSERT_TRUE(f.x == 0 && f.y == 0);
    EXPECT_EQ(scrollX, 0);
    EXPECT_EQ(wavePhase, 0);
    EXPECT_EQ(colourCycle.red, 255);
    EXPECT_EQ(colourCycle.redStep, -5);
    EXPECT_EQ(colourCycle.blueStep, -20);
    EXPECT_EQ(randomState(), RANDOM_START_STATE);
    EXPECT_EQ(scrollText[0], '\0');
    // A released Surface has both a null pointer and a zero width, so code that goes by the size
    // finds nothing to draw.
    for (const Surface* s : {&titleSurface, &backgroundSurface, &snowMaskSheet, &snowWhite, &snowColourSheet,
                             &cardFont.surface}) {
        EXPECT_EQ(s->pixels, nullptr);
        EXPECT_EQ(s->width, 0);
    }
    EXPECT_EQ(cardFont.glyphWidth[0], 0);
    EXPECT_EQ(cardFont.spaceWidth, 0);
}

// The program's resources without the bitmaps of the given numbers.
struct ResourcesWithout {
    // The table points into this vector, so the object must outlive each use of the table, and a
    // copy's table would still point at the original's entries.
    std::vector<Resource> entries;
    ResourceTable table{};

    explicit ResourcesWithout(const std::vector<std::uint32_t>& numbers)
    {
        for (std::size_t i = 0; i < programResourceTable.count; ++i) {
            const Resource& r = programResourceTable.entries[i];
            // Type and number must both match, so a resource of another type that shares a number
            // stays in.
            const bool dropped = std::string(r.type) == "BITMAP" &&
                                 std::find(numbers.begin(), numbers.end(), r.number) != numbers.end();
            if (!dropped)
                entries.push_back(r);
        }
        // Set after the last push_back, because a growing vector moves its entries and would leave
        // an earlier pointer dangling.
        table = {entries.data(), entries.size()};
    }
};

// A bitmap that cannot be loaded leaves its Surface empty and the card runs
// without that element: no font strip gives a font without glyphs, no mask
// sheet a white core Surface of its empty size; everything else is set up.
TEST(CardSetup, AMissingBitmapLeavesItsElementOut)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> missing;
    };
    const Case cases[] = {
        {"font strip", {163}}, {"snow mask", {180}}, {"snow glows", {182}}, {"all three", {163, 180, 182}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lacks = [&](std::uint32_t n) { return std::find(c.missing.begin(), c.missing.end(), n) != c.missing.end(); };
        const ResourcesWithout resources(c.missing);
        // Makes sure that each listed number really removed one entry. With a mistyped number
        // nothing would be missing, and the checks below would mislead.
        ASSERT_EQ(resources.entries.size() + c.missing.size(), programResourceTable.count);
        test::CardStart start;
        start.resources = &resources.table;
        test::startCard(start);

        // Comparing the emptiness with lacks() checks both directions: the surface is empty when
        // its bitmap is left out and filled when it is there.
        EXPECT_EQ(cardFont.surface.pixels == nullptr && cardFont.surface.width == 0, lacks(163));
        if (lacks(163)) {
            EXPECT_TRUE(std::all_of(std::begin(cardFont.glyphWidth), std::end(cardFont.glyphWidth),
                                    [](std::int32_t w) { return w == 0; }))
                << "a font without glyphs";
            EXPECT_STREQ(cardFont.characters, CARD_CHARACTERS);
        }
        EXPECT_EQ(snowMaskSheet.pixels == nullptr && snowMaskSheet.width == 0, lacks(180));
        EXPECT_EQ(snowWhite.width, snowMaskSheet.width);
        EXPECT_EQ(snowWhite.height, snowMaskSheet.height);
        EXPECT_EQ(snowWhite.pixels == nullptr, lacks(180));
        EXPECT_EQ(snowColourSheet.pixels == nullptr && snowColourSheet.width == 0, lacks(182));
        // The rest of the setup is untouched by the gap.
        EXPECT_EQ(titleSurface.width, W);
        EXPECT_EQ(snowflakeCount, 400);
        EXPECT_EQ(std::strlen(scrollText), 2151u);
        EXPECT_TRUE(cardMusic.loaded());
        EXPECT_EQ(frameClock.periodMs, 66);

        // Sixty frames pass through fade, hold, cross-fade and scene, so each stage is drawn with
        // the element missing. By the end the title's weight is 0, which the background comparison
        // below needs.
        for (int k = 0; k < 60; ++k)
            drawCardFrame();
        if (lacks(163) && lacks(180) && lacks(182)) {
            EXPECT_EQ(std::memcmp(backBuffer.pixels, BACKGROUND_PIXELS, sizeof BACKGROUND_PIXELS), 0)
                << "with none of them the scene is the background alone";
        }
    }
    // The last case's resource table went out of scope with the loop, so the program state is
    // reset before another test runs.
    resetProgramState();
}

// ---------------------------------------------------------------------------
// The music, as the card's calls start it.

// RMS of interleaved frames [from, to) of the capture, in dB below full scale.
double rmsDb(const std::vector<std::int16_t>& audio, std::size_t from, std::size_t to)
{
    // from and to count stereo frames, so they are doubled to index samples. An rms of 3276.8 is a
    // tenth of full scale and gives -20 dB. Silence or an empty range is raised to 0.001, about
    // -150 dB, because the logarithm of 0 has no finite value.
    double sum = 0;
    for (std::size_t i = from * 2; i < to * 2; ++i)
        sum += static_cast<double>(audio[i]) * audio[i];
    const double rms = to > from ? std::sqrt(sum / static_cast<double>((to - from) * 2)) : 0.0;
    return 20 * std::log10(std::max(rms, 1e-3) / 32768.0);
}

constexpr std::size_t RATE = 22050;

// The calls of a normal run, with their arguments, and its sound: audible
// (between -40 and -6 dBFS from the first second on) and never at full scale.
TEST(CardMusic, ANormalRunPlaysTheTuneAudibly)
{
    sim::Config config = test::configFor(5000);
    test::runProgram(config);
    const auto& trace = sim::device().trace;
    for (const char* call : {"hssSpeaker::open 22050 0 1 2 16", "hssSpeaker::volumeSounds 48", "hssMusic::load module 183",
                             "hssMusic::loop 1", "hssSpeaker::playMusic music 0", "hssSpeaker::volumeMusics 1",
                             "hssSpeaker::close"}) {
        // The part before the first space is the call's name, which must occur exactly once; the
        // whole line is then compared, arguments included.
        const std::string name = std::string(call).substr(0, std::string(call).find(' '));
        ASSERT_EQ(test::countCalls(trace, name), 1) << name;
        EXPECT_EQ(trace[static_cast<std::size_t>(test::findCall(trace, name))], call);
    }
    EXPECT_EQ(test::countCalls(trace, "hssSpeaker::resume"), 0);

    const auto& audio = sim::device().audio;
    // Five seconds at 22050 frames of two samples make 220500 entries; without this check the loop
    // below could read past the end of a short capture.
    ASSERT_GE(audio.size(), 5 * RATE * 2);
    for (std::size_t second = 1; second < 5; ++second) {
        const double level = rmsDb(audio, second * RATE, (second + 1) * RATE);
        EXPECT_GT(level, -40.0) << "second " << second;
        EXPECT_LT(level, -6.0) << "second " << second;
    }
    // The samples are widened to int before abs, since the magnitude of -32768 does not fit in 16
    // bits. The limit after it rejects full scale of either sign.
    const auto loudest = std::max_element(audio.begin(), audio.end(), [](std::int16_t a, std::int16_t b) {
        return std::abs(int{a}) < std::abs(int{b});
    });
    EXPECT_LT(std::abs(int{*loudest}), 32767);
}

// The card asks for nothing more after it starts the tune, and the tune
// goes on past the module's end.
TEST(CardMusic, TheTuneGoesOnPastTheModulesEnd)
{
    programModule = &programResourceTable;
    const Resource* tune = findResource(nullptr, "PTMOD", 183);
    ASSERT_NE(tune, nullptr);
    // A separate libopenmpt instance measures how long the tune lasts and is destroyed before the
    // card starts, so it plays no part in what is captured.
    openmpt_module* probe = openmpt_module_create_from_memory2(tune->data, tune->size, openmpt_log_func_silent,
                                                              nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                                              nullptr, nullptr);
    ASSERT_NE(probe, nullptr);
    const double seconds = openmpt_module_get_duration_seconds(probe);
    openmpt_module_destroy(probe);
    ASSERT_GT(seconds, 10.0);

    test::CardStart start;
    start.withSound = true;
    test::startCard(start);
    // Waits 8 seconds beyond the module's end, though the checks need 7, which leaves one second
    // of slack. A 60-second module would give 68000 ms.
    const auto endMs = static_cast<std::uint32_t>(seconds * 1000) + 8000;
    for (std::uint32_t t = 0; t < endMs; t += 100)
        platform::sleepMs(100);
    // The sound is closed before the capture is read, so nothing is added to it during the checks.
    closeAudio();
    const auto& audio = sim::device().audio;
    const auto end = static_cast<std::size_t>(seconds * RATE);
    ASSERT_GE(audio.size() / 2, end + 7 * RATE);
    // Measuring begins one second past the end and covers six windows of a second each, the last
    // finishing at end + 7 seconds. A tune that stopped would fall below -40 dB.
    for (std::size_t second = 1; second < 7; ++second)
        EXPECT_GT(rmsDb(audio, end + second * RATE, end + (second + 1) * RATE), -40.0)
            << second << " s past the end of the module";
    resetProgramState();
}

TEST(CardFrame, DrawsWithoutAllocating)
{
    startCardDirectly();
    const std::uint16_t* pixelsBefore[] = {backBuffer.pixels, titleSurface.pixels, backgroundSurface.pixels,
                                           snowWhite.pixels};
    long counted = 0;
    for (int k = 0; k < 120; ++k) {  // fade, hold, cross-fade and scene
        // Counting is switched on just around the draw, so what the test itself allocates stays
        // out of the sum.
        allocationCount = 0;
        countAllocations = true;
        drawCardFrame();
        countAllocations = false;
        counted += allocationCount;
    }
    EXPECT_EQ(counted, 0);
    // Pixel storage is allocated outside operator new; it must not move either.
    const std::uint16_t* pixelsAfter[] = {backBuffer.pixels, titleSurface.pixels, backgroundSurface.pixels,
                                          snowWhite.pixels};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pixelsBefore[i], pixelsAfter[i]);

    // The counter itself works.
    countAllocations = true;
    // Proves that a count of 0 means something: the vector object is one allocation and its ten
    // ints are another, hence at least 2.
    allocationCount = 0;
    std::vector<int>* probe = new std::vector<int>(10);
    countAllocations = false;
    delete probe;
    EXPECT_GE(allocationCount, 2);
}

TEST(CardFrame, EmptyCardDrawsNothing)
{
    // The card refused the display: a frame drawn meanwhile finds 0 x 0
    // Surfaces and leaves the back buffer as it was.
    resetProgramState();
    // The card was not set up, so the back buffer is given its size and storage by hand. The fill
    // colour is neither black nor white, so a stray clear would show.
    backBuffer.width = W;
    backBuffer.height = H;
    backBuffer.allocate();
    backBuffer.fill(0x1234);
    for (int k = 0; k < 50; ++k)
        drawCardFrame();
    for (int i = 0; i < PIXELS; ++i)
        ASSERT_EQ(backBuffer.pixels[i], 0x1234);
    // The counter runs on even with nothing to draw: fifty calls take it to 45, where it stops as
    // it does in a normal run.
    EXPECT_EQ(timelineFrame, 45);
}

// Not a check: writes chosen frames as PNG files for a person to look at.
TEST(CardTimeline, DISABLED_WriteFramesForViewing)
{
    // googletest skips tests whose names begin with DISABLED_ unless it is told to run them. The
    // highest index, 600, is why 601 frames are run.
    const int wanted[] = {5, 10, 20, 32, 40, 45, 100, 200, 300, 600};
    const std::vector<Frame> frames = runCard(601);
    for (int k : wanted) {
        const auto path = outputDirectory() / ("CardTimeline_WriteFramesForViewing_" + std::to_string(k) + ".png");
        EXPECT_TRUE(writePng(path, frames[static_cast<std::size_t>(k)].data()));
        // Three times the size, nearest neighbour, to see single pixels.
        Frame big(static_cast<std::size_t>(PIXELS) * 9);
        // Integer division makes each source pixel a 3 x 3 block: output pixel (4, 5) reads source
        // pixel (1, 1). The result is 528 x 660.
        for (int y = 0; y < H * 3; ++y)
            for (int x = 0; x < W * 3; ++x)
                big[static_cast<std::size_t>(y) * W * 3 + x] = frames[static_cast<std::size_t>(k)][(y / 3) * W + x / 3];
        EXPECT_TRUE(writePng(outputDirectory() / ("CardTimeline_WriteFramesForViewing_" + std::to_string(k) + "_x3.png"), big.data(), W * 3, H * 3));
    }
}

} // namespace

} // namespace tinselby
