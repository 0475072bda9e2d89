// The Surface record, its storage operations, the two pixel mixes (whole
// domains against per-channel arithmetic) and the shared clipping.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <tinselby/gfx/surface.h>

namespace tinselby {

namespace {

// Per-channel reference: d + floor((t - d) * w / 64) on each channel.
std::uint16_t mixReference(std::uint16_t d, std::uint16_t t, int w)
{
    // Picks one field out of both pixels by shift and mask, mixes it alone, and puts it back in
    // place. No field can borrow from or carry into its neighbour, which is the property the
    // packed mix has to match.
    auto channel = [&](int shift, int mask) {
        const int dc = (d >> shift) & mask;
        const int tc = (t >> shift) & mask;
        const int diff = (tc - dc) * w;
        // Integer division rounds towards zero, so a negative difference gets 63 added to its size
        // first to round down. For d = 31, t = 0, w = 63 the difference is -1953: this gives -31
        // and the channel reaches 0, where plain division would give -30 and leave 1.
        const int floored = diff >= 0 ? diff / 64 : -((-diff + 63) / 64);
        return (dc + floored) << shift;
    };
    // With w below 64 each mixed channel stays between its two inputs, so the shifted fields never
    // overlap and can be joined with OR.
    return static_cast<std::uint16_t>(channel(11, 31) | channel(5, 63) | channel(0, 31));
}

std::uint16_t averageReference(std::uint16_t a, std::uint16_t b)
{
    // Each value is halved before the sum, so the lowest bit of both inputs is lost: 31 and 31
    // give 15 + 15 = 30, not 31.
    auto channel = [&](int shift, int mask) { return (((a >> shift) & mask) / 2 + ((b >> shift) & mask) / 2) << shift; };
    return static_cast<std::uint16_t>(channel(11, 31) | channel(5, 63) | channel(0, 31));
}

TEST(PixelMix, TwoLaneMixEqualsPerChannelArithmeticEverywhere)
{
    // Every destination pixel against a spread of targets and every weight.
    const std::uint16_t targets[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x1234, 0xF81F, 0x7BEF};
    // This makes 9 x 64 x 65536, about 37.7 million, comparisons. ASSERT ends the test at the
    // first mismatch, so a broken mix does not flood the log with failures.
    for (std::uint16_t t : targets)
        for (int w = 0; w < 64; ++w)
            for (std::uint32_t d = 0; d < 65536; ++d)
                ASSERT_EQ(mix565(static_cast<std::uint16_t>(d), t, w), mixReference(static_cast<std::uint16_t>(d), t, w))
                    << "d=" << d << " t=" << t << " w=" << w;
    // The fixed seed makes a failing triple come back on the next run. These draws reach target
    // pixels that are not in the list above.
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) {
        const auto d = static_cast<std::uint16_t>(random()), t = static_cast<std::uint16_t>(random());
        const int w = static_cast<int>(random() % 64);
        ASSERT_EQ(mix565(d, t, w), mixReference(d, t, w));
    }
}

TEST(PixelMix, KnownValues)
{
    // Rounding down makes the two directions uneven. White towards black at weight 63 arrives at
    // exactly 0, while black towards white stops one step short in every channel: 31 * 63 / 64 is
    // 30 and 63 * 63 / 64 is 62, which pack to 0xF7DE.
    EXPECT_EQ(mix565(0xFFFF, 0x0000, 63), 0x0000);
    EXPECT_EQ(mix565(0x0000, 0xFFFF, 63), 0xF7DE);
    EXPECT_EQ(mix565(0x1234, 0xABCD, 0), 0x1234);
    // Equal pixels have a zero difference in each channel, so the weight must not matter.
    for (int w = 0; w < 64; ++w)
        EXPECT_EQ(mix565(0x5A5A, 0x5A5A, w), 0x5A5A);
    // White averaged with itself gets darker, because the low bits are dropped before adding: the
    // channels become 30, 62 and 30. Against black they are 15, 31 and 15, which is 0x7BEF.
    EXPECT_EQ(average565(0xFFFF, 0xFFFF), 0xF7DE);
    EXPECT_EQ(average565(0x0000, 0xFFFF), 0x7BEF);
}

TEST(PixelMix, AverageEqualsPerChannelHalvesEverywhere)
{
    // 0x0821 has just the lowest bit of each channel set, so it must add nothing to the average.
    // It would show a low bit leaking into the channel below.
    const std::uint16_t others[] = {0x0000, 0xFFFF, 0x0821, 0xF81F, 0x07E0, 0xABCD};
    for (std::uint16_t b : others)
        for (std::uint32_t a = 0; a < 65536; ++a)
            ASSERT_EQ(average565(static_cast<std::uint16_t>(a), b), averageReference(static_cast<std::uint16_t>(a), b));
}

TEST(Surface, StartsEmptyAndResizesToClearedStorage)
{
    Surface s;
    EXPECT_EQ(s.pixels, nullptr);
    EXPECT_EQ(s.width, 0);
    s.resize(10, 10);
    ASSERT_NE(s.pixels, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.pixels) % 4, 0u);
    EXPECT_EQ(s.clip.right, 10);
    EXPECT_EQ(s.getPixel(9, 9), 0);
    s.setPixel(9, 9, 0x1234);
    // The narrowed clip is a marker: had the second resize reset anything, the right edge would be
    // back at 10.
    s.clip = {2, 2, 5, 5};
    s.resize(10, 10);  // the same size: nothing at all happens
    EXPECT_EQ(s.clip.right, 5);
    // The clip has to be opened again before the read, since a pixel outside it reads as 0
    // whatever the storage holds.
    s.clip = {0, 0, 10, 10};
    EXPECT_EQ(s.getPixel(9, 9), 0x1234);
    s.resize(12, 10);  // a new size: cleared, whole clip
    EXPECT_EQ(s.clip.right, 12);
    EXPECT_EQ(s.getPixel(9, 9), 0);
}

// A size with a zero side is a size all the same: it is kept, with its clip,
// and there are no pixels to touch. Only a size that needs storage and cannot
// get it would make the Surface 0 x 0.
TEST(Surface, ASizeWithAZeroSideIsKeptWithoutStorage)
{
    struct Case {
        const char* name;
        std::uint16_t width, height;
        bool throughAllocate;  // the caller sets the size and calls allocate
    };
    const Case cases[] = {
        {"resize 5 x 0", 5, 0, false}, {"resize 0 x 1", 0, 1, false}, {"resize 0 x 0", 0, 0, false},
        {"allocate 7 x 0", 7, 0, true}, {"allocate 0 x 3", 0, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        s.resize(4, 4);  // storage to be released
        if (c.throughAllocate) {
            // allocate takes the size from the fields, so they are set before the call, while
            // resize gets it as arguments. Both routes must end in the same state.
            s.width = c.width;
            s.height = c.height;
            s.allocate();
        } else {
            s.resize(c.width, c.height);
        }
        EXPECT_EQ(s.pixels, nullptr);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        // The clip covers the whole nominal size even without storage: 5 x 0 gives left 0, top 0,
        // right 5, bottom 0.
        EXPECT_EQ(s.clip.left, 0);
        EXPECT_EQ(s.clip.top, 0);
        EXPECT_EQ(s.clip.right, c.width);
        EXPECT_EQ(s.clip.bottom, c.height);
        // Nothing to read or write, and nothing to draw into.
        s.fill(0x1234);
        // With a zero side not even (0, 0) lies inside the clip, so the write is dropped and the
        // read gives 0 without the null pixel pointer being followed.
        s.setPixel(0, 0, 0x1234);
        EXPECT_EQ(s.getPixel(0, 0), 0);
        Surface source;
        source.resize(2, 2);
        BlitRect r = makeBlitRect(0, 0, 0, 0, 2, 2);
        // The source is valid and the rectangle fits it, so the refusal can come only from the
        // destination having no area.
        EXPECT_FALSE(clipBlit(s, r, source));
        // The same size again changes nothing; a real size gets storage.
        s.resize(c.width, c.height);
        EXPECT_EQ(s.width, c.width);
        s.resize(3, 2);
        ASSERT_NE(s.pixels, nullptr);
        EXPECT_EQ(s.clip.right, 3);
    }
}

TEST(Surface, PixelAccessHonoursTheClipRectangle)
{
    Surface s;
    s.resize(10, 10);
    s.fill(0x00FF);
    EXPECT_EQ(s.getPixel(9, 9), 0x00FF);
    // The fill colour is not 0, so a result of 0 shows that the position was refused and not read.
    EXPECT_EQ(s.getPixel(10, 9), 0);
    EXPECT_EQ(s.getPixel(-1, 0), 0);
    // Taken as plain offsets these would hit index -1 and index 10, the first pixel of the second
    // row. The loop over all 100 pixels would catch the second of them.
    s.setPixel(-1, 0, 0xFFFF);
    s.setPixel(10, 0, 0xFFFF);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(s.pixels[i], 0x00FF);
    // Right and bottom are exclusive: this clip admits columns and rows 1 and 2. So (3, 3), which
    // is index 33, stays untouched although it lies inside the storage.
    s.clip = {1, 1, 3, 3};
    EXPECT_EQ(s.getPixel(0, 0), 0);
    s.setPixel(3, 3, 0);
    EXPECT_EQ(s.pixels[33], 0x00FF);
}

TEST(Surface, FillWritesExactlyItsPixels)
{
    // The sizes give 9, 1 and 8 pixels, so odd and even counts are both filled, and the 16-pixel
    // array leaves guard pixels behind each of them.
    for (auto [w, h] : {std::pair{3, 3}, std::pair{1, 1}, std::pair{4, 2}}) {
        alignas(16) std::uint16_t storage[16];
        for (auto& p : storage)
            p = 0xAAAA;
        Surface s;
        s.pixels = storage;  // borrowed for the test, handed back before destruction
        s.width = static_cast<std::uint16_t>(w);
        s.height = static_cast<std::uint16_t>(h);
        s.clip = {1, 1, 1, 1};  // the fill ignores the clip
        s.fill(0x1234);
        // EXPECT is needed here, not ASSERT: an early return would skip the line that takes the
        // borrowed array out of the Surface before it is destroyed.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(storage[i], i < w * h ? 0x1234 : 0xAAAA) << w << "x" << h << " pixel " << i;
        s.pixels = nullptr;
    }
}

TEST(Surface, BlockCopies)
{
    Surface source;
    source.resize(8, 6);
    // Each pixel holds its own index, so a copied value tells which source position it came from.
    for (int i = 0; i < 48; ++i)
        source.pixels[i] = static_cast<std::uint16_t>(i);
    Surface whole;
    whole.resize(8, 6);
    EXPECT_EQ(whole.copyPixels(source), 1);
    EXPECT_EQ(whole.pixels[47], 47);
    Surface part;
    part.resize(3, 2);
    // The destination's size sets the size of the region; the arguments are its first column and
    // row in the source. The 3 x 2 copy starts at index 3 * 8 + 4 = 28, and its second row starts
    // at 36, one source row further on.
    EXPECT_EQ(part.copyRegion(source, 4, 3), 1);
    EXPECT_EQ(part.pixels[0], 3 * 8 + 4);
    EXPECT_EQ(part.pixels[2], 3 * 8 + 6);
    EXPECT_EQ(part.pixels[3], 4 * 8 + 4);
}

// A w x h Surface whose pixels count up from `first`, with a narrowed clip.
Surface numbered(std::uint16_t w, std::uint16_t h, std::uint16_t first)
{
    Surface s;
    s.resize(w, h);
    for (int i = 0; i < w * h; ++i)
        s.pixels[i] = static_cast<std::uint16_t>(first + i);
    // The clip differs from the whole-surface clip that resize sets, so a move that rebuilt the
    // clip instead of carrying it over would be noticed. The height must be at least 1.
    s.clip = {1, 0, w, static_cast<std::uint16_t>(h - 1)};
    return s;  // moved out
}

void expectEmpty(const Surface& s, const char* what)
{
    EXPECT_EQ(s.pixels, nullptr) << what;
    EXPECT_EQ(s.width, 0) << what;
    EXPECT_EQ(s.height, 0) << what;
    EXPECT_EQ(s.clip.left + s.clip.top + s.clip.right + s.clip.bottom, 0) << what;
}

// The pointer and size are asserted before the loop, which reads w * h pixels. A failed ASSERT
// leaves only this helper; the calling test goes on.
void expectNumbered(const Surface& s, std::uint16_t w, std::uint16_t h, std::uint16_t first, const char* what)
{
    ASSERT_NE(s.pixels, nullptr) << what;
    ASSERT_EQ(s.width, w) << what;
    ASSERT_EQ(s.height, h) << what;
    EXPECT_EQ(s.clip.left, 1) << what;
    EXPECT_EQ(s.clip.bottom, h - 1) << what;
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(s.pixels[i], static_cast<std::uint16_t>(first + i)) << what << ", pixel " << i;
}

TEST(Surface, MovedSurfaceKeepsItsPixelsAndLeavesTheSourceEmpty)
{
    Surface a = numbered(5, 4, 100);  // returned from a function
    expectNumbered(a, 5, 4, 100, "returned");
    // The address is kept before the move, because afterwards the source no longer has it.
    const std::uint16_t* storage = a.pixels;

    Surface b(std::move(a));
    EXPECT_EQ(b.pixels, storage) << "the storage itself moves, no copy";
    expectNumbered(b, 5, 4, 100, "move-constructed");
    expectEmpty(a, "moved-from by construction");

    // Assignment over a Surface with storage of its own: that storage is
    // released (the sanitizer build's leak check sees it otherwise).
    Surface c = numbered(3, 3, 900);
    c = std::move(b);
    EXPECT_EQ(c.pixels, storage);
    expectNumbered(c, 5, 4, 100, "move-assigned");
    expectEmpty(b, "moved-from by assignment");

    // Onto itself: nothing changes.
    Surface& same = c;
    // The reference makes a self-move without spelling out the form that compilers warn about. An
    // assignment that released its own storage first would lose the pixels here.
    c = std::move(same);
    expectNumbered(c, 5, 4, 100, "assigned to itself");

    // An empty Surface moved in empties the target.
    c = Surface{};
    expectEmpty(c, "an empty Surface assigned");

    // A moved-from Surface is an ordinary empty one: it can be given storage again.
    a.resize(2, 2);
    ASSERT_NE(a.pixels, nullptr);
    EXPECT_EQ(a.clip.right, 2);
}

TEST(Surface, SurfacesLiveInAContainer)
{
    std::vector<Surface> sheets;
    for (std::uint16_t k = 0; k < 20; ++k)  // enough to make the vector grow several times
        sheets.push_back(numbered(static_cast<std::uint16_t>(3 + k % 4), 3, static_cast<std::uint16_t>(1000 * k)));
    for (std::uint16_t k = 0; k < 20; ++k)
        expectNumbered(sheets[k], static_cast<std::uint16_t>(3 + k % 4), 3, static_cast<std::uint16_t>(1000 * k),
                       "in the vector");
    // Erasing the first element shifts the others down by move assignment. The Surface made for k
    // = 1 is now first: 3 + 1 = 4 wide, counting from 1000.
    sheets.erase(sheets.begin());
    expectNumbered(sheets[0], 4, 3, 1000, "after an erase moved the rest");
}

// One call of clipBlit with both clips. A refused case leaves the expected rectangle empty, as it
// is not compared.
struct ClipCase {
    const char* name;
    ClipRect destinationClip;
    ClipRect sourceClip;
    BlitRect in;
    bool accepted;
    BlitRect out;  // when accepted
};

// The destination's clip trims the rectangle, but the source's clip only accepts or refuses what
// is left. With a source clip starting at column 4, x = -5 trims five columns, so reading starts
// at 5 and is accepted; x = -2 starts at 2 and is refused. In the narrowed case x goes from 15 to
// 20, so sx becomes 5 and w 15, and rows 30 to 49 are cut at 40, leaving h = 10.
TEST(ClipBlit, ClipsToTheDestinationAndRequiresTheSurvivingSourceInsideItsClip)
{
    // Destination 100 x 80, source 20 x 20 unless a case narrows a clip.
    const ClipCase cases[] = {
        {"inside", {0, 0, 100, 80}, {0, 0, 20, 20}, makeBlitRect(10, 10, 0, 0, 20, 20), true,
         makeBlitRect(10, 10, 0, 0, 20, 20)},
        {"left overhang", {0, 0, 100, 80}, {0, 0, 20, 20}, makeBlitRect(-5, 0, 0, 0, 20, 20), true,
         makeBlitRect(0, 0, 5, 0, 15, 20)},
        {"top and right", {0, 0, 100, 80}, {0, 0, 20, 20}, makeBlitRect(90, -3, 0, 0, 20, 20), true,
         makeBlitRect(90, 0, 0, 3, 10, 17)},
        {"placed at R", {0, 0, 100, 80}, {0, 0, 20, 20}, makeBlitRect(100, 0, 0, 0, 20, 20), false, {}},
        {"w = 0", {0, 0, 100, 80}, {0, 0, 20, 20}, makeBlitRect(10, 0, 0, 0, 0, 20), false, {}},
        {"ends at L", {10, 0, 100, 80}, {0, 0, 20, 20}, makeBlitRect(-10, 0, 0, 0, 20, 20), false, {}},
        {"source overhang removed", {0, 0, 100, 80}, {4, 0, 20, 20}, makeBlitRect(-5, 0, 0, 0, 20, 20), true,
         makeBlitRect(0, 0, 5, 0, 15, 20)},
        {"source overhang kept", {0, 0, 100, 80}, {4, 0, 20, 20}, makeBlitRect(-2, 0, 0, 0, 20, 20), false, {}},
        {"source rectangle too wide", {0, 0, 100, 80}, {0, 0, 20, 20}, makeBlitRect(0, 0, 5, 0, 20, 20), false, {}},
        {"narrowed clip", {20, 20, 40, 40}, {0, 0, 20, 20}, makeBlitRect(15, 30, 0, 0, 20, 20), true,
         makeBlitRect(20, 30, 5, 0, 15, 10)},
        {"negative position wraps to 16 bits", {0, 0, 100, 80}, {0, 0, 20, 20},
         makeBlitRect(0x10000 + 10, 0, 0, 0, 20, 20), true, makeBlitRect(10, 0, 0, 0, 20, 20)},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        Surface destination, source;
        destination.resize(100, 80);
        source.resize(20, 20);
        // The clips are set after the resizes, since a new size resets the clip to the whole
        // surface.
        destination.clip = c.destinationClip;
        source.clip = c.sourceClip;
        // clipBlit changes the rectangle in place, so it works on a copy of the table's entry.
        BlitRect r = c.in;
        ASSERT_EQ(clipBlit(destination, r, source), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(r.x, c.out.x);
            EXPECT_EQ(r.y, c.out.y);
            EXPECT_EQ(r.sx, c.out.sx);
            EXPECT_EQ(r.sy, c.out.sy);
            EXPECT_EQ(r.w, c.out.w);
            EXPECT_EQ(r.h, c.out.h);
        }
    }
}

TEST(ClipBlit, CompanionMovesWithTheSourceAndMustFit)
{
    Surface destination, source, mask;
    destination.resize(50, 50);
    source.resize(20, 20);
    mask.resize(20, 20);
    // The last two arguments are the companion's start. Trimming 3 columns and 4 rows moves it
    // from (5, 6) to (8, 10), in step with the source.
    BlitRect r = makeBlitRect(-3, -4, 0, 0, 10, 10, 5, 6);
    ASSERT_TRUE(clipBlit(destination, r, source, &mask));
    EXPECT_EQ(r.mx, 8);
    EXPECT_EQ(r.my, 10);
    // Nothing is trimmed here, so the companion would need columns 12 to 21 of a mask 20 wide.
    BlitRect tooFar = makeBlitRect(0, 0, 0, 0, 10, 10, 12, 0);
    EXPECT_FALSE(clipBlit(destination, tooFar, source, &mask));
    // The mask's clip counts, not its size: ten columns are needed and nine are allowed, though
    // the storage has 20.
    mask.clip.right = 9;
    BlitRect narrowed = makeBlitRect(0, 0, 0, 0, 10, 10, 0, 0);
    EXPECT_FALSE(clipBlit(destination, narrowed, source, &mask));
}

TEST(ClipBlit, EmptyDestinationRejectsEverywhere)
{
    Surface empty, source;
    source.resize(4, 4);
    // The positions lie left of, at and right of the origin; with a clip of no area none of them
    // leaves anything to draw.
    for (int x : {-10, 0, 5, 100}) {
        BlitRect r = makeBlitRect(x, 0, 0, 0, 4, 4);
        EXPECT_FALSE(clipBlit(empty, r, source)) << x;
    }
}

} // namespace

} // namespace tinselby
