// The reason forms of the loaders and savers: each refusal names its cause,
// and the 1/0 forms agree with them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/error.h>
#include <tinselby/gfx/rotate.h>
#include <tinselby/gfx/runmask.h>
#include <tinselby/image/bitmap.h>
#include <tinselby/image/files.h>
#include <tinselby/image/resource.h>

#include "temp_folder.h"
#include "test_random.h"

namespace tinselby {

namespace {

// Putting the phrases in a set merges equal ones, so its size matches the number of codes only if
// no two codes share a phrase. The loop counts up from 0 to notFound, so a code added after
// notFound would go untested until both bounds here name the new last one.
TEST(Reasons, EveryCodeHasItsOwnPhraseAndDetailsAreCut)
{
    std::set<std::string> phrases;
    for (int c = 0; c <= static_cast<int>(ErrorCode::notFound); ++c) {
        const std::string phrase = describe(static_cast<ErrorCode>(c));
        EXPECT_FALSE(phrase.empty());
        phrases.insert(phrase);
    }
    EXPECT_EQ(phrases.size(), static_cast<std::size_t>(ErrorCode::notFound) + 1);
    EXPECT_EQ(describe(makeError(ErrorCode::truncated, "at row 3")), "the data is truncated: at row 3");
    EXPECT_EQ(describe(makeError(ErrorCode::truncated)), "the data is truncated");
    const std::string longDetail(500, 'x');
    const Error cut = makeError(ErrorCode::malformed, longDetail.c_str());
    // The 500-character detail does not fit the fixed buffer. It is cut to one less than the
    // capacity, which leaves the last place for the terminating zero that strlen relies on.
    EXPECT_EQ(std::strlen(cut.detail), static_cast<std::size_t>(Error::DETAIL_CAPACITY - 1));
    EXPECT_TRUE(Error{}.ok());
}

// Builds an uncompressed 16-bit TGA: an 18-byte header with width and height stored low byte
// first, then zeroed pixel data. pixelBytes is independent of the stated size, so a case can
// promise more than it holds: 2 x 2 pixels need 8 bytes, and passing 5 cuts the picture short.
std::vector<std::uint8_t> tga16(unsigned width, unsigned height, std::size_t pixelBytes)
{
    std::vector<std::uint8_t> b(18 + pixelBytes, 0);
    b[2] = 2;
    b[12] = static_cast<std::uint8_t>(width);
    b[13] = static_cast<std::uint8_t>(width >> 8);
    b[14] = static_cast<std::uint8_t>(height);
    b[15] = static_cast<std::uint8_t>(height >> 8);
    b[16] = 16;
    return b;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and a loader
// can open the path straight away. An existing file is emptied first, which lets the cases reuse
// one name.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(Reasons, CardTgaLoaderSaysWhyAndItsOneZeroFormAgrees)
{
    test::TempFolder folder("reasons-tga");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ErrorCode code;
    };
    // The 32768-wide header comes with no pixel bytes at all, yet the expected code is tooLarge
    // and not truncated: the size has to be judged before the data is measured against it.
    const Case cases[] = {
        {"whole", tga16(2, 2, 8), ErrorCode::none},
        {"pixels cut short", tga16(2, 2, 5), ErrorCode::truncated},
        {"width 32768", tga16(32768, 1, 0), ErrorCode::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two byte loaders each start from an empty surface, so neither can pass on what the
        // other left. The two path loaders share one surface, so the second also loads over the
        // first one's result.
        Surface a, b, d;
        EXPECT_EQ(tryLoadTgaBytes(a, c.bytes).code, c.code);
        EXPECT_EQ(loadTgaBytes(b, c.bytes), c.code == ErrorCode::none ? 1 : 0);
        const std::string path = folder.path + "/picture.tga";
        writeFile(path, c.bytes);
        EXPECT_EQ(tryLoadTgaPath(d, path.c_str()).code, c.code);
        EXPECT_EQ(loadTgaPath(d, path.c_str()), c.code == ErrorCode::none ? 1 : 0);
    }
    Surface s;
    EXPECT_EQ(tryLoadTgaPath(s, (folder.path + "/missing.tga").c_str()).code, ErrorCode::cannotOpen);
}

TEST(Reasons, RunMaskLoadersSayWhy)
{
    Surface sheet;
    sheet.resize(4, 2);
    // Row table (2 rows x 3 bytes; row 1 at offset 3), size 6, then two rows of
    // one opaque run of 4 and an end.
    const std::vector<std::uint8_t> good = {0, 0, 3, 0, 0, 0, 0, 0, 6, 1, 0, 4, 2, 0, 0};
    // Dropping the last byte leaves five bytes of run data where the size field announces six.
    std::vector<std::uint8_t> shortData = good;
    shortData.pop_back();
    std::vector<std::uint8_t> badRow = good;
    badRow[2] = 9;  // row 1 starts past the run data
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ErrorCode code;
    };
    // The sheet's two rows call for a six-byte table, so the three-byte case ends inside it. In
    // the last case no byte is lacking, but a table entry of 9 points beyond the six bytes of run
    // data, which makes it malformed and not truncated.
    const Case cases[] = {
        {"whole", good, ErrorCode::none},
        {"no room for the table", {0, 0, 3}, ErrorCode::truncated},
        {"run data cut short", shortData, ErrorCode::truncated},
        {"row past the run data", badRow, ErrorCode::malformed},
    };
    test::TempFolder folder("reasons-msk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunMask a, b, d;
        EXPECT_EQ(tryLoadRunMaskBytes(a, c.bytes, sheet).code, c.code);
        EXPECT_EQ(loadRunMaskBytes(b, c.bytes, sheet), c.code == ErrorCode::none ? 1 : 0);
        const std::string path = folder.path + "/sheet.msk";
        writeFile(path, c.bytes);
        EXPECT_EQ(tryLoadRunMaskPath(d, path.c_str(), sheet).code, c.code);
        // The masks are freed after refused loads as well as after good ones, so freeRunMask has
        // to accept a mask whose load failed.
        freeRunMask(a);
        freeRunMask(b);
        freeRunMask(d);
    }
    RunMask m;
    EXPECT_EQ(tryLoadRunMaskPath(m, (folder.path + "/missing.msk").c_str(), sheet).code, ErrorCode::cannotOpen);
}

TEST(Reasons, CoverageBitmapAndDataFilesSayWhy)
{
    test::TempFolder folder("reasons-misc");
    Surface small, plane;
    // Only the 176 x 220 plane is accepted as coverage. The 10 x 10 one is refused for its size
    // although its path could be written, and the plane then fails only because the folder "none"
    // does not exist.
    small.resize(10, 10);
    plane.resize(176, 220);
    EXPECT_EQ(tryWriteCoverageFile(small, (folder.path + "/a.msk").c_str()).code, ErrorCode::invalidArgument);
    EXPECT_EQ(tryWriteCoverageFile(plane, (folder.path + "/none/a.msk").c_str()).code, ErrorCode::cannotWrite);
    EXPECT_TRUE(tryWriteCoverageFile(plane, (folder.path + "/a.msk").c_str()).ok());

    static const unsigned char notABitmap[] = {1, 2, 3, 4};
    static const Resource entries[] = {{"BITMAP", 7, notABitmap, sizeof notABitmap}};
    // The table holds the single id 7, so asking for 8 fails in the lookup, while 7 is found and
    // fails later because its four bytes are no bitmap.
    const ResourceTable table = {entries, 1};
    Surface s;
    EXPECT_EQ(tryLoadBitmapResource(8, s, &table).code, ErrorCode::notFound);
    EXPECT_EQ(tryLoadBitmapResource(7, s, &table).code, ErrorCode::malformed);

    initProgramDirectory();
    EXPECT_EQ(tryReadProgramFile(0, "no-such-file-beside-the-tests").code, ErrorCode::cannotOpen);
    EXPECT_EQ(readProgramFile(0, "no-such-file-beside-the-tests"), 0);
}

TEST(Reasons, TryResizeRefusesWhatAUint16WouldCut)
{
    struct Case {
        int width, height;
        ErrorCode code;
    };
    // In 16 bits 65541 would become 65541 - 65536 = 5, a plausible but wrong height. 32767 is the
    // largest side accepted here and 32768 is already refused, while a height of 0 is a valid
    // empty surface.
    const Case cases[] = {
        {10, 7, ErrorCode::none},           {32767, 1, ErrorCode::none},     {5, 0, ErrorCode::none},
        {32768, 1, ErrorCode::tooLarge},    {1, 65541, ErrorCode::tooLarge}, {-1, 4, ErrorCode::invalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Surface s;
        s.resize(3, 3);
        // A marker pixel: a refused resize has to leave both the old size and the old contents in
        // place.
        s.pixels[0] = 0x1234;
        EXPECT_EQ(tryResize(s, c.width, c.height).code, c.code);
        if (c.code == ErrorCode::none) {
            EXPECT_EQ(s.width, c.width);
            EXPECT_EQ(s.height, c.height);
            EXPECT_EQ(s.clip.right, c.width);
        } else {
            EXPECT_EQ(s.width, 3);
            EXPECT_EQ(s.pixels[0], 0x1234);
        }
    }
}

TEST(Reasons, ExplainBlitNamesEachStepThatRejects)
{
    Surface screen, sprite, mask, none;
    screen.resize(20, 20);
    screen.clip = {2, 2, 18, 18};
    sprite.resize(8, 8);
    sprite.clip = {0, 0, 6, 8};
    mask.resize(4, 4);
    struct Case {
        const char* name;
        int x, y, sx, sy, w, h;
        const Surface* companion;
        const Surface* source;
        const char* detailStart;  // null: it draws
    };
    // The screen's clip runs from 2 up to, not including, 18. At x = -3 four columns end before 1,
    // outside it; 65541 becomes 5 in 16 bits, inside it. Source columns 4 to 7 pass the sprite's
    // clip edge at 6. At x = 0 two columns are cut, so the source starts at 2 and its remaining
    // four columns end exactly at 6.
    const Case cases[] = {
        {"inside", 4, 4, 0, 0, 4, 4, nullptr, &sprite, nullptr},
        {"left of the clip", -3, 4, 0, 0, 4, 4, nullptr, &sprite, "nothing of the rectangle"},
        {"below the clip", 4, 19, 0, 0, 4, 4, nullptr, &sprite, "nothing of the rectangle"},
        {"x wraps to 5", 65541, 4, 0, 0, 4, 4, nullptr, &sprite, nullptr},
        {"source past its clip", 4, 4, 4, 0, 4, 4, nullptr, &sprite, "the clipped source"},
        {"clipped on the left, the source moving with it", 0, 4, 0, 0, 6, 4, nullptr, &sprite, nullptr},
        {"mask too small", 4, 4, 0, 0, 5, 4, &mask, &sprite, "the clipped mask"},
        {"no storage", 4, 4, 0, 0, 0, 0, nullptr, &none, "nothing of the rectangle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Error e = explainBlit(screen, c.x, c.y, *c.source, c.sx, c.sy, c.w, c.h, c.companion);
        if (c.detailStart == nullptr) {
            EXPECT_TRUE(e.ok()) << describe(e);
        } else {
            EXPECT_EQ(e.code, ErrorCode::invalidArgument);
            // rfind with start 0 can match only at the beginning, so this is a prefix test and the
            // rest of the detail may vary.
            EXPECT_EQ(std::string(e.detail).rfind(c.detailStart, 0), 0u) << e.detail;
        }
    }
}

TEST(Reasons, ExplainBlitAgreesWithTheBlittersOverRandomRequests)
{
    // The blitters themselves are the reference: a request explained as ok
    // is one they draw, and every other one they reject.
    Surface screen, sprite, mask;
    screen.resize(24, 20);
    screen.clip = {3, 2, 21, 17};
    sprite.resize(10, 9);
    sprite.clip = {1, 1, 9, 8};
    mask.resize(9, 12);
    mask.clip = {0, 1, 9, 12};
    // The fixed seed repeats the same requests on each run, so the index printed with a mismatch
    // leads back to the same request.
    test::TestRandom random{12345};
    const auto next = [&random](int lo, int hi) { return random.between(lo, hi); };
    int drawn = 0;
    for (int i = 0; i < 20000; ++i) {
        const int x = next(-10, 24), y = next(-10, 20), sx = next(0, 6), sy = next(0, 6);
        const int w = next(0, 9), h = next(0, 9), mx = next(0, 4), my = next(0, 5);
        const bool plain = explainBlit(screen, x, y, sprite, sx, sy, w, h).ok();
        EXPECT_EQ(plain, blit(screen, x, y, sprite, sx, sy, w, h) == 1) << i;
        const bool masked = explainBlit(screen, x, y, sprite, sx, sy, w, h, &mask, mx, my).ok();
        EXPECT_EQ(masked, blitMasked(screen, x, y, sprite, sx, sy, w, h, mask, mx, my, 200) == 1) << i;
        // Each round adds 0, 1 or 2, so 20,000 rounds can reach at most 40,000. The bounds below
        // therefore demand at least 2,000 of each outcome.
        drawn += plain + masked;
    }
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(drawn, 2000);
    EXPECT_LT(drawn, 38000);
}

TEST(Reasons, ExplainRotatedBlitAgreesWithBothRotatedBlittersOverRandomRequests)
{
    Surface screen, sprite, plane, smallPlane;
    screen.resize(30, 26);
    screen.clip = {2, 3, 27, 24};
    sprite.resize(12, 10);
    sprite.clip = {1, 0, 11, 9};
    plane.resize(30, 26);
    smallPlane.resize(30, 20);
    test::TestRandom random{4242};
    const auto next = [&random](int lo, int hi) { return random.between(lo, hi); };
    int accepted = 0, rejected = 0;
    for (int i = 0; i < 20000; ++i) {
        const int x = next(-8, 36), y = next(-8, 32), sx = next(0, 5), sy = next(0, 4);
        // The angle goes to the blitters but not to explainRotatedBlit, so the test also demands
        // that acceptance does not depend on the angle.
        const int w = next(0, 7), h = next(0, 6), angle = next(-40000, 80000);
        const bool plain = explainRotatedBlit(screen, x, y, sprite, sx, sy, w, h).ok();
        ASSERT_EQ(plain, blitRotated(screen, x, y, sprite, sx, sy, w, h, angle) == 1) << i;
        // Odd rounds use a tag plane of the screen's size, even rounds one that is six rows
        // shorter, so refusals caused by the plane itself are compared too.
        Surface& tags = (i & 1) != 0 ? plane : smallPlane;
        const bool cover = explainRotatedBlit(screen, x, y, sprite, sx, sy, w, h, &tags).ok();
        ASSERT_EQ(cover, blitRotatedCover(screen, x, y, sprite, sx, sy, w, h, angle, tags) == 1) << i;
        accepted += plain + cover;
        rejected += !plain + !cover;
    }
    EXPECT_GT(accepted, 5000);
    EXPECT_GT(rejected, 5000);
    // The sprite's clip begins at column 1, so a source starting at column 0 is refused although
    // the target at 10, 10 lies well inside the screen. The detail has to blame the source.
    const Error e = explainRotatedBlit(screen, 10, 10, sprite, 0, 0, 4, 4);
    EXPECT_EQ(e.code, ErrorCode::invalidArgument);
    EXPECT_NE(std::string(e.detail).find("source"), std::string::npos);
}

} // namespace

} // namespace tinselby
