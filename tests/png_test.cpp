/*
 * Checks that PNG files turn into 565 surfaces and back without losing more than the format must.
 * The loading tests build files in memory with libpng's own writer and compare the decoded picture
 * and alpha mask with values worked out separately in floating point. Broken inputs come from
 * patching a small good file, with the chunk CRC recomputed when the damage has to get past that
 * check. The saving tests read the output back both through the loader and through libpng. Every
 * test makes its own surfaces, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <tinselby/image/png.h>

#include "temp_folder.h"

namespace tinselby {

namespace {

// ---- fixtures written with libpng's own writer -------------------------------

// One picture in every layout: 16-bit RGBA samples; each layout keeps what it
// can hold (grey from red, palette index from the pixel's position).
struct Sample {
    // Values must fit the layout's bit depth, because the low-depth packing in writeFixture
    // doesn't mask them: a 2-bit sample above 3 would spill into its neighbour's bits.
    std::uint16_t r, g, b, a;
};

// Drives both the writing of a fixture and the choice of expected values, so one table row
// describes a whole case.
struct PngLayout {
    const char* name;
    int colorType;
    int bitDepth;
    bool interlaced;
    bool transparency;  // a tRNS chunk (palette alphas, or one transparent grey / colour)
};

// Encodes row-major samples, width * height of them, as a complete PNG in memory. The palette
// arguments are used only for palette layouts, and transparentColour only for other layouts that
// ask for transparency.
std::vector<std::uint8_t> writeFixture(const PngLayout& layout, int width, int height,
                                       const std::vector<Sample>& samples,
                                       const std::vector<png_color>& palette = {},
                                       const std::vector<png_byte>& paletteAlpha = {},
                                       png_color_16 transparentColour = {})
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "the fixture could not be written";
        return {};
    }
    // Sends libpng's output to the vector instead of a FILE: the address of `out` comes back
    // through png_get_io_ptr, and each block is appended in the order written.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette and transparency must be set before png_write_info, which writes the chunks that
    // come ahead of the pixels.
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        if (layout.transparency)
            png_set_tRNS(png, info, paletteAlpha.data(), static_cast<int>(paletteAlpha.size()), nullptr);
    } else if (layout.transparency) {
        png_set_tRNS(png, info, nullptr, 0, &transparentColour);
    }
    png_write_info(png, info);

    const int channels = png_get_channels(png, info);
    const int depth = layout.bitDepth;
    // Rounds each row up to whole bytes, as PNG rows start on a byte boundary: 7 pixels of 2 bits
    // are 14 bits, (14 + 7) / 8 = 2 bytes. The zero fill matters because low-depth samples are
    // ORed in.
    const std::size_t rowBytes = (std::size_t(width) * channels * depth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(rowBytes, 0));
    for (int y = 0; y < height; ++y) {
        // Counts bits from the start of the row, and so gives both the byte and the place within
        // it for samples of every depth.
        std::size_t bit = 0;
        for (int x = 0; x < width; ++x) {
            const Sample& s = samples[std::size_t(y) * width + x];
            std::vector<std::uint16_t> values;
            switch (layout.colorType) {
            case PNG_COLOR_TYPE_GRAY: values = {s.r}; break;
            case PNG_COLOR_TYPE_GRAY_ALPHA: values = {s.r, s.a}; break;
            case PNG_COLOR_TYPE_RGB: values = {s.r, s.g, s.b}; break;
            case PNG_COLOR_TYPE_RGB_ALPHA: values = {s.r, s.g, s.b, s.a}; break;
            case PNG_COLOR_TYPE_PALETTE: values = {s.r}; break;  // r holds the index
            }
            for (std::uint16_t v : values) {
                // Samples are given at the layout's depth.
                if (depth == 16) {
                    // PNG stores 16-bit samples with the high byte first, whatever the machine's
                    // own order.
                    rows[y][bit / 8] = static_cast<png_byte>(v >> 8);
                    rows[y][bit / 8 + 1] = static_cast<png_byte>(v);
                } else {
                    // Fills each byte from its high bits down, so the leftmost pixel is on top. At
                    // depth 2 the second sample has bit = 2 and shifts by 8 - 2 - 2 = 4, landing
                    // in bits 5 and 4; at depth 8 the shift is 0.
                    rows[y][bit / 8] |= static_cast<png_byte>(v << (8 - depth - bit % 8));
                }
                bit += depth;
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    // Takes whole rows even for an interlaced file: png_write_image makes the seven Adam7 passes
    // from them itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The nearest 565 pixel to 8-bit channels, worked out in floating point.
std::uint16_t nearest565(double r8, double g8, double b8)
{
    // Rounds rather than cuts: 128 becomes 128 * 31 / 255 = 15.56, so 16, in red and blue, and 128
    // * 63 / 255 = 31.62, so 32, in green.
    const auto field = [](double c, int top) { return static_cast<unsigned>(std::lround(c * top / 255.0)); };
    return static_cast<std::uint16_t>((field(r8, 31) << 11) | (field(g8, 63) << 5) | field(b8, 31));
}

// A sample at `depth` as an 8-bit channel: 16-bit samples rounded, low depths scaled up.
double to8(std::uint16_t v, int depth)
{
    // 65535 / 255 is 257, so this division maps the 16-bit range exactly onto 0 to 255 before
    // rounding.
    if (depth == 16)
        return static_cast<double>(std::lround(v / 257.0));
    // The integer division leaves no remainder, since 255 is a multiple of 1, 3, 15 and 255. The
    // 2-bit value 2 gives 2 * 255 / 3 = 170.
    return static_cast<double>(v * 255 / ((1 << depth) - 1));
}

TEST(PngLoad, EveryLayoutGivesTheNearestPixelsAndItsAlpha)
{
    // 7 x 5: odd, so the interlaced passes cover partial blocks.
    constexpr int W = 7, H = 5;
    // Four entries, so an index still fits the 2-bit palette layout, and paletteAlpha has one
    // alpha for each.
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {12, 200, 99}};
    const std::vector<png_byte> paletteAlpha = {0, 128, 255, 7};
    const PngLayout layouts[] = {
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, false},
        {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, false, false},
        {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, true, false},
        {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"grey 8-bit, one grey transparent", PNG_COLOR_TYPE_GRAY, 8, false, true},
        {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, false},
        {"grey+alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"grey+alpha 16-bit interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false},
        {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2, false, false},
        {"palette 8-bit with alphas", PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {"palette 8-bit with alphas, interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, true},
        {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"RGB 8-bit interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
        {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"RGBA 16-bit interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
    };
    for (const PngLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const int depth = layout.bitDepth;
        const int top = (1 << depth) - 1;
        std::vector<Sample> samples;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const unsigned i = static_cast<unsigned>(y * W + x);
                if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
                    samples.push_back({static_cast<std::uint16_t>(i % 4), 0, 0, 0});
                    continue;
                }
                // Spread over the whole range; 16-bit values with low bytes
                // far from the high byte, so that rounding and cutting differ.
                const auto spread = [&](unsigned k) {
                    // In the 16-bit case k = 11 gives 58953 (0xE649): rounding makes it 229, while
                    // keeping only the high byte would give 230. At lower depths the remainder
                    // keeps the value within 0 to top.
                    return static_cast<std::uint16_t>(depth == 16 ? (k * 2731u + 0x70F0u) & 0xFFFF : (k * 37u) % (top + 1));
                };
                samples.push_back({spread(i), spread(i + 11), spread(i + 23), spread(i + 5)});
            }
        // The fields are index, red, green, blue, grey. Taking the colour from sample 3 makes sure
        // that a pixel matches; at 8 bits its grey is 3 * 37 = 111, which no other of the 35
        // pixels has.
        const png_color_16 transparent = {0, samples[3].r, samples[3].r, samples[3].r, samples[3].r};
        const std::vector<std::uint8_t> file = writeFixture(layout, W, H, samples, palette, paletteAlpha, transparent);

        Surface picture, mask;
        const Error e = loadPngBytes(picture, file, &mask);
        ASSERT_TRUE(e.ok()) << describe(e);
        ASSERT_EQ(picture.width, W);
        ASSERT_EQ(picture.height, H);
        ASSERT_EQ(mask.width, W);
        ASSERT_EQ(mask.height, H);
        EXPECT_EQ(picture.clip.right, W);
        EXPECT_EQ(picture.clip.bottom, H);
        for (int i = 0; i < W * H; ++i) {
            const Sample& s = samples[i];
            // Alpha starts at opaque, so a layout without any must still give a mask full of
            // 0xFFFF.
            double r, g, b, a = 255;
            switch (layout.colorType) {
            case PNG_COLOR_TYPE_PALETTE:
                r = palette[s.r].red, g = palette[s.r].green, b = palette[s.r].blue;
                if (layout.transparency)
                    a = paletteAlpha[s.r];
                break;
            case PNG_COLOR_TYPE_GRAY:
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                r = g = b = to8(s.r, depth);
                if (layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
                    a = to8(s.a, depth);
                // Compares the raw samples, as a tRNS grey is matched exactly in the file's own
                // depth and not after conversion.
                if (layout.transparency && s.r == samples[3].r)
                    a = 0;
                break;
            default:
                r = to8(s.r, depth), g = to8(s.g, depth), b = to8(s.b, depth);
                if (layout.colorType == PNG_COLOR_TYPE_RGB_ALPHA)
                    a = to8(s.a, depth);
            }
            ASSERT_EQ(picture.pixels[i], nearest565(r, g, b)) << "pixel " << i;
            // The mask holds alpha as a grey 565 pixel, so alpha 128 is expected as fields 16, 32,
            // 16, which is 0x8410.
            ASSERT_EQ(mask.pixels[i], nearest565(a, a, a)) << "mask pixel " << i;
        }
        // Without a mask asked for, the same picture.
        Surface alone;
        ASSERT_TRUE(loadPngBytes(alone, file).ok());
        EXPECT_EQ(std::memcmp(alone.pixels, picture.pixels, sizeof(std::uint16_t) * W * H), 0);
    }
}

TEST(PngLoad, MaskWeightsFollowAlphaForBlitMasked)
{
    // Alpha 0 gives weight 0, 255 the full 63, 128 the nearest 32.
    const PngLayout rgba = {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false};
    const std::vector<Sample> samples = {{10, 20, 30, 0}, {10, 20, 30, 128}, {10, 20, 30, 255}};
    Surface picture, mask;
    ASSERT_TRUE(loadPngBytes(picture, writeFixture(rgba, 3, 1, samples), &mask).ok());
    // Reads the green field, the widest of the three, as a weight from 0 to 63.
    EXPECT_EQ((mask.pixels[0] >> 5) & 63, 0);
    EXPECT_EQ((mask.pixels[1] >> 5) & 63, 32);
    EXPECT_EQ((mask.pixels[2] >> 5) & 63, 63);
}

// Red climbs by 20 a pixel, which tells the pixels apart; it stays within 8 bits for up to 13
// pixels, enough for the 4 x 3 and 5 x 2 pictures used here.
std::vector<std::uint8_t> smallRgb(int w = 4, int h = 3)
{
    std::vector<Sample> samples;
    for (int i = 0; i < w * h; ++i)
        samples.push_back({static_cast<std::uint16_t>(i * 20), 100, 200, 255});
    return writeFixture({"RGB", PNG_COLOR_TYPE_RGB, 8, false, false}, w, h, samples);
}

// A PNG of `w` x `h` whose IHDR is patched in, CRC mended, with the rest of
// a 4 x 3 file after it (so its data runs out long before its pixels).
std::vector<std::uint8_t> withSize(std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint8_t> file = smallRgb();
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            file[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    };
    // The 8-byte signature, 4-byte length and 4-byte type put the width at 16 and the height at
    // 20. The CRC follows the 13 data bytes at 29, and covers type and data: 17 bytes from offset
    // 12.
    put32(16, w);
    put32(20, h);
    put32(29, static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), file.data() + 12, 17)));
    return file;
}

TEST(PngLoad, RefusesWithAReasonAndLeavesTheSurfacesAlone)
{
    std::vector<std::uint8_t> good = smallRgb();
    std::vector<std::uint8_t> badCrc = good;
    badCrc[20] ^= 1;  // IHDR's height, its CRC now wrong
    std::vector<std::uint8_t> badDeflate = good;
    // The first byte of the IDAT data (the zlib header) broken, its CRC mended.
    const std::size_t idat = 8 + 25 + 8;
    ASSERT_EQ(std::memcmp(good.data() + idat - 4, "IDAT", 4), 0);
    const std::uint32_t idatLength = (good[idat - 8] << 24) | (good[idat - 7] << 16) | (good[idat - 6] << 8) | good[idat - 5];
    badDeflate[idat] ^= 0xFF;
    // Covers the chunk's type as well as its data, hence the 4 bytes before and the 4 added. With
    // the CRC right again, the broken zlib header is what the loader has to report.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), badDeflate.data() + idat - 4, idatLength + 4));
    for (int k = 0; k < 4; ++k)
        badDeflate[idat + idatLength + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ErrorCode code;
    };
    // The sizes tell two refusals apart: 32767 x 32767 is tooLarge although 32767 is an allowed
    // width, while 8192 x 8192 is accepted as a size and fails only when the data runs out.
    const Case cases[] = {
        {"empty", {}, ErrorCode::malformed},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, ErrorCode::malformed},
        {"signature alone", std::vector<std::uint8_t>(good.begin(), good.begin() + 8), ErrorCode::truncated},
        {"cut inside the pixels", std::vector<std::uint8_t>(good.begin(), good.begin() + idat + 6), ErrorCode::truncated},
        {"header CRC wrong", badCrc, ErrorCode::malformed},
        {"compressed stream broken", badDeflate, ErrorCode::malformed},
        {"32767 x 32767 from a few bytes", withSize(32767, 32767), ErrorCode::tooLarge},
        {"8192 x 8192 from a few bytes", withSize(8192, 8192), ErrorCode::truncated},
        {"wider than 32767", withSize(32768, 1), ErrorCode::tooLarge},
        {"width 0", withSize(0, 3), ErrorCode::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface picture, mask;
        // A known size and fill show whether a refused load touched the picture; the mask starts
        // empty and must stay so.
        picture.resize(2, 2);
        picture.fill(0x1234);
        const Error e = loadPngBytes(picture, c.bytes, &mask);
        EXPECT_EQ(e.code, c.code) << describe(e);
        EXPECT_FALSE(describe(e).empty());
        EXPECT_EQ(picture.width, 2);
        EXPECT_EQ(picture.pixels[3], 0x1234);
        EXPECT_EQ(mask.pixels, nullptr);
    }
}

TEST(PngFiles, LoadFromAPathAndRefuseWhatIsNoFile)
{
    test::TempFolder folder("png");
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/small.png";
    const std::vector<std::uint8_t> bytes = smallRgb(5, 2);
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // loadPng opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    Surface fromFile, fromBytes;
    ASSERT_TRUE(loadPng(fromFile, path.c_str()).ok());
    ASSERT_TRUE(loadPngBytes(fromBytes, bytes).ok());
    ASSERT_EQ(fromFile.width, 5);
    EXPECT_EQ(std::memcmp(fromFile.pixels, fromBytes.pixels, 5 * 2 * 2), 0);

    const std::string cut = folder.path + "/cut.png";
    // The last 20 bytes are the 12-byte IEND chunk, the CRC of IDAT and the final 4 bytes of its
    // data.
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 20);
    EXPECT_EQ(loadPng(fromFile, cut.c_str()).code, ErrorCode::truncated);
    EXPECT_EQ(loadPng(fromFile, (folder.path + "/missing.png").c_str()).code, ErrorCode::cannotOpen);
    EXPECT_EQ(loadPng(fromFile, folder.path.c_str()).code, ErrorCode::cannotOpen);
    // Still the width from the first load, after three failed loads into the same surface.
    EXPECT_EQ(fromFile.width, 5);
}

TEST(PngSave, EveryColourAndMaskComesBackUnchanged)
{
    // All 65,536 pixel values, and a mask of every green field.
    Surface picture, mask;
    picture.resize(256, 256);
    mask.resize(256, 256);
    for (int i = 0; i < 65536; ++i) {
        picture.pixels[i] = static_cast<std::uint16_t>(i);
        const unsigned g = static_cast<unsigned>(i % 64);
        // Red and blue get the green value without its lowest bit, making a grey: g = 63 gives 31,
        // 63, 31.
        mask.pixels[i] = static_cast<std::uint16_t>(((g >> 1) << 11) | (g << 5) | (g >> 1));
    }
    picture.clip = {3, 3, 4, 4};  // ignored by the saver
    std::vector<std::uint8_t> plain, withAlpha;
    ASSERT_TRUE(savePngBytes(picture, plain).ok());
    ASSERT_TRUE(savePngBytes(picture, withAlpha, &mask).ok());

    Surface back, backMask;
    ASSERT_TRUE(loadPngBytes(back, plain, &backMask).ok());
    ASSERT_EQ(back.width, 256);
    // The round trip can be exact because 8-bit channels are finer than 565 fields: 16 of 31 is
    // saved as 132, and 132 * 31 / 255 = 16.05 comes back as 16.
    EXPECT_EQ(std::memcmp(back.pixels, picture.pixels, 65536 * 2), 0);
    EXPECT_EQ(backMask.pixels[12345], 0xFFFF);  // no alpha in the file: opaque
    ASSERT_TRUE(loadPngBytes(back, withAlpha, &backMask).ok());
    EXPECT_EQ(std::memcmp(back.pixels, picture.pixels, 65536 * 2), 0);
    for (int i = 0; i < 65536; ++i)
        ASSERT_EQ((backMask.pixels[i] >> 5) & 63, (mask.pixels[i] >> 5) & 63) << i;
}

TEST(PngSave, FileIsPlainRgbThatLibpngReads)
{
    Surface picture;
    picture.resize(3, 2);
    const std::uint16_t values[6] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410};
    std::memcpy(picture.pixels, values, sizeof values);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(savePngBytes(picture, bytes).ok());

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    // Set only after the begin call, which fills in the file's own format; that one is checked for
    // alpha first. From here on the field names the layout wanted in memory.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    // 31 and 63 widen to 255; 16 of 31 and 32 of 63 to 132 and 130.
    const std::vector<png_byte> expected = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 132, 130, 132};
    EXPECT_EQ(rgb, expected);
}

TEST(PngSave, RefusesWithAReason)
{
    test::TempFolder folder("png-save");
    Surface empty, picture, smaller;
    picture.resize(4, 4);
    smaller.resize(4, 3);
    // Three stray bytes stand in for earlier contents, to show that a refused save neither clears
    // nor extends the vector.
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    EXPECT_EQ(savePngBytes(empty, bytes).code, ErrorCode::invalidArgument);
    EXPECT_EQ(savePngBytes(picture, bytes, &smaller).code, ErrorCode::invalidArgument);
    EXPECT_EQ(bytes.size(), 3u);  // untouched on refusal

    const std::string nowhere = folder.path + "/no-such-folder/out.png";
    EXPECT_EQ(savePng(picture, nowhere.c_str()).code, ErrorCode::cannotWrite);
    const std::string refused = folder.path + "/refused.png";
    EXPECT_EQ(savePng(empty, refused.c_str()).code, ErrorCode::invalidArgument);
    EXPECT_FALSE(std::ifstream(refused).good());  // no file made for bad arguments

    const std::string good = folder.path + "/good.png";
    ASSERT_TRUE(savePng(picture, good.c_str()).ok());
    Surface back;
    EXPECT_TRUE(loadPng(back, good.c_str()).ok());
    EXPECT_EQ(back.width, 4);
}

TEST(PngSave, AFailedWriteIsReported)
{
    // /dev/full takes the open and refuses every write.
    if (!std::ifstream("/dev/full").good())
        GTEST_SKIP() << "no /dev/full";
    Surface picture;
    picture.resize(64, 64);
    // Small output can sit in a stream's buffer until it is flushed or closed, so the failure may
    // show only at that point.
    const Error e = savePng(picture, "/dev/full");
    EXPECT_EQ(e.code, ErrorCode::cannotWrite) << describe(e);
    EXPECT_TRUE(std::ifstream("/dev/full").good());  // a device is never removed
}

} // namespace

} // namespace tinselby
