/*
 * Checks the TGA loader against two kinds of input. Picture files on disk are compared with the
 * PNG of the same picture, so the PNG loader serves as the reference. Small files built in memory
 * by TgaFile cover layouts, packets and refusals, with the expected 565 pixels written out by
 * hand. Alpha arrives in a second Surface, the mask, and is read from its green field. The last
 * test writes a built file to a temporary folder to show that loading by path and loading from
 * bytes agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <tinselby/image/png.h>
#include <tinselby/image/tga.h>

#include "temp_folder.h"

namespace tinselby {

namespace {

// The build must define the macro as a string literal. The closing slash matters, as file names
// are appended directly.
const std::string PICTURES = std::string(TINSELBY_SOURCE_DIR) + "/tests/pictures/";

// The sizes are compared first because the byte count, two per pixel, is taken from the first
// Surface alone and must hold for both.
bool samePixels(const Surface& a, const Surface& b)
{
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.pixels, b.pixels, std::size_t{a.width} * a.height * 2) == 0;
}

TEST(TgaImage, ImageMagicksFilesGiveThePixelsOfTheirPngs)
{
    struct Case {
        const char* tga;
        const char* png;
    };
    const Case cases[] = {
        {"rgba32.tga", "rgba.png"},      {"rgba32-rle.tga", "rgba.png"},       {"rgb24.tga", "rgb.png"},
        {"rgb24-rle.tga", "rgb.png"},    {"rgb24-topleft.tga", "rgb.png"},     {"pal8.tga", "pal.png"},
        {"pal8-rle.tga", "pal.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tga);
        Surface expected, expectedMask, picture, mask;
        // Several TGA files share one PNG, so the plain, run-length and top-left forms of a
        // picture must all decode to the same pixels. ASSERT is used because without the reference
        // there is nothing to compare.
        ASSERT_TRUE(loadPng(expected, (PICTURES + c.png).c_str(), &expectedMask).ok());
        const Error e = loadTgaImage(picture, (PICTURES + c.tga).c_str(), &mask);
        ASSERT_TRUE(e.ok()) << describe(e);
        EXPECT_TRUE(samePixels(picture, expected));
        // The masks are compared for the pictures without alpha too, so both loaders must give the
        // same mask for an opaque picture.
        EXPECT_TRUE(samePixels(mask, expectedMask));
    }
    Surface picture;
    // The mask argument is left out here; it is optional.
    const Error grey = loadTgaImage(picture, (PICTURES + "grey.tga").c_str());
    EXPECT_EQ(grey.code, ErrorCode::unsupported);
    // The code alone would fit many refusals, so the text must also name the kind of picture.
    EXPECT_NE(std::string(grey.detail).find("grey"), std::string::npos);
}

// ---- small files made here -----------------------------------------------------

struct TgaFile {
    // The defaults describe an uncompressed true-colour picture of 24 bits. The tests set fields
    // with designated initialisers, which have to follow the order of declaration, so moving a
    // field here breaks them.
    std::uint8_t idLength = 0, mapType = 0, type = 2;
    std::uint16_t mapFirst = 0, mapLength = 0;
    std::uint8_t entryBits = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t depth = 24, descriptor = 0;
    // The lengths in the header are not worked out from these vectors. A test sets both, and may
    // let them disagree to build a damaged file.
    std::vector<std::uint8_t> id = {}, map = {}, data = {};

    // Writes the 18-byte header field by field, then the blocks in the order the format fixes.
    // Nothing is checked or corrected, so impossible headers come out as they were set.
    std::vector<std::uint8_t> bytes() const
    {
        std::vector<std::uint8_t> b = {idLength, mapType, type};
        // TGA stores 16-bit numbers low byte first: 0x0102 becomes 02 01.
        const auto put16 = [&](unsigned v) {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        put16(mapFirst);
        put16(mapLength);
        b.push_back(entryBits);
        // The two zeros are the picture's x and y origin on the screen. They must be written even
        // though no test sets them, or the width would be read from the wrong place.
        put16(0);
        put16(0);
        put16(width);
        put16(height);
        b.push_back(depth);
        b.push_back(descriptor);
        b.insert(b.end(), id.begin(), id.end());
        b.insert(b.end(), map.begin(), map.end());
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

// Packs 16-bit pixels or map entries low byte first, so 0x7C00 becomes 00 7C.
std::vector<std::uint8_t> le16s(std::initializer_list<unsigned> values)
{
    std::vector<std::uint8_t> out;
    for (unsigned v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

constexpr std::uint16_t RED = 0xF800, GREEN = 0x07E0, BLUE = 0x001F, WHITE = 0xFFFF, BLACK = 0;

TEST(TgaImage, LayoutsOriginsAndAlpha)
{
    struct Case {
        const char* name;
        TgaFile file;
        std::vector<std::uint16_t> pixels;  // the Surface's, top row first
        std::vector<std::uint8_t> alpha;    // green field of each mask pixel
    };
    // 2 x 2 in file order red, green, blue, white (24-bit blue-green-red).
    const std::vector<std::uint8_t> rgbw = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    // Without origin bits the first row in the file is the bottom one. The data's red, green,
    // blue, white therefore appear as blue, white above red, green.
    TgaFile plain{.width = 2, .height = 2, .depth = 24, .data = rgbw};
    TgaFile topLeft = plain, bottomRight = plain, topRight = plain;
    // Bit 0x20 of the descriptor puts the first row at the top and bit 0x10 runs each row from
    // right to left. The low four bits, used further down, count the attribute bits: 0x21 means
    // one and 0x28 eight.
    topLeft.descriptor = 0x20;
    bottomRight.descriptor = 0x10;
    topRight.descriptor = 0x30;
    TgaFile withId = topLeft;
    // The length must match the bytes added, because the reader finds the pixels by skipping this
    // many.
    withId.idLength = 3;
    withId.id = {'a', 'b', 'c'};
    TgaFile withIgnoredMap = topLeft;  // a true-colour picture may carry a map; it is skipped
    withIgnoredMap.mapType = 1;
    withIgnoredMap.mapLength = 2;
    withIgnoredMap.entryBits = 24;
    withIgnoredMap.map = {1, 2, 3, 4, 5, 6};

    // An alpha of 63 is opaque. Eight-bit channels are rounded to the nearest step, not cut: red
    // 30 is 30 * 31 / 255 = 3.6 and becomes 4, and alpha 128 becomes 32 of 63. A packet's low
    // seven bits hold its count less one, and the top bit marks a run: 0x83 repeats one pixel 4
    // times, 0x01 is followed by 2 separate pixels, and 0xFF is a run of 128, of which a picture
    // of 2 pixels uses only the first two.
    const Case cases[] = {
        {"bottom-left origin (the default)", plain, {BLUE, WHITE, RED, GREEN}, {63, 63, 63, 63}},
        {"top-left origin", topLeft, {RED, GREEN, BLUE, WHITE}, {63, 63, 63, 63}},
        {"bottom-right origin", bottomRight, {WHITE, BLUE, GREEN, RED}, {63, 63, 63, 63}},
        {"top-right origin", topRight, {GREEN, RED, WHITE, BLUE}, {63, 63, 63, 63}},
        {"ID field skipped", withId, {RED, GREEN, BLUE, WHITE}, {63, 63, 63, 63}},
        {"colour map of a true-colour picture skipped", withIgnoredMap, {RED, GREEN, BLUE, WHITE}, {63, 63, 63, 63}},
        // 15 bits: five bits of green widen to the full six (0x03E0 is pure green).
        {"15-bit", {.width = 3, .height = 1, .depth = 15, .descriptor = 0x20, .data = le16s({0x7C00, 0x03E0, 0x801F})},
         {RED, GREEN, BLUE}, {63, 63, 63}},
        // 16 bits with one attribute bit: bit 15 clear is transparent.
        {"16-bit with alpha bit", {.width = 3, .height = 1, .depth = 16, .descriptor = 0x21, .data = le16s({0x7FFF, 0x8000, 0xFC00})},
         {WHITE, BLACK, RED}, {0, 63, 63}},
        {"16-bit without attribute bits is opaque", {.width = 2, .height = 1, .depth = 16, .descriptor = 0x20, .data = le16s({0x7FFF, 0x0000})},
         {WHITE, BLACK}, {63, 63}},
        {"32-bit with alpha", {.width = 2, .height = 1, .depth = 32, .descriptor = 0x28, .data = {10, 20, 30, 0, 255, 255, 255, 128}},
         {static_cast<std::uint16_t>((4 << 11) | (5 << 5) | 1), WHITE}, {0, 32}},
        {"32-bit without attribute bits is opaque", {.width = 1, .height = 1, .depth = 32, .descriptor = 0x20, .data = {0, 0, 0, 0}},
         {BLACK}, {63}},
        // A colour map of 16-bit entries starting at index 2.
        {"colour-mapped, 16-bit entries from index 2",
         {.mapType = 1, .type = 1, .mapFirst = 2, .mapLength = 2, .entryBits = 16, .width = 3, .height = 1, .depth = 8,
          .descriptor = 0x20, .map = le16s({0x7C00, 0x001F}), .data = {2, 3, 2}},
         {RED, BLUE, RED}, {63, 63, 63}},
        {"colour-mapped, 32-bit entries with alpha",
         {.mapType = 1, .type = 1, .mapLength = 2, .entryBits = 32, .width = 2, .height = 1, .depth = 8,
          .descriptor = 0x28, .map = {0, 0, 255, 255, 255, 0, 0, 0}, .data = {1, 0}},
         {BLUE, RED}, {0, 63}},
        // Run-length: a run of 4 red that crosses the row end, then 2 raw.
        {"run-length, a run over the row end",
         {.type = 10, .width = 3, .height = 2, .depth = 24, .descriptor = 0x20,
          .data = {0x83, 0, 0, 255, 0x01, 0, 255, 0, 255, 0, 0}},
         {RED, RED, RED, RED, GREEN, BLUE}, {63, 63, 63, 63, 63, 63}},
        {"run-length colour-mapped, bottom-left",
         {.mapType = 1, .type = 9, .mapLength = 2, .entryBits = 24, .width = 2, .height = 2, .depth = 8,
          .map = {255, 0, 0, 0, 255, 0}, .data = {0x81, 0, 0x81, 1}},
         {GREEN, GREEN, BLUE, BLUE}, {63, 63, 63, 63}},
        {"run-length, a last packet longer than the picture",
         {.type = 10, .width = 2, .height = 1, .depth = 24, .data = {0xFF, 255, 255, 255}},
         {WHITE, WHITE}, {63, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface picture, mask;
        const Error e = loadTgaImageBytes(picture, c.file.bytes(), &mask);
        ASSERT_TRUE(e.ok()) << describe(e);
        ASSERT_EQ(picture.width, c.file.width);
        ASSERT_EQ(picture.height, c.file.height);
        for (std::size_t i = 0; i < c.pixels.size(); ++i) {
            EXPECT_EQ(picture.pixels[i], c.pixels[i]) << "pixel " << i;
            // Green is the field to read because it has six bits, against five for red and blue.
            EXPECT_EQ((mask.pixels[i] >> 5) & 63, c.alpha[i]) << "mask pixel " << i;
        }
    }
}

TEST(TgaImage, RefusesWithAReasonAndLeavesTheSurfacesAlone)
{
    // A valid 2 x 2 picture: 12 data bytes are exactly 2 * 2 * 3, so it is neither short nor long.
    const TgaFile rgb{.width = 2, .height = 2, .depth = 24, .data = std::vector<std::uint8_t>(12, 9)};
    // Copies the valid picture, applies one change and returns the bytes, so the refusal can be
    // put down to that change.
    const auto with = [&](auto change) {
        TgaFile f = rgb;
        change(f);
        return f.bytes();
    };
    // One byte is missing from the last pixel: 29 bytes where the header and data need 30.
    std::vector<std::uint8_t> cut = rgb.bytes();
    cut.pop_back();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ErrorCode code;
    };
    // Several cases turn on a small count. 17 bytes are one short of the header. A map of one
    // entry from index 1 holds index 1 alone, so the 0 in the data is outside it. 200 map entries
    // need 600 bytes and 3 are there. Packet 0x03 promises 4 pixels, or 12 bytes, and 4 follow.
    // The large run-length case declares 32767 x 2000 with 12 bytes of data, and the expected
    // reason is the missing data, not the size.
    const Case cases[] = {
        {"shorter than a header", std::vector<std::uint8_t>(17, 0), ErrorCode::truncated},
        {"a pixel short", cut, ErrorCode::truncated},
        {"no picture (type 0)", with([](TgaFile& f) { f.type = 0; }), ErrorCode::unsupported},
        {"grey (type 3)", with([](TgaFile& f) { f.type = 3; f.depth = 8; }), ErrorCode::unsupported},
        {"grey run-length (type 11)", with([](TgaFile& f) { f.type = 11; f.depth = 8; }), ErrorCode::unsupported},
        {"Huffman (type 32)", with([](TgaFile& f) { f.type = 32; }), ErrorCode::unsupported},
        {"unknown type", with([](TgaFile& f) { f.type = 7; }), ErrorCode::unsupported},
        {"colour map type 2", with([](TgaFile& f) { f.mapType = 2; }), ErrorCode::unsupported},
        {"8-bit true colour", with([](TgaFile& f) { f.depth = 8; }), ErrorCode::unsupported},
        {"interleaved rows", with([](TgaFile& f) { f.descriptor = 0x40; }), ErrorCode::unsupported},
        {"colour-mapped without a map", with([](TgaFile& f) { f.type = 1; f.depth = 8; }), ErrorCode::malformed},
        {"colour-mapped, 16-bit indices",
         with([](TgaFile& f) { f.type = 1; f.mapType = 1; f.mapLength = 1; f.entryBits = 24; f.map = {1, 2, 3}; f.depth = 16; }),
         ErrorCode::unsupported},
        {"map entries of 8 bits",
         with([](TgaFile& f) { f.type = 1; f.mapType = 1; f.mapLength = 1; f.entryBits = 8; f.map = {1}; f.depth = 8; }),
         ErrorCode::unsupported},
        {"index outside the map",
         with([](TgaFile& f) { f.type = 1; f.mapType = 1; f.mapFirst = 1; f.mapLength = 1; f.entryBits = 24; f.map = {1, 2, 3}; f.depth = 8; f.data = {1, 1, 0, 1}; }),
         ErrorCode::malformed},
        {"cut inside the colour map",
         with([](TgaFile& f) { f.type = 1; f.mapType = 1; f.mapLength = 200; f.entryBits = 24; f.map = {1, 2, 3}; f.depth = 8; f.data = {}; }),
         ErrorCode::truncated},
        {"run-length cut inside a packet", with([](TgaFile& f) { f.type = 10; f.data = {0x03, 1, 2, 3, 4}; }), ErrorCode::truncated},
        {"run-length header promising 32767 x 32767", with([](TgaFile& f) { f.type = 10; f.width = 32767; f.height = 2000; }),
         ErrorCode::truncated},
        {"wider than 32767", with([](TgaFile& f) { f.width = 32768; }), ErrorCode::tooLarge},
        {"more pixels than the limit", with([](TgaFile& f) { f.width = 32767; f.height = 32767; }), ErrorCode::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface picture, mask;
        // The known pixel shows whether a failed load touched its target. The mask starts without
        // storage and must still have none afterwards.
        picture.resize(1, 1);
        picture.pixels[0] = 0x1234;
        const Error e = loadTgaImageBytes(picture, c.bytes, &mask);
        EXPECT_EQ(e.code, c.code) << describe(e);
        // Each refusal must carry a text as well as a code.
        EXPECT_NE(e.detail[0], '\0');
        EXPECT_EQ(picture.width, 1);
        EXPECT_EQ(picture.pixels[0], 0x1234);
        EXPECT_EQ(mask.pixels, nullptr);
    }
}

TEST(TgaImage, EmptyPictureAndFileForms)
{
    Surface picture;
    picture.resize(3, 3);
    // A height of zero is a valid picture that needs no data. It replaces the 3 x 3 one, so the
    // old storage has to go while the width of 5 is kept.
    const TgaFile empty{.width = 5, .height = 0, .depth = 24};
    ASSERT_TRUE(loadTgaImageBytes(picture, empty.bytes()).ok());
    EXPECT_EQ(picture.width, 5);
    EXPECT_EQ(picture.height, 0);
    EXPECT_EQ(picture.pixels, nullptr);

    test::TempFolder folder("tga-image");
    const std::string path = folder.path + "/small.tga";
    // 0x85 is a run of 6, which fills the whole 3 x 2 picture from one packet.
    const TgaFile rle{.type = 10, .width = 3, .height = 2, .depth = 24, .data = {0x85, 1, 2, 3}};
    const std::vector<std::uint8_t> bytes = rle.bytes();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is loaded. Binary mode keeps the bytes from being changed as line ends on platforms
    // that do so.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Surface fromFile, fromBytes;
    ASSERT_TRUE(loadTgaImage(fromFile, path.c_str()).ok());
    ASSERT_TRUE(loadTgaImageBytes(fromBytes, bytes).ok());
    EXPECT_TRUE(samePixels(fromFile, fromBytes));
    EXPECT_EQ(loadTgaImage(fromFile, (folder.path + "/missing.tga").c_str()).code, ErrorCode::cannotOpen);
    // A folder is its own case, since on some systems opening one for reading succeeds and only
    // the first read fails. It must be reported like a missing file.
    EXPECT_EQ(loadTgaImage(fromFile, folder.path.c_str()).code, ErrorCode::cannotOpen);
}

} // namespace

} // namespace tinselby
