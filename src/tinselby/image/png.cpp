/*
 * Decodes PNG data into RGB565 Surfaces and encodes them back, with libpng doing the format work
 * through callbacks. A load checks the signature, fills a ReadJob with its source and runs
 * readPng, which calls decode under libpng's error jump and hands the Surfaces over only on
 * success. A save fills a WriteJob and runs writePng, which calls encode in the same way and sends
 * the bytes to a file or a growing memory block. Both jobs keep the first error recorded, because
 * libpng's own message arrives after the more exact one.
 */
#include <tinselby/image/png.h>

#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <tinselby/image/file_read.h>

namespace tinselby {

namespace {

// libpng reports errors by a long jump back to the setjmp in decode/encode.
// So that nothing is skipped that needs destroying, those two functions and
// the callbacks keep only plain values; everything that owns storage lives
// in the job, in the caller's frame, and is released there.

// Deflate turns at most 1032 bytes into one; a picture whose raw pixels
// could not come out of the bytes at hand is refused before its storage is had.
constexpr std::size_t DEFLATE_MAX_RATIO = 1032;
// Keeps the ratio test in decode from refusing tiny files: even a source of a few bytes may claim
// 65,536 raw bytes.
constexpr std::size_t DEFLATE_SLACK_BYTES = 64 * 1024;

// State of one load, shared by decode and its callbacks. With file null the bytes come from
// memory. The two malloc'd blocks are freed by readPng, not by a destructor, so each return from
// decode must leave them reachable here.
struct ReadJob {
    // Where the bytes come from: memory, or a file of known size.
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    std::FILE* file = nullptr;
    std::size_t available = 0;  // bytes the source holds in all

    bool ranOut = false;
    Error error;

    Surface picture;
    Surface mask;
    bool wantMask = false;
    png_bytep rows = nullptr;            // malloc'd: one row, or every row when interlaced
    png_bytepp rowPointers = nullptr;    // malloc'd, interlaced only
};

// Records only the first reason. When readData reports truncated and then calls png_error,
// onReadError also ends up here, and its general code must not replace the exact one.
void fail(ReadJob& job, ErrorCode code, const char* detail)
{
    if (job.error.ok())
        job.error = makeError(code, detail);
}

// Must deliver exactly `count` bytes or not return: libpng takes a normal return as a full read.
// png_error leaves through onReadError and the long jump.
void readData(png_structp png, png_bytep out, png_size_t count)
{
    auto& job = *static_cast<ReadJob*>(png_get_io_ptr(png));
    std::size_t got = 0;
    if (job.file != nullptr) {
        got = std::fread(out, 1, count, job.file);
    } else {
        // Position never passes the end, so the subtraction cannot wrap. With 10 bytes left and 13
        // asked for, 10 are copied and the shortfall is reported below.
        got = std::min(count, job.bytes.size() - job.position);
        if (got != 0)
            std::memcpy(out, job.bytes.data() + job.position, got);
        job.position += got;
    }
    if (got != count) {
        job.ranOut = true;
        fail(job, ErrorCode::truncated, "the file ends inside a chunk");
        png_error(png, "the file ends early");
    }
}

// libpng requires that an error handler does not return, hence the jump to decode's setjmp. libpng
// gives only text, so a message containing "memory" is what tells noMemory from malformed.
void onReadError(png_structp png, png_const_charp message)
{
    auto& job = *static_cast<ReadJob*>(png_get_error_ptr(png));
    const bool memory = message != nullptr && (std::strstr(message, "memory") != nullptr);
    fail(job, memory ? ErrorCode::noMemory : ErrorCode::malformed, message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Takes `width` pixels of 4 bytes each, the layout decode sets up; a null `mask` drops the alpha.
void convertRow(const png_byte* rgba, std::uint32_t width, std::uint16_t* pixels, std::uint16_t* mask)
{
    for (std::uint32_t x = 0; x < width; ++x, rgba += 4) {
        pixels[x] = detail::nearest565(rgba[0], rgba[1], rgba[2]);
        if (mask != nullptr)
            mask[x] = detail::alphaMaskPixel(rgba[3]);
    }
}

// Returns false either directly, after fail, or through the setjmp when libpng gives up in a later
// call. In both cases the job holds the reason and readPng does the cleaning up, so nothing here
// may own storage in a local.
bool decode(ReadJob& job, png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &job, readData);
    // The size limits are checked here, with reasons of their own. Ancillary
    // chunks (text, colour profiles) are held to 8 MiB and 1000 in all.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, 8 * 1024 * 1024);
    png_set_chunk_cache_max(png, 1000);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    const int channels = png_get_channels(png, info);
    if (width > PNG_MAX_SIDE || height > PNG_MAX_SIDE) {
        fail(job, ErrorCode::tooLarge, "width or height above 32767");
        return false;
    }
    // Both sides are at most 32,767 by now, so the product stays below 2^30.
    const std::size_t count = std::size_t{width} * height;
    if (count > PNG_MAX_PIXELS) {
        fail(job, ErrorCode::tooLarge, "more than 67,108,864 pixels");
        return false;
    }
    // A lower bound: filter bytes and the padding of rows to whole bytes are left out. A 1000 x
    // 1000 RGB picture of 8 bits needs 3,000,000 raw bytes; a 100-byte file is allowed 100 * 1032
    // + 65,536 = 168,736, so it is refused.
    const std::size_t rawBytes = count * static_cast<std::size_t>(channels * depth) / 8;
    if (rawBytes > job.available * DEFLATE_MAX_RATIO + DEFLATE_SLACK_BYTES) {
        fail(job, ErrorCode::truncated, "the file is too short to hold the pixels its header names");
        return false;
    }

    // Everything to 8-bit RGBA.
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Turns palette transparency, or the single transparent colour of a grey or RGB file, into a
    // real alpha channel.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Adds an opaque fourth byte only to rows that have no alpha after the steps above; existing
    // alpha is kept.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    // Has to follow every png_set_ call above, since it fixes the converted row layout that
    // png_get_rowbytes then reports.
    png_read_update_info(png, info);
    const std::size_t rowBytes = std::size_t{width} * 4;
    // libpng writes this many bytes into each row buffer, and the buffers below are sized from
    // rowBytes, so the two must agree before any row is read.
    if (png_get_rowbytes(png, info) != rowBytes) {
        fail(job, ErrorCode::unsupported, "the pixel layout does not convert to 8-bit RGBA");
        return false;
    }

    job.picture.resize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    if (job.wantMask)
        job.mask.resize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    const bool interlaced = passes > 1;
    // One row is enough when rows arrive finished; an interlaced picture needs them all, at most 4
    // * 67,108,864 bytes.
    job.rows = static_cast<png_bytep>(std::malloc(interlaced ? rowBytes * height : rowBytes));
    if (interlaced)
        job.rowPointers = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * height));
    if (job.picture.pixels == nullptr || (job.wantMask && job.mask.pixels == nullptr) || job.rows == nullptr ||
        (interlaced && job.rowPointers == nullptr)) {
        fail(job, ErrorCode::noMemory, "no storage for the pixels");
        return false;
    }

    std::uint16_t* const maskPixels = job.wantMask ? job.mask.pixels : nullptr;
    if (interlaced) {
        // Every pass refines rows already read, so all rows are kept.
        for (png_uint_32 y = 0; y < height; ++y)
            job.rowPointers[y] = job.rows + rowBytes * y;
        // Runs all the passes itself, so conversion to 565 waits until every row is final.
        png_read_image(png, job.rowPointers);
        for (png_uint_32 y = 0; y < height; ++y)
            convertRow(job.rowPointers[y], width, job.picture.pixels + std::size_t{y} * width,
                       maskPixels != nullptr ? maskPixels + std::size_t{y} * width : nullptr);
    } else {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, job.rows, nullptr);
            convertRow(job.rows, width, job.picture.pixels + std::size_t{y} * width,
                       maskPixels != nullptr ? maskPixels + std::size_t{y} * width : nullptr);
        }
    }
    // Reading stops with the pixels; png_read_end is not called, so chunks after the image data
    // are not looked at.
    return true;
}

// Owns the life of the libpng structures and the job's buffers. Every path, including a failed
// start, passes through the destroy and free calls before the result is decided.
Error readPng(ReadJob& job, Surface& picture, Surface* alphaMask)
{
    job.wantMask = alphaMask != nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, onReadError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool done = false;
    if (info == nullptr)
        fail(job, ErrorCode::noMemory, "libpng cannot start");
    else
        done = decode(job, png, info);
    png_destroy_read_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr, nullptr);
    std::free(job.rows);
    std::free(job.rowPointers);
    if (!done) {
        // Takes effect only if decode failed without recording a reason, so that a failure never
        // returns an ok Error.
        fail(job, ErrorCode::malformed, nullptr);
        return job.error;
    }
    // The caller's Surfaces are first touched here, after everything has succeeded; on failure the
    // half-filled ones go with the job.
    picture = std::move(job.picture);
    if (alphaMask != nullptr)
        *alphaMask = std::move(job.mask);
    return Error{};
}

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The size is tested first, so fewer than 8 bytes, or none at all, are never compared.
Error checkSignature(const std::uint8_t* first, std::size_t size)
{
    if (size < sizeof PNG_SIGNATURE || std::memcmp(first, PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0)
        return makeError(ErrorCode::malformed, "no PNG signature");
    return Error{};
}

// ---- writing ----------------------------------------------------------------

struct WriteJob {
    const Surface* picture = nullptr;
    const Surface* mask = nullptr;
    std::FILE* file = nullptr;           // the file written, or null for memory
    // Released by savePngBytes, also after a failure; `row` is released by writePng.
    png_bytep memory = nullptr;          // malloc'd, grown as bytes arrive
    std::size_t memorySize = 0, memoryCapacity = 0;
    png_bytep row = nullptr;             // malloc'd, one row of RGB or RGBA
    Error error;
};

// Appends to the file or to the memory block. As with reading, png_error does not return, so the
// code after it runs only when the write or the growth succeeded.
void writeData(png_structp png, png_bytep data, png_size_t count)
{
    auto& job = *static_cast<WriteJob*>(png_get_io_ptr(png));
    if (job.file != nullptr) {
        if (std::fwrite(data, 1, count, job.file) != count) {
            job.error = makeError(ErrorCode::cannotWrite, "a write to the file failed");
            png_error(png, "write failed");
        }
        return;
    }
    if (job.memorySize + count > job.memoryCapacity) {
        // Doubles with a floor of 4096, or takes the exact need if that is more. The first 8 bytes
        // get 4096; with 4000 stored and 8192 arriving, 12,192 wins over the doubled 8192.
        const std::size_t grown = std::max(job.memorySize + count, std::max<std::size_t>(4096, job.memoryCapacity * 2));
        auto* more = static_cast<png_bytep>(std::realloc(job.memory, grown));
        // A failed realloc leaves the old block valid, so job.memory is not overwritten and can
        // still be freed.
        if (more == nullptr) {
            job.error = makeError(ErrorCode::noMemory, "no storage for the file's bytes");
            png_error(png, "out of memory");
        }
        job.memory = more;
        job.memoryCapacity = grown;
    }
    std::memcpy(job.memory + job.memorySize, data, count);
    job.memorySize += count;
}

// Needed even though memory output has nothing to flush: given no flush function, libpng falls
// back to its own, which would treat the job pointer as a FILE.
void flushData(png_structp png)
{
    auto& job = *static_cast<WriteJob*>(png_get_io_ptr(png));
    if (job.file != nullptr)
        std::fflush(job.file);
}

// Keeps an error that writeData set just before; otherwise libpng's message is reported as
// cannotWrite. It must jump and not return.
void onWriteError(png_structp png, png_const_charp message)
{
    auto& job = *static_cast<WriteJob*>(png_get_error_ptr(png));
    if (job.error.ok())
        job.error = makeError(ErrorCode::cannotWrite, message);
    png_longjmp(png, 1);
}

// Follows libpng's fixed order: header, rows from top to bottom, end. As in decode, a libpng error
// returns through the setjmp, and writePng releases the storage.
bool encode(WriteJob& job, png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const Surface& picture = *job.picture;
    const bool alpha = job.mask != nullptr;
    png_set_write_fn(png, &job, writeData, flushData);
    png_set_IHDR(png, info, picture.width, picture.height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t channels = alpha ? 4 : 3;
    for (std::size_t y = 0; y < picture.height; ++y) {
        // Rows lie end to end, `width` pixels apart, and the mask shares that layout because
        // checkSaveArguments demands equal sizes.
        const std::uint16_t* in = picture.pixels + y * picture.width;
        const std::uint16_t* m = alpha ? job.mask->pixels + y * picture.width : nullptr;
        png_bytep out = job.row;
        for (std::size_t x = 0; x < picture.width; ++x, out += channels) {
            out[0] = red8(in[x]);
            out[1] = green8(in[x]);
            out[2] = blue8(in[x]);
            // Only the mask's green field is used, as it has 6 bits against 5 for red and blue.
            if (alpha)
                out[3] = green8(m[x]);
        }
        png_write_row(png, job.row);
    }
    // Writes the end chunk; the output is not a complete PNG before this returns.
    png_write_end(png, nullptr);
    return true;
}

Error checkSaveArguments(const Surface& picture, const Surface* mask)
{
    if (picture.pixels == nullptr || picture.width == 0 || picture.height == 0)
        return makeError(ErrorCode::invalidArgument, "the picture has no pixels");
    if (mask != nullptr && (mask->pixels == nullptr || mask->width != picture.width || mask->height != picture.height))
        return makeError(ErrorCode::invalidArgument, "the mask is not the picture's size");
    return Error{};
}

// Checks the arguments itself because savePngBytes does not; savePng has already done so before
// opening its file. The output, job.file or job.memory, stays with the caller.
Error writePng(WriteJob& job)
{
    const Surface& picture = *job.picture;
    if (Error e = checkSaveArguments(picture, job.mask); !e.ok())
        return e;
    // Four bytes a pixel suffice for RGBA and leave a quarter unused for RGB.
    job.row = static_cast<png_bytep>(std::malloc(std::size_t{picture.width} * 4));
    if (job.row == nullptr)
        return makeError(ErrorCode::noMemory, "no storage for a row");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, onWriteError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool done = false;
    if (info == nullptr)
        job.error = makeError(ErrorCode::noMemory, "libpng cannot start");
    else
        done = encode(job, png, info);
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    std::free(job.row);
    job.row = nullptr;
    if (!done && job.error.ok())
        job.error = makeError(ErrorCode::cannotWrite, nullptr);
    return job.error;
}

} // namespace

Error loadPngBytes(Surface& picture, std::span<const std::uint8_t> bytes, Surface* alphaMask)
{
    if (Error e = checkSignature(bytes.data(), bytes.size()); !e.ok())
        return e;
    ReadJob job;
    job.bytes = bytes;
    job.available = bytes.size();
    return readPng(job, picture, alphaMask);
}

Error loadPng(Surface& picture, const char* path, Surface* alphaMask)
{
    std::size_t size = 0;
    detail::File file = detail::openForReading(path, &size);
    if (!file)
        return makeError(ErrorCode::cannotOpen, path);
    // A file shorter than 8 bytes gives a smaller `got`, which checkSignature refuses.
    std::uint8_t signature[sizeof PNG_SIGNATURE] = {};
    const std::size_t got = std::fread(signature, 1, sizeof signature, file.get());
    if (Error e = checkSignature(signature, got); !e.ok())
        return e;
    // libpng reads and checks the signature itself, so it must start again at the first byte.
    std::rewind(file.get());
    ReadJob job;
    job.file = file.get();
    job.available = size;
    return readPng(job, picture, alphaMask);
}

Error savePngBytes(const Surface& picture, std::vector<std::uint8_t>& bytes, const Surface* alphaMask)
{
    WriteJob job;
    job.picture = &picture;
    job.mask = alphaMask;
    Error error = writePng(job);
    // On failure `bytes` keeps its old contents; the job's block is freed either way.
    if (error.ok())
        bytes.assign(job.memory, job.memory + job.memorySize);
    std::free(job.memory);
    return error;
}

Error savePng(const Surface& picture, const char* path, const Surface* alphaMask)
{
    // The arguments are checked before the file is touched.
    if (Error e = checkSaveArguments(picture, alphaMask); !e.ok())
        return e;
    WriteJob job;
    job.picture = &picture;
    job.mask = alphaMask;
    // Opening with "wb" empties an existing file, so from here on its old contents are gone even
    // if encoding fails.
    job.file = std::fopen(path, "wb");
    if (job.file == nullptr)
        return makeError(ErrorCode::cannotWrite, path);
    Error error = writePng(job);
    // Closing flushes what stdio still buffers, so a full disk may show only here. An earlier
    // error is kept, being closer to the cause.
    if (std::fclose(job.file) != 0 && error.ok())
        error = makeError(ErrorCode::cannotWrite, "closing the file failed");
    // A partly written file is removed; a device or FIFO named as the path never is.
    struct stat info {};
    if (!error.ok() && ::stat(path, &info) == 0 && S_ISREG(info.st_mode))
        std::remove(path);
    return error;
}

} // namespace tinselby
