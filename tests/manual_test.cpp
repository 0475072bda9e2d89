// The engine's manual cannot drift from the code: its pictures
// (docs/engine/*.png) are exactly what examples/engine_pictures.cpp draws in
// this build, and every fragment of that program marked for the manual is
// shown in docs/ENGINE.md as it stands, beside the picture it draws.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if !defined(TINSELBY_PICTURES_DIR) || !defined(TINSELBY_SCENE_DIR)
#error "TINSELBY_PICTURES_DIR and TINSELBY_SCENE_DIR name the folders the build draws the manual's pictures into"
#endif

namespace {

const std::string SOURCE = TINSELBY_SOURCE_DIR;
// Built from SOURCE, so it has to stay below it: constants in one file are initialized in the
// order they are written.
const std::string COMMITTED = SOURCE + "/docs/engine";
const std::string DRAWN = TINSELBY_PICTURES_DIR;
const std::string SCENE = TINSELBY_SCENE_DIR;

// A file that cannot be opened gives an empty string, not an error, so callers check for emptiness
// where it matters. Binary mode keeps line endings as they are on disk.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;  // empty when the file did not decode
};

// Reduces a PNG to plain pixels, so that two files compare equal even if they were compressed
// differently. Failure at either step is reported by empty bytes.
Rgb decode(const std::string& path)
{
    Rgb picture;
    png_image image;
    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    // The format must be chosen before the buffer is sized, since PNG_IMAGE_SIZE depends on it: at
    // three bytes a pixel, 10 by 4 needs 120.
    image.format = PNG_FORMAT_RGB;
    picture.bytes.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.bytes.data(), 0, nullptr)) {
        // The buffer already has its full size here, so it is emptied to signal the failure.
        picture.bytes.clear();
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

std::vector<std::string> pngNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".png")
            names.push_back(entry.path().stem().string());
    // Directory order is unspecified; sorting lets two folders be compared as lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The fragments between "// manual: NAME" and "// manual: end", by name,
// with the indentation they share taken off.
std::map<std::string, std::string> fragments(const std::string& program)
{
    std::map<std::string, std::string> found;
    std::istringstream in(program);
    std::string line, name;
    std::vector<std::string> lines;
    const std::string open = "// manual: ";
    while (std::getline(in, line)) {
        // A marker is a line of its own: the comment alone after the indentation.
        const std::size_t at = line.find_first_not_of(' ');
        const bool isMarker = at != std::string::npos && line.compare(at, open.size(), open) == 0;
        const std::string marker = isMarker ? line.substr(at + open.size()) : "";
        // An empty name means the scan is between fragments, where lines are dropped until a
        // marker opens one.
        if (name.empty()) {
            if (!marker.empty() && marker != "end") {
                name = marker;
                lines.clear();
            }
            continue;
        }
        if (marker == "end") {
            std::size_t indent = std::string::npos;
            // A blank line yields npos, the largest value, and so never lowers the shared
            // indentation.
            for (const std::string& l : lines)
                indent = std::min(indent, l.find_first_not_of(' '));
            std::string text;
            // Indents of 4 and 8 become 0 and 4. The min keeps substr in range for blank lines
            // shorter than the indentation.
            for (const std::string& l : lines)
                text += l.substr(std::min(indent, l.size())) + "\n";
            found[name] = text;
            name.clear();
            continue;
        }
        lines.push_back(line);
    }
    return found;
}

TEST(EngineManual, CommittedPicturesAreWhatTheProgramDraws)
{
    const std::vector<std::string> drawn = pngNames(DRAWN);
    // Without this, an empty folder would let the loop below pass with nothing compared.
    ASSERT_FALSE(drawn.empty()) << "the build drew no pictures into " << DRAWN;
    // The loop visits drawn names only, so a leftover committed picture is caught here.
    EXPECT_EQ(pngNames(COMMITTED), drawn) << "docs/engine/ and the program's pictures differ in name";
    for (const std::string& name : drawn) {
        const Rgb ours = decode(DRAWN + "/" + name + ".png");
        const Rgb committed = decode(COMMITTED + "/" + name + ".png");
        ASSERT_FALSE(ours.bytes.empty()) << name;
        ASSERT_FALSE(committed.bytes.empty()) << "docs/engine/" << name << ".png does not decode";
        // Sizes are checked apart from the bytes, because 2 by 6 and 3 by 4 pixels both take 36
        // bytes.
        EXPECT_EQ(committed.width, ours.width) << name;
        EXPECT_EQ(committed.height, ours.height) << name;
        EXPECT_TRUE(committed.bytes == ours.bytes)
            << "docs/engine/" << name << ".png is not what examples/engine_pictures.cpp draws; after a "
            << "deliberate change copy " << DRAWN << "/*.png to docs/engine/";
    }
}

TEST(EngineManual, ShowsEachPictureWithTheLinesThatDrewIt)
{
    const std::string manual = readText(SOURCE + "/docs/ENGINE.md");
    const std::map<std::string, std::string> code = fragments(readText(SOURCE + "/examples/engine_pictures.cpp"));
    ASSERT_FALSE(code.empty());
    for (const std::string& name : pngNames(DRAWN)) {
        const std::string image = "(engine/" + name + ".png)";
        const std::size_t shown = manual.find(image);
        EXPECT_NE(shown, std::string::npos) << "the manual does not show " << name << ".png";
        const auto fragment = code.find(name);
        // The search starts at the picture, and the opening and closing fences are part of it, so
        // the block must hold the fragment and nothing else.
        if (fragment == code.end())
            continue;  // a picture without code of its own (the sprites themselves)
        // The fragment follows its picture, before the next picture.
        const std::size_t block = manual.find("```cpp\n" + fragment->second + "```", shown);
        // With the picture at 100 and its block at 300, a next picture at 900 passes and one at
        // 200 fails. After the last picture find returns npos, which exceeds any block position.
        // The npos tests come first because the check above does not stop the test, and adding to
        // npos would wrap round.
        EXPECT_TRUE(shown != std::string::npos && block != std::string::npos &&
                    manual.find("(engine/", shown + image.size()) > block)
            << "the manual does not show the lines that draw " << name << ".png, after it:\n"
            << fragment->second;
    }
    // The other direction: the loop above starts from pictures, so it would miss a fragment whose
    // name matches none.
    for (const auto& [name, text] : code)
        EXPECT_TRUE(std::filesystem::exists(DRAWN + "/" + name + ".png")) << "no picture " << name;
}

TEST(EngineManual, ShowsAFrameOfTheAnimatedExample)
{
    const Rgb ours = decode(SCENE + "/frame-030.png");
    const Rgb committed = decode(SOURCE + "/docs/engine-scene.png");
    ASSERT_FALSE(ours.bytes.empty()) << "the build drew no frame-030.png into " << SCENE;
    ASSERT_FALSE(committed.bytes.empty()) << "docs/engine-scene.png does not decode";
    EXPECT_EQ(committed.width, ours.width);
    EXPECT_EQ(committed.height, ours.height);
    EXPECT_TRUE(committed.bytes == ours.bytes) << "docs/engine-scene.png is not frame 30 of examples/winter_scene.cpp";
    EXPECT_NE(readText(SOURCE + "/docs/ENGINE.md").find("engine-scene.png"), std::string::npos);
}

TEST(EngineManual, ShowsTheFirstProgramWhole)
{
    const std::string manual = readText(SOURCE + "/docs/ENGINE.md");
    const std::string program = readText(SOURCE + "/examples/draw_and_save.cpp");
    // An unreadable program would come back empty and reduce the search below to a bare pair of
    // fences.
    ASSERT_FALSE(program.empty());
    EXPECT_NE(manual.find("```cpp\n" + program + "```"), std::string::npos)
        << "docs/ENGINE.md does not show examples/draw_and_save.cpp as it is";
}

} // namespace
