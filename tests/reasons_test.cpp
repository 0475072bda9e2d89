// The reason forms of the loaders and savers: each refusal names its cause,
// and the 1/0 forms agree with them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <tinselby/gfx/error.h>
#include <tinselby/gfx/runmask.h>
#include <tinselby/image/bitmap.h>
#include <tinselby/image/files.h>
#include <tinselby/image/resource.h>

#include "temp_folder.h"

namespace tinselby {

namespace {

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
    EXPECT_EQ(std::strlen(cut.detail), static_cast<std::size_t>(Error::DETAIL_CAPACITY - 1));
    EXPECT_TRUE(Error{}.ok());
}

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
    const Case cases[] = {
        {"whole", tga16(2, 2, 8), ErrorCode::none},
        {"pixels cut short", tga16(2, 2, 5), ErrorCode::truncated},
        {"width 32768", tga16(32768, 1, 0), ErrorCode::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
    std::vector<std::uint8_t> shortData = good;
    shortData.pop_back();
    std::vector<std::uint8_t> badRow = good;
    badRow[2] = 9;  // row 1 starts past the run data
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ErrorCode code;
    };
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
    small.resize(10, 10);
    plane.resize(176, 220);
    EXPECT_EQ(tryWriteCoverageFile(small, (folder.path + "/a.msk").c_str()).code, ErrorCode::invalidArgument);
    EXPECT_EQ(tryWriteCoverageFile(plane, (folder.path + "/none/a.msk").c_str()).code, ErrorCode::cannotWrite);
    EXPECT_TRUE(tryWriteCoverageFile(plane, (folder.path + "/a.msk").c_str()).ok());

    static const unsigned char notABitmap[] = {1, 2, 3, 4};
    static const Resource entries[] = {{"BITMAP", 7, notABitmap, sizeof notABitmap}};
    const ResourceTable table = {entries, 1};
    Surface s;
    EXPECT_EQ(tryLoadBitmapResource(8, s, &table).code, ErrorCode::notFound);
    EXPECT_EQ(tryLoadBitmapResource(7, s, &table).code, ErrorCode::malformed);

    initProgramDirectory();
    EXPECT_EQ(tryReadProgramFile(0, "no-such-file-beside-the-tests").code, ErrorCode::cannotOpen);
    EXPECT_EQ(readProgramFile(0, "no-such-file-beside-the-tests"), 0);
}

} // namespace

} // namespace tinselby
