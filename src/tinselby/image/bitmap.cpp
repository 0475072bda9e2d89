/*
 * Turns an uncompressed device-independent bitmap held in memory into the 16-bit pixels of a
 * Surface. Loading goes through a resource lookup, then parseDib, which checks the header and
 * every size derived from it, then bitmapToSurface. The later steps index memory from the DibView
 * without checking bounds again, so they depend on parseDib having accepted the data. 24-bit rows
 * are converted directly; the other depths are first expanded to 24 bits in a temporary buffer, so
 * one routine does the packing and the vertical flip for both. The view only borrows the source
 * bytes, which must outlive the conversion.
 */
#include <tinselby/image/bitmap.h>

#include <cstdlib>
#include <cstring>

namespace tinselby {

namespace {

// Built byte by byte, so neither the alignment of p nor the host's byte order matters. Each byte
// is widened before its shift because a set top bit shifted by 24 would not fit a signed int.
// Bytes 28 00 00 00 (hex) give 40.
std::uint32_t readU32(const unsigned char* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::uint16_t readU16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::int32_t readS32(const unsigned char* p)
{
    return static_cast<std::int32_t>(readU32(p));
}

// Offsets inside BITMAPINFOHEADER.
constexpr std::size_t BI_SIZE = 0;
constexpr std::size_t BI_WIDTH = 4;
constexpr std::size_t BI_HEIGHT = 8;
constexpr std::size_t BI_PLANES = 12;
constexpr std::size_t BI_BIT_COUNT = 14;
constexpr std::size_t BI_COMPRESSION = 16;
constexpr std::size_t BI_CLR_USED = 32;
constexpr std::size_t INFO_HEADER_BYTES = 40;
constexpr std::uint32_t BI_RGB = 0;

// The 24-bit pixel (blue, green, red bytes) of a row of the source bitmap, as
// the screen's graphics interface would draw it into a 24-bit bitmap.
void expandRow(const DibView& b, const unsigned char* row, unsigned char* out)
{
    const auto fromPalette = [&b](std::uint32_t index, unsigned char* px) {
        // The palette may be shorter than the depth allows: a 4-bit bitmap with 10 entries can
        // still hold pixel value 12, which would read beyond the palette.
        if (index < static_cast<std::uint32_t>(b.paletteEntries)) {
            const unsigned char* entry = b.palette + index * 4;
            px[0] = entry[0];
            px[1] = entry[1];
            px[2] = entry[2];
        } else {
            px[0] = px[1] = px[2] = 0;  // an index past the palette draws black
        }
    };
    const std::int32_t w = b.width;
    // There is no case for 24 bits because bitmapToSurface converts such rows without coming here.
    switch (b.bitsPerPixel) {
    case 1:
        // Eight pixels per byte, the leftmost in the top bit.
        for (std::int32_t x = 0; x < w; ++x)
            fromPalette((row[x >> 3] >> (7 - (x & 7))) & 1, out + x * 3);
        break;
    case 4:
        // Two pixels per byte, the left one in the high nibble.
        for (std::int32_t x = 0; x < w; ++x)
            fromPalette((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15, out + x * 3);
        break;
    case 8:
        for (std::int32_t x = 0; x < w; ++x)
            fromPalette(row[x], out + x * 3);
        break;
    case 16:
        // 0RRRRRGG GGGBBBBB, little-endian; each 5-bit channel widened to 8
        // bits by repeating its top bits below it.
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint16_t v = readU16(row + x * 2);
            const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, bl = v & 31;
            // Repeating the top bits lets the channel reach both ends of the 8-bit range: 31
            // becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
            out[x * 3 + 0] = static_cast<unsigned char>((bl << 3) | (bl >> 2));
            out[x * 3 + 1] = static_cast<unsigned char>((g << 3) | (g >> 2));
            out[x * 3 + 2] = static_cast<unsigned char>((r << 3) | (r >> 2));
        }
        break;
    case 32:
        // Blue, green, red, unused.
        for (std::int32_t x = 0; x < w; ++x) {
            out[x * 3 + 0] = row[x * 4 + 0];
            out[x * 3 + 1] = row[x * 4 + 1];
            out[x * 3 + 2] = row[x * 4 + 2];
        }
        break;
    default:
        break;
    }
}

} // namespace

bool parseDib(const unsigned char* data, std::size_t size, DibView& view)
{
    // Must come before any field is read; the furthest one used, at offset 32, ends inside these
    // 40 bytes.
    if (data == nullptr || size < INFO_HEADER_BYTES)
        return false;
    const std::uint32_t headerBytes = readU32(data + BI_SIZE);
    if (headerBytes != 40 && headerBytes != 108 && headerBytes != 124)
        return false;
    if (headerBytes > size)
        return false;
    const std::int32_t width = readS32(data + BI_WIDTH);
    const std::int32_t height = readS32(data + BI_HEIGHT);
    const std::int32_t bits = readU16(data + BI_BIT_COUNT);
    if (readU16(data + BI_PLANES) != 1 || readU32(data + BI_COMPRESSION) != BI_RGB)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // Height is read as signed, so a negative one is refused here. These limits also keep the size
    // arithmetic below far from overflow.
    if (width < 1 || width > DIB_MAX_DIMENSION || height < 1 || height > DIB_MAX_DIMENSION)
        return false;
    // At 8 bits a width of 32765 rounds up to 32768 and is refused, while 32764 passes.
    if (bitmapSurfaceWidth(width, bits) > DIB_MAX_DIMENSION)
        return false;

    // Palette: biClrUsed entries, or all 2^bits when it is 0. Above 8 bits a
    // non-zero biClrUsed is a palette that the pixels do not use; it is skipped.
    const std::uint32_t clrUsed = readU32(data + BI_CLR_USED);
    std::uint64_t entries = 0;
    if (bits <= 8) {
        const std::uint32_t full = 1u << bits;
        if (clrUsed > full)
            return false;
        entries = clrUsed != 0 ? clrUsed : full;
    } else {
        if (clrUsed > 256)
            return false;
        entries = clrUsed;
    }
    const std::uint64_t paletteAt = headerBytes;
    const std::uint64_t rowsAt = paletteAt + entries * 4;
    // Row bits rounded up to whole 32-bit units, then turned into bytes: 5 pixels at 24 bits are
    // 120 bits, (120 + 31) / 32 = 4 units, so 16 bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t rowBytes = stride * static_cast<std::uint64_t>(height);
    // The order matters: once rowsAt is known not to exceed size, the unsigned subtraction cannot
    // wrap. The last row must be present with its padding too.
    if (rowsAt > size || rowBytes > size - rowsAt)
        return false;

    view.width = width;
    view.height = height;
    view.bitsPerPixel = bits;
    view.palette = bits <= 8 ? data + paletteAt : nullptr;
    view.paletteEntries = bits <= 8 ? static_cast<std::int32_t>(entries) : 0;
    view.rows = data + rowsAt;
    view.stride = static_cast<std::size_t>(stride);
    return true;
}

std::int32_t bitmapSurfaceWidth(std::int32_t width, std::int32_t bitsPerPixel)
{
    // Adding 3 before the division rounds up without moving exact multiples: 5 gives 8, and 8
    // stays 8.
    return bitsPerPixel == 24 ? width : (width + 3) / 4 * 4;
}

void convertBgr24Rows(const unsigned char* rows, std::size_t strideBytes, std::int32_t width,
                      std::int32_t height, Surface& surface)
{
    for (std::int32_t r = 0; r < height; ++r) {
        const unsigned char* from = rows + static_cast<std::size_t>(r) * strideBytes;
        // With height 3, memory row 0 lands in Surface row 2. Rows are spaced by the Surface's own
        // width, so it must be sized before this call.
        std::uint16_t* to = surface.pixels + static_cast<std::size_t>(height - 1 - r) * surface.width;
        for (std::int32_t x = 0; x < width; ++x) {
            // Blue 255, green 128, red 8 pack to 0x0800 | 0x0400 | 0x001F = 0x0C1F.
            const unsigned blue = from[0], green = from[1], red = from[2];
            // Top 5 bits of red to 15-11, top 6 of green to 10-5, top 5 of blue to 4-0.
            to[x] = static_cast<std::uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
            from += 3;
        }
    }
}

void bitmapToSurface(const DibView& bitmap, Surface& surface)
{
    if (bitmap.rows == nullptr || bitmap.width < 1 || bitmap.height < 1)
        return;
    // The narrowing loses nothing, as parseDib caps both values at 32767.
    const std::uint16_t width = static_cast<std::uint16_t>(bitmap.width);
    const std::uint16_t height = static_cast<std::uint16_t>(bitmap.height);

    if (bitmap.bitsPerPixel == 24) {
        surface.resize(width, height);
        if (surface.pixels == nullptr)
            return;
        convertBgr24Rows(bitmap.rows, bitmap.stride, width, height, surface);
        return;
    }

    // The temporary 24-bit bitmap: W4 pixels wide, so its rows carry no
    // slack, and zero-filled, so the columns past the source's width are black.
    const std::int32_t w4 = bitmapSurfaceWidth(bitmap.width, bitmap.bitsPerPixel);
    // A 5-pixel-wide 8-bit bitmap gets w4 = 8 and 24-byte rows; expandRow fills 15 bytes, leaving
    // columns 5 to 7 black.
    const std::size_t tempStride = static_cast<std::size_t>(w4) * 3;
    // Obtained before the Surface is resized, so a failure here leaves the Surface untouched.
    auto* temp = static_cast<unsigned char*>(std::calloc(tempStride * height, 1));
    if (temp == nullptr)
        return;
    // Rows keep their bottom-up order here; convertBgr24Rows does the only flip.
    for (std::int32_t r = 0; r < bitmap.height; ++r)
        expandRow(bitmap, bitmap.rows + static_cast<std::size_t>(r) * bitmap.stride, temp + r * tempStride);
    surface.resize(static_cast<std::uint16_t>(w4), height);
    if (surface.pixels != nullptr)
        convertBgr24Rows(temp, tempStride, w4, height, surface);
    std::free(temp);
}

Error tryLoadBitmapResource(std::uint16_t number, Surface& surface, ModuleHandle module)
{
    if (module == nullptr)
        module = getModuleHandle();
    const Resource* resource = findResource(module, "BITMAP", number);
    if (resource == nullptr)
        return makeError(ErrorCode::notFound, "no BITMAP resource of that number");
    // Points into the resource's bytes and is used only until the conversion returns, so nothing
    // has to be released.
    DibView view;
    if (!parseDib(resource->data, resource->size, view))
        return makeError(ErrorCode::malformed, "not an uncompressed bitmap of a depth and size the loader reads");
    bitmapToSurface(view, surface);
    return Error{};
}

void loadBitmapResource(std::uint16_t number, Surface& surface, ModuleHandle module)
{
    tryLoadBitmapResource(number, surface, module);
}

} // namespace tinselby
