/*
 * Decodes TGA pictures, raw or run-length encoded, colour-mapped or true colour, into RGB565
 * Surfaces with an optional alpha mask. readLayout turns the header into a TgaLayout and refuses
 * what cannot be read before any pixel storage is had; Decoder then walks the data in file order
 * and places each pixel by the picture's origin. Loading from a path reads the header first to
 * bound how much of the file to fetch, then goes through the same in-memory loader.
 */
#include <tinselby/image/tga.h>

#include <cstdio>
#include <utility>

#include <tinselby/image/file_read.h>

namespace tinselby {

namespace {

constexpr std::size_t HEADER_BYTES = 18;
constexpr std::size_t PIXELS_PER_PACKET = 128;

// Low byte first: 0x40 0x01 gives 320. Two bytes must be readable at `p`.
unsigned le16(const std::uint8_t* p) { return p[0] | (unsigned{p[1]} << 8); }

// What the header says, checked by readLayout. Offsets count from the start of the file, and
// Decoder relies on dataOffset not lying beyond the bytes at hand.
struct TgaLayout {
    std::uint32_t width = 0, height = 0;
    bool mapped = false;             // colour-mapped (types 1, 9)
    bool runLength = false;          // types 9, 10
    unsigned pixelBytes = 0;         // bytes per pixel in the data: 1 for an index
    unsigned colourBits = 0;         // 15, 16, 24 or 32: of a pixel or a map entry
    bool hasAlpha = false;           // the descriptor names attribute bits
    bool topDown = false, rightToLeft = false;
    unsigned mapFirst = 0, mapLength = 0;
    std::size_t mapOffset = 0;       // where the colour map starts
    std::size_t dataOffset = 0;      // where the pixels start
};

bool knownColourBits(unsigned bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }
// Rounds up to whole bytes, so 15 bits take 2 bytes, as 16 do.
unsigned bytesOf(unsigned bits) { return (bits + 7) / 8; }

// Checks the header; fills `layout` or says why the file is refused.
Error readLayout(std::span<const std::uint8_t> bytes, TgaLayout& layout)
{
    if (bytes.size() < HEADER_BYTES)
        return makeError(ErrorCode::truncated, "shorter than the 18-byte header");
    const std::uint8_t* h = bytes.data();
    const unsigned mapType = h[1], type = h[2], depth = h[16], descriptor = h[17];
    if (mapType > 1)
        return makeError(ErrorCode::unsupported, "a colour map type other than 0 or 1");
    switch (type) {
    case 1: case 2: case 9: case 10: break;
    case 0: return makeError(ErrorCode::unsupported, "image type 0: the file holds no picture");
    case 3: case 11: return makeError(ErrorCode::unsupported, "grey pictures (image type 3 or 11) are not read");
    case 32: case 33: return makeError(ErrorCode::unsupported, "Huffman-coded pictures (image type 32 or 33) are not read");
    default: return makeError(ErrorCode::unsupported, "an unknown image type");
    }
    layout.mapped = type == 1 || type == 9;
    // Enough as a test because the switch has let through only types 1, 2, 9 and 10.
    layout.runLength = type >= 9;
    layout.mapFirst = le16(h + 3);
    layout.mapLength = le16(h + 5);
    const unsigned entryBits = h[7];
    // Checked for true-colour pictures too: a map they carry but do not use must still be measured
    // to be skipped.
    if (mapType == 1 && !knownColourBits(entryBits))
        return makeError(ErrorCode::unsupported, "colour-map entries of other than 15, 16, 24 or 32 bits");
    if (layout.mapped) {
        if (mapType != 1 || layout.mapLength == 0)
            return makeError(ErrorCode::malformed, "a colour-mapped picture without a colour map");
        if (depth != 8)
            return makeError(ErrorCode::unsupported, "colour-mapped pictures of other than 8 bits an index");
        layout.pixelBytes = 1;
        layout.colourBits = entryBits;
    } else {
        if (!knownColourBits(depth))
            return makeError(ErrorCode::unsupported, "true colour of other than 15, 16, 24 or 32 bits");
        layout.pixelBytes = bytesOf(depth);
        layout.colourBits = depth;
    }
    if ((descriptor & 0xC0) != 0)
        return makeError(ErrorCode::unsupported, "interleaved rows (image descriptor bits 6-7)");
    // Attribute bits count only where a colour has room for them: the top bit of 16, or the fourth
    // byte of 32.
    layout.hasAlpha = (descriptor & 0x0F) != 0 && (layout.colourBits == 16 || layout.colourBits == 32);
    layout.rightToLeft = (descriptor & 0x10) != 0;
    layout.topDown = (descriptor & 0x20) != 0;

    layout.width = le16(h + 12);
    layout.height = le16(h + 14);
    if (layout.width > TGA_MAX_SIDE || layout.height > TGA_MAX_SIDE)
        return makeError(ErrorCode::tooLarge, "width or height above 32767");
    // Both sides come from 16-bit fields, so the product fits even in 32 bits.
    const std::size_t count = std::size_t{layout.width} * layout.height;
    if (count > TGA_MAX_PIXELS)
        return makeError(ErrorCode::tooLarge, "more than 67,108,864 pixels");

    // The first header byte is the length of the ID field, which lies between the header and the
    // colour map.
    layout.mapOffset = HEADER_BYTES + h[0];
    const std::size_t mapBytes = mapType == 1 ? std::size_t{layout.mapLength} * bytesOf(entryBits) : 0;
    layout.dataOffset = layout.mapOffset + mapBytes;
    if (bytes.size() < layout.dataOffset)
        return makeError(ErrorCode::truncated, "the file ends inside the ID field or the colour map");
    const std::size_t left = bytes.size() - layout.dataOffset;
    // The fewest bytes that could hold the pixels. For 300 pixels of 24 bits, run-length data
    // needs at least (300 + 127) / 128 = 3 packets of 1 + 3 bytes, so 12; raw data needs 900.
    // Run-length data can pass this and still end early, so Decoder::run checks each packet again.
    const std::size_t least = layout.runLength
                                  ? (count + PIXELS_PER_PACKET - 1) / PIXELS_PER_PACKET * (1 + layout.pixelBytes)
                                  : count * layout.pixelBytes;
    if (left < least)
        return makeError(ErrorCode::truncated, "the file is too short for the pixels its header names");
    return Error{};
}

// One colour: an RGB565 pixel and its alpha.
struct Colour {
    std::uint16_t pixel = 0;
    std::uint8_t alpha = 255;
};

// Reads bytesOf(bits) bytes at `p`. The 15- and 16-bit form holds red, green and blue in 5 bits
// each from bit 14 down; widening repeats the top bits, so 31 becomes 255 and 16 becomes 132. With
// hasAlpha, a clear top bit means alpha 0: 0x7C00 is full red, fully transparent.
Colour decodeColour(const std::uint8_t* p, unsigned bits, bool hasAlpha)
{
    if (bits == 15 || bits == 16) {
        const unsigned v = le16(p);
        const auto widen = [](unsigned f) { return (f << 3) | (f >> 2); };
        return {detail::nearest565(widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31)),
                static_cast<std::uint8_t>(hasAlpha && (v & 0x8000) == 0 ? 0 : 255)};
    }
    // Blue, green, red, then alpha for 32 bits.
    return {detail::nearest565(p[2], p[1], p[0]), static_cast<std::uint8_t>(bits == 32 && hasAlpha ? p[3] : 255)};
}

// Works on references, so the layout, the bytes and the Surfaces must outlive it. The Surfaces
// must already have storage of the layout's size, and one object decodes one picture, since `next`
// is not reset.
struct Decoder {
    const TgaLayout& layout;
    std::span<const std::uint8_t> bytes;
    Surface& picture;
    Surface* mask;
    Colour map[256] = {};   // by index byte
    // Tells an index the map does not define from one whose colour happens to be the default
    // black.
    bool inMap[256] = {};
    std::size_t next = 0;   // pixels stored so far, in file order

    // The colour of the pixel whose data starts at `p`; false for an index
    // outside the map.
    bool colourAt(const std::uint8_t* p, Colour& colour) const
    {
        if (!layout.mapped) {
            colour = decodeColour(p, layout.colourBits, layout.hasAlpha);
            return true;
        }
        colour = map[*p];
        return inMap[*p];
    }

    // Maps file order to the Surface's top-down rows. In a 4 x 3 picture with the default
    // bottom-left origin, the first pixel goes to row 2, column 0, which is element 8. The width
    // must not be 0; loadTgaImageBytes skips empty pictures.
    void store(Colour colour)
    {
        const std::size_t row = next / layout.width, column = next % layout.width;
        const std::size_t y = layout.topDown ? row : layout.height - 1 - row;
        const std::size_t x = layout.rightToLeft ? layout.width - 1 - column : column;
        picture.pixels[y * layout.width + x] = colour.pixel;
        if (mask != nullptr)
            mask->pixels[y * layout.width + x] = detail::alphaMaskPixel(colour.alpha);
        ++next;
    }

    Error run()
    {
        if (layout.mapped) {
            const std::size_t entryBytes = bytesOf(layout.colourBits);
            for (unsigned index = 0; index < 256; ++index) {
                // The first test keeps the subtraction from wrapping. With mapFirst 10 and
                // mapLength 4, indices 10 to 13 are defined and 12 takes entry 2. Entries beyond
                // index 255 cannot be reached by a one-byte index and are not decoded.
                if (index < layout.mapFirst || index - layout.mapFirst >= layout.mapLength)
                    continue;
                map[index] = decodeColour(bytes.data() + layout.mapOffset + (index - layout.mapFirst) * entryBytes,
                                          layout.colourBits, layout.hasAlpha);
                inMap[index] = true;
            }
        }
        const std::size_t count = std::size_t{layout.width} * layout.height;
        const unsigned size = layout.pixelBytes;
        std::size_t at = layout.dataOffset;
        Colour colour;
        while (next < count) {
            // Uncompressed data is one long raw stretch; a packet may run on
            // over the end of a row.
            std::size_t stretch = count - next;
            bool repeat = false;
            if (layout.runLength) {
                if (at >= bytes.size())
                    return makeError(ErrorCode::truncated, "the file ends inside the pixels");
                const unsigned packet = bytes[at++];
                repeat = (packet & 0x80) != 0;
                // The low 7 bits hold the length less one: 0x83 repeats one pixel 4 times, 0x03 is
                // followed by 4 raw pixels. A packet that runs past the last pixel is cut, so
                // store never writes outside the Surface.
                stretch = std::min<std::size_t>((packet & 0x7F) + 1, count - next);
            }
            const std::size_t needed = repeat ? size : stretch * size;
            // `at` never exceeds the size, so the subtraction cannot wrap. A repeat packet needs
            // data for just one pixel.
            if (bytes.size() - at < needed)
                return makeError(ErrorCode::truncated, "the file ends inside the pixels");
            for (std::size_t i = 0; i < stretch; ++i) {
                // A repeated pixel is decoded once, at i == 0, and `colour` keeps it for the rest
                // of the run.
                if ((i == 0 || !repeat) && !colourAt(bytes.data() + at + (repeat ? 0 : i * size), colour))
                    return makeError(ErrorCode::malformed, "a pixel's index lies outside the colour map");
                store(colour);
            }
            at += needed;
        }
        return Error{};
    }
};

} // namespace

// Decodes into fresh Surfaces and moves them out at the end, so any refusal leaves the caller's as
// they were.
Error loadTgaImageBytes(Surface& picture, std::span<const std::uint8_t> bytes, Surface* alphaMask)
{
    TgaLayout layout;
    if (Error e = readLayout(bytes, layout); !e.ok())
        return e;
    Surface fresh, freshMask;
    fresh.resize(static_cast<std::uint16_t>(layout.width), static_cast<std::uint16_t>(layout.height));
    if (alphaMask != nullptr)
        freshMask.resize(static_cast<std::uint16_t>(layout.width), static_cast<std::uint16_t>(layout.height));
    // An empty picture needs no storage, so null pixels are not an error for it. It also skips the
    // decoder and still succeeds.
    const bool empty = layout.width == 0 || layout.height == 0;
    if (!empty && (fresh.pixels == nullptr || (alphaMask != nullptr && freshMask.pixels == nullptr)))
        return makeError(ErrorCode::noMemory, "no storage for the pixels");
    if (!empty) {
        Decoder decoder{layout, bytes, fresh, alphaMask != nullptr ? &freshMask : nullptr};
        if (Error e = decoder.run(); !e.ok())
            return e;
    }
    picture = std::move(fresh);
    if (alphaMask != nullptr)
        *alphaMask = std::move(freshMask);
    return Error{};
}

// Reads in two steps, so that a large file is fetched no further than its header can account for.
Error loadTgaImage(Surface& picture, const char* path, Surface* alphaMask)
{
    detail::File file = detail::openForReading(path);
    if (!file)
        return makeError(ErrorCode::cannotOpen, path);
    detail::ReadBytes read;
    if (!read.readUpTo(file.get(), HEADER_BYTES))
        return makeError(ErrorCode::noMemory, "no storage for the file");
    // The header says how much the picture can take: its ID field, colour
    // map and, at the most, a packet header for every pixel.
    TgaLayout layout;
    // With only the header read, truncated is the usual answer and not yet a verdict;
    // loadTgaImageBytes decides that on the full data. Other refusals are final and save reading
    // the rest.
    if (Error e = readLayout(read.bytes(), layout); !e.ok() && e.code != ErrorCode::truncated)
        return e;
    if (read.size >= HEADER_BYTES) {
        const std::uint8_t* h = read.data.get();
        const std::size_t count = std::size_t{le16(h + 12)} * le16(h + 14);
        const std::size_t mapBytes = h[1] == 1 ? std::size_t{le16(h + 5)} * bytesOf(h[7]) : 0;
        // Five bytes a pixel cover the worst case, a packet byte plus 4 bytes of colour. A 2 x 2
        // picture without ID or map gives 18 + 4 * 5 = 38, counted from the start of the file.
        // readLayout has already limited the size, so count is bounded here.
        const std::size_t most = HEADER_BYTES + h[0] + mapBytes + count * 5;
        if (!read.readUpTo(file.get(), most))
            return makeError(ErrorCode::noMemory, "no storage for the file");
    }
    file.reset();
    return loadTgaImageBytes(picture, read.bytes(), alphaMask);
}

} // namespace tinselby
