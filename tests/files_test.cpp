// Files beside the program: the folder, paths, TGA pictures and data files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
        if (!bytes.empty()) // an empty vector's data() may be null, which fwrite does not take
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

// A picture loads only when the file holds what its header promises (all but
// the 2 spare bytes the loader reads past the pixels); a short file, however
// large a picture its header claims, is refused before anything is allocated
// and leaves the Surface as it was. A header with a zero side loads an empty
// picture that keeps its size.
TEST_F(FilesBesideTheProgram, AFileMustHoldThePictureItsHeaderPromises)
{
    std::vector<unsigned char> colourMapped = tgaHeader(2, 2, 8);
    colourMapped.insert(colourMapped.end(), 768, 0x40);
    colourMapped.insert(colourMapped.end(), {0, 0, 0, 0});
    auto cut = [](std::vector<unsigned char> bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int result;
        int width, height;  // of the Surface afterwards (2 x 2 when refused)
    };
    const std::vector<unsigned char> full16 = tga16(4, 4, std::vector<std::uint16_t>(16, 0x7FFF));
    const Case cases[] = {
        {"16-bit, every pixel, no spare bytes", full16, 1, 4, 4},
        {"16-bit, one row of four", cut(full16, 18 + 8), 0, 2, 2},
        {"16-bit, one byte short", cut(full16, full16.size() - 1), 0, 2, 2},
        {"8-bit, every index, no spare bytes", colourMapped, 1, 2, 2},
        {"8-bit, an index missing", cut(colourMapped, colourMapped.size() - 1), 0, 2, 2},
        {"8-bit, cut in the colour map", cut(colourMapped, 18 + 100), 0, 2, 2},
        {"32,767 x 32,767 from a header alone", tgaHeader(32767, 32767, 16), 0, 2, 2},
        {"32,767 x 32,767 8-bit from a header and a colour map", cut(tgaHeader(32767, 32767, 8), 786), 0, 2, 2},
        {"5 x 0 from a header alone", tgaHeader(5, 0, 16), 1, 5, 0},
        {"0 x 5 from a header alone", tgaHeader(0, 5, 8), 1, 0, 5},
        {"shorter than a header", {1, 2, 3}, 0, 2, 2},
        {"empty", {}, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("tgashort.tga", c.bytes);
        for (int form = 0; form < 2; ++form) {
            Surface s;
            s.resize(2, 2);
            s.fill(0x1234);
            const int result = form == 0 ? loadTgaFile(s, "tgashort.tga")
                                         : loadTgaBytes(s, {c.bytes.data(), c.bytes.size()});
            EXPECT_EQ(result, c.result) << (form == 0 ? "file" : "bytes");
            EXPECT_EQ(s.width, c.width);
            EXPECT_EQ(s.height, c.height);
            EXPECT_EQ(s.clip.right, c.width);
            EXPECT_EQ(s.clip.bottom, c.height);
            if (c.result == 0) {
                EXPECT_EQ(s.pixels[3], 0x1234) << "a refused file leaves the Surface alone";
            }
        }
    }
}

// Anything but a regular file beside the program counts as a file that
// cannot be opened: a folder is not read as an empty picture, and a FIFO is
// never waited on. The calls run in a child that an alarm ends, so a hang
// fails the test instead of stalling it.
TEST_F(FilesBesideTheProgram, FoldersAndFifosAreFilesThatCannotBeOpened)
{
    struct Case {
        const char* name;
        bool fifo;
    };
    for (const Case c : {Case{"a folder", false}, Case{"a FIFO", true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = programPath("notafile.tga");
        std::remove(path.c_str());
        ASSERT_EQ(c.fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0) << path;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(10);
            Surface picture;
            picture.resize(2, 2);
            picture.fill(0x1234);
            const int tga = loadTgaFile(picture, "notafile.tga");
            const bool pictureKept = picture.width == 2 && picture.pixels[3] == 0x1234;
            Surface sheet;
            sheet.resize(4, 1);
            RunMask mask;
            const int maskPath = loadRunMaskPath(mask, path.c_str(), sheet);
            loadRunMask(mask, "notafile.tga", sheet);
            const int data = readProgramFile(7, "notafile.tga");
            // Bit by bit what went wrong; 0 when all was as it should be.
            std::_Exit((tga != 0 ? 1 : 0) | (!pictureKept ? 2 : 0) | (maskPath != 0 ? 4 : 0) |
                       (mask.runData != nullptr ? 8 : 0) | (data != 0 ? 16 : 0));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        c.fifo ? ::unlink(path.c_str()) : ::rmdir(path.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "a call hung (ended by signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: TGA loaded, 2: Surface changed, 4 and 8: mask loaded, "
                                             "16: data file read";
    }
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
        {"16-bit cut short", cut, 0},
        {"8-bit cut in the colour map", eightBitShort, 0},
        {"bytes after the picture", longer, 1},
        {"header only", tgaHeader(2, 3, 16), 0},
        {"zero width", tgaHeader(0, 5, 16), 1},
        {"shorter than a header", {1, 2, 3}, 0},
        {"empty", {}, 0},
        {"32,767 x 32,767 from a header alone", tgaHeader(32767, 32767, 16), 0},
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
            if (!c.bytes.empty())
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
