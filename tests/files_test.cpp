// Files beside the program: the folder, paths, TGA pictures and data files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tinselby/image/files.h>

namespace tinselby {

namespace {

class FilesBesideTheProgram : public ::testing::Test {
protected:
    void SetUp() override { initProgramDirectory(); }
    void TearDown() override
    {
        for (const std::string& f : written_)
            std::remove(f.c_str());
        releaseProgramDirectory();
    }
    // Writes `bytes` beside the program as `name`.
    void write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        const std::string path = programPath(name.c_str());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        written_.push_back(path);
    }
    std::vector<std::string> written_;
};

std::vector<unsigned char> tgaHeader(int width, int height, int depth, int descriptor = 0)
{
    std::vector<unsigned char> h(18, 0);
    h[1] = depth == 8 ? 1 : 0;
    h[2] = depth == 8 ? 1 : 2;
    h[5] = depth == 8 ? 0 : 0;
    h[6] = depth == 8 ? 1 : 0;  // 256 entries
    h[7] = depth == 8 ? 24 : 0;
    h[12] = static_cast<unsigned char>(width);
    h[13] = static_cast<unsigned char>(width >> 8);
    h[14] = static_cast<unsigned char>(height);
    h[15] = static_cast<unsigned char>(height >> 8);
    h[16] = static_cast<unsigned char>(depth);
    h[17] = static_cast<unsigned char>(descriptor);
    return h;
}

// A 16-bit file whose pixels are given top row first; written bottom-up.
std::vector<unsigned char> tga16(int width, int height, const std::vector<std::uint16_t>& topDown, int descriptor = 0)
{
    auto f = tgaHeader(width, height, 16, descriptor);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const std::uint16_t v = topDown[static_cast<std::size_t>(y) * width + x];
            f.push_back(static_cast<unsigned char>(v));
            f.push_back(static_cast<unsigned char>(v >> 8));
        }
    return f;
}

TEST_F(FilesBesideTheProgram, DirectoryIsTheProgramsFolderWithItsSeparator)
{
    ASSERT_NE(programDirectory, nullptr);
    const std::string dir = programDirectory;
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(dir.find("tinselby_tests"), std::string::npos);
    EXPECT_EQ(programPath("abcdefghijklmnop", 12), dir + "abcdefghijkl");
    EXPECT_EQ(programPath("short", 12), dir + "short");
    EXPECT_EQ(programPath("abcdefghijklmnopqrstuvwxyz"), dir + "abcdefghijklmnopqrstuvwxyz");
}

TEST_F(FilesBesideTheProgram, SixteenBitPixelsKeepRedAndBlueAndShiftGreen)
{
    write("t16conv.tga", tga16(3, 2, {0x7FFF, 0x03E0, 0x8000, 0x7C00, 0x001F, 0x0421}));
    Surface s;
    ASSERT_EQ(loadTgaFile(s, "t16conv.tga"), 1);
    ASSERT_EQ(s.width, 3);
    ASSERT_EQ(s.height, 2);
    const std::uint16_t expected[] = {0xFFDF, 0x07C0, 0x0000, 0xF800, 0x001F, 0x0841};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.pixels[i], expected[i]) << i;
}

TEST_F(FilesBesideTheProgram, RowsAreAlwaysTakenBottomUp)
{
    // Marked top-down in the descriptor: the loader never reads it, so the
    // picture comes out upside down.
    auto f = tgaHeader(1, 2, 16, 0x20);
    f.insert(f.end(), {0x1F, 0x00, 0x00, 0x7C});  // first stored row blue, second red
    write("t16flip.tga", f);
    Surface s;
    ASSERT_EQ(loadTgaFile(s, "t16flip.tga"), 1);
    EXPECT_EQ(s.pixels[0], 0xF800);
    EXPECT_EQ(s.pixels[1], 0x001F);
}

TEST_F(FilesBesideTheProgram, EightBitPixelsGoThroughTheColourMap)
{
    auto f = tgaHeader(4, 3, 8);
    std::vector<unsigned char> map(768, 0);
    map[0] = 255;                                 // entry 0: blue 255
    map[3 * 7 + 0] = 128, map[3 * 7 + 1] = 128, map[3 * 7 + 2] = 128;  // entry 7: grey 128
    map[3 * 9 + 2] = 255;                         // entry 9: red 255
    f.insert(f.end(), map.begin(), map.end());
    // Bottom row first: the bottom row is index 9, the others 0, one 7 on top.
    const unsigned char rows[] = {9, 9, 9, 9, 0, 0, 0, 0, 0, 7, 0, 0};
    f.insert(f.end(), rows, rows + 12);
    write("t8map.tga", f);
    Surface s;
    ASSERT_EQ(loadTgaFile(s, "t8map.tga"), 1);
    ASSERT_EQ(s.width, 4);
    EXPECT_EQ(s.pixels[0], 0x001F);
    EXPECT_EQ(s.pixels[1], 0x8410);
    EXPECT_EQ(s.pixels[4], 0x001F);
    EXPECT_EQ(s.pixels[8], 0xF800);
    EXPECT_EQ(s.pixels[11], 0xF800);
}

TEST_F(FilesBesideTheProgram, NameIsCutToTwelveCharacters)
{
    write("t16cut12.tga", tga16(1, 1, {0x7C00}));
    Surface s;
    EXPECT_EQ(loadTgaFile(s, "t16cut12.tgaXYZ"), 1);
    EXPECT_EQ(s.pixels[0], 0xF800);
}

TEST_F(FilesBesideTheProgram, OtherDepthsAreReadAsSixteenBit)
{
    auto f = tgaHeader(1, 1, 24);
    f.insert(f.end(), {0xFF, 0x7F, 0x00});
    write("t24as16.tga", f);
    Surface s;
    ASSERT_EQ(loadTgaFile(s, "t24as16.tga"), 1);
    EXPECT_EQ(s.pixels[0], 0xFFDF);
}

TEST_F(FilesBesideTheProgram, ShortAndEmptyFilesGiveZerosNotGarbage)
{
    write("t16short.tga", tga16(4, 4, std::vector<std::uint16_t>(16, 0x7FFF)));
    // Truncate to the header and one row of pixels.
    auto f = tga16(4, 4, std::vector<std::uint16_t>(16, 0x7FFF));
    f.resize(18 + 8);
    write("t16short.tga", f);
    Surface s;
    ASSERT_EQ(loadTgaFile(s, "t16short.tga"), 1);
    EXPECT_EQ(s.pixels[12], 0xFFDF) << "the stored bottom row";
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(s.pixels[i], 0);

    write("t16zero.tga", tgaHeader(0, 5, 16));
    Surface empty;
    EXPECT_EQ(loadTgaFile(empty, "t16zero.tga"), 1);
    EXPECT_EQ(empty.width * empty.height, 0);

    write("t16tiny.tga", {1, 2, 3});
    Surface tiny;
    EXPECT_EQ(loadTgaFile(tiny, "t16tiny.tga"), 1);
    EXPECT_EQ(tiny.pixels, nullptr);
}

TEST_F(FilesBesideTheProgram, OversizedHeaderOrMissingFileLeavesTheSurfaceAlone)
{
    Surface s;
    s.resize(2, 2);
    s.fill(0x1234);
    write("t16huge.tga", tgaHeader(40000, 2, 16));
    EXPECT_EQ(loadTgaFile(s, "t16huge.tga"), 0);
    write("t16huge2.tga", tgaHeader(2, 32768, 8));
    EXPECT_EQ(loadTgaFile(s, "t16huge2.tga"), 0);
    EXPECT_EQ(loadTgaFile(s, "no-such.tga"), 0);
    EXPECT_EQ(s.width, 2);
    EXPECT_EQ(s.pixels[3], 0x1234);
}

// The three forms of the TGA loader (bytes in memory, any path, a name beside
// the program) are one loader: for every file they give the same result and
// the same Surface, and a file refused by one is refused by all, leaving the
// Surface as it was.
TEST_F(FilesBesideTheProgram, FromMemoryFromAPathAndBesideTheProgramAgree)
{
    std::vector<unsigned char> eightBit = tgaHeader(3, 2, 8);
    for (int i = 0; i < 768; ++i)
        eightBit.push_back(static_cast<unsigned char>(i * 37));
    eightBit.insert(eightBit.end(), {0, 1, 2, 200, 255, 7});
    std::vector<unsigned char> cut = tga16(5, 4, std::vector<std::uint16_t>(20, 0x7FFF));
    cut.resize(18 + 13);  // six and a half pixels
    std::vector<unsigned char> longer = tga16(2, 2, {0x7C00, 0x03E0, 0x001F, 0x8000});
    longer.insert(longer.end(), 50, 0xAB);  // bytes after the picture
    std::vector<unsigned char> eightBitShort = tgaHeader(2, 2, 8);
    eightBitShort.insert(eightBitShort.end(), 100, 0xFF);  // part of the colour map, no indices
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        int result;
    } cases[] = {
        {"16-bit", tga16(3, 2, {0x7FFF, 0x03E0, 0x8000, 0x7C00, 0x001F, 0x0421}), 1},
        {"8-bit", eightBit, 1},
        {"16-bit cut short", cut, 1},
        {"8-bit cut in the colour map", eightBitShort, 1},
        {"bytes after the picture", longer, 1},
        {"header only", tgaHeader(2, 3, 16), 1},
        {"zero width", tgaHeader(0, 5, 16), 1},
        {"shorter than a header", {1, 2, 3}, 1},
        {"empty", {}, 1},
        {"width 40000", tgaHeader(40000, 2, 16), 0},
        {"height 32768", tgaHeader(2, 32768, 8), 0},
        {"width 32768, with pixels", [] {
             auto f = tgaHeader(32768, 1, 16);
             f.insert(f.end(), 64, 1);
             return f;
         }(), 0},
    };
    const std::string elsewhere = ::testing::TempDir() + "tinselby-any-path-picture.tga";
    for (const auto& c : cases) {
        write("tgaform.tga", c.bytes);
        {
            std::FILE* f = std::fopen(elsewhere.c_str(), "wb");
            ASSERT_NE(f, nullptr) << elsewhere;
            std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
            std::fclose(f);
        }
        Surface fromBytes, fromPath, besideProgram;
        for (Surface* s : {&fromBytes, &fromPath, &besideProgram}) {
            s->resize(2, 2);
            s->fill(0x1234);
        }
        EXPECT_EQ(loadTgaBytes(fromBytes, {c.bytes.data(), c.bytes.size()}), c.result) << c.what;
        EXPECT_EQ(loadTgaPath(fromPath, elsewhere.c_str()), c.result) << c.what;
        EXPECT_EQ(loadTgaFile(besideProgram, "tgaform.tga"), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(fromBytes.pixels[3], 0x1234) << c.what << ": a refused file leaves the Surface alone";
        }
        for (const Surface* s : {&fromPath, &besideProgram}) {
            ASSERT_EQ(s->width, fromBytes.width) << c.what;
            ASSERT_EQ(s->height, fromBytes.height) << c.what;
            EXPECT_EQ(s->clip.right, fromBytes.clip.right) << c.what;
            EXPECT_EQ(s->clip.bottom, fromBytes.clip.bottom) << c.what;
            const std::size_t count = std::size_t{s->width} * s->height;
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(s->pixels[i], fromBytes.pixels[i]) << c.what << ", pixel " << i;
        }
    }
    std::remove(elsewhere.c_str());

    // A path is taken whole (no 12-character limit) and a missing one gives 0.
    const std::string longName = ::testing::TempDir() + "a-picture-with-a-long-name.tga";
    {
        const auto bytes = tga16(1, 1, {0x7C00});
        std::FILE* f = std::fopen(longName.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    Surface s;
    ASSERT_EQ(loadTgaPath(s, longName.c_str()), 1);
    EXPECT_EQ(s.pixels[0], 0xF800);
    std::remove(longName.c_str());
    EXPECT_EQ(loadTgaPath(s, longName.c_str()), 0);
    EXPECT_EQ(s.pixels[0], 0xF800);
}

TEST_F(FilesBesideTheProgram, DataFilesAreReadWhenTheyOpen)
{
    write("data-file-test.bin", std::vector<unsigned char>(300000, 7));
    EXPECT_EQ(readProgramFile(42, "data-file-test.bin"), 1);
    EXPECT_EQ(readProgramFile(42, "no-such-data-file.bin"), 0);
}

} // namespace

} // namespace tinselby
