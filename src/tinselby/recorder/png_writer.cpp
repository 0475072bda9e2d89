/*
 * Writes every k-th frame of a recording as a numbered PNG. open must come first, as it makes the
 * folder and sizes the two buffers. addFrame then enlarges the picture if needed and has writePng
 * encode it into an OutputFile, so a picture gets its final name only once it is complete.
 */
#include <tinselby/recorder/png_writer.h>

#include <cstdio>
#include <png.h>
#include <tinselby/recorder/output_file.h>

namespace tinselby {

bool PngSequenceWriter::open(const std::string& dir, std::uint32_t everyK, int w, int h, int k, std::string& error)
{
    if (!makeDirectories(dir, error))
        return false;
    directory = dir;
    every = everyK;
    width = w;
    height = h;
    scale = k;
    // With w = 176, h = 220 and k = 2, `scaled` holds 352 * 440 = 154,880 pixels and `row` 352 * 3
    // = 1056 bytes.
    scaled.resize(static_cast<std::size_t>(w) * k * h * k);
    row.resize(static_cast<std::size_t>(w) * k * 3);
    return true;
}

namespace {

// Writes one RGB PNG of `width` x `height` RGB565 pixels to `file`, using
// `row` (width * 3 bytes) for the conversion. False when libpng fails.
bool writePng(std::FILE* file, const std::uint16_t* image, int width, int height, std::uint8_t* row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // libpng reports its errors by long jump; nothing here has a destructor
    // and nothing read after the jump changes before it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* src = image + static_cast<std::size_t>(y) * width;
        std::uint8_t* d = row;
        for (int x = 0; x < width; ++x) {
            *d++ = red8(src[x]);
            *d++ = green8(src[x]);
            *d++ = blue8(src[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool PngSequenceWriter::addFrame(std::uint32_t index, const std::uint16_t* pixels, std::string& error)
{
    // `every` must not be 0. With 3, frames 0, 3 and 6 are written and keep their own numbers, so
    // the file names have gaps.
    if (index % every != 0)
        return true;
    // Room for the largest 32-bit index: 7 + 10 + 4 characters and the NUL make 22.
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05u.png", static_cast<unsigned>(index));
    const std::string filePath = directory + name;

    const std::uint16_t* image = pixels;
    if (scale != 1) {
        scaleFrame(pixels, width, height, scale, scaled.data());
        image = scaled.data();
    }
    OutputFile out;
    if (!out.open(filePath, error))
        return false;
    // The result goes to finish even when it is false, so the stream is closed and the partial
    // file removed before addFrame returns.
    const bool written = writePng(out.file, image, width * scale, height * scale, row.data());
    if (!out.finish(written, error))
        return false;
    ++filesWritten;
    return true;
}

} // namespace tinselby
