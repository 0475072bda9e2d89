#include <tinselby/gfx/surface.h>

#include <tinselby/gfx/blit_rows.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tinselby {

namespace {

// Storage is aligned to 16 bytes so that paired-pixel stores and wide copies
// are always aligned.
constexpr std::size_t STORAGE_ALIGNMENT = 16;

std::uint16_t* allocatePixels(std::size_t count)
{
    if (count == 0)
        return nullptr;
    const std::size_t bytes = (count * 2 + STORAGE_ALIGNMENT - 1) / STORAGE_ALIGNMENT * STORAGE_ALIGNMENT;
    return static_cast<std::uint16_t*>(std::aligned_alloc(STORAGE_ALIGNMENT, bytes));
}

} // namespace

Surface::~Surface()
{
    std::free(pixels);
}

// A new Surface starts empty, so taking over is the assignment.
Surface::Surface(Surface&& other) noexcept
{
    *this = std::move(other);
}

Surface& Surface::operator=(Surface&& other) noexcept
{
    if (this == &other)
        return *this;
    std::free(pixels);
    pixels = std::exchange(other.pixels, nullptr);
    width = std::exchange(other.width, std::uint16_t{0});
    height = std::exchange(other.height, std::uint16_t{0});
    clip = std::exchange(other.clip, ClipRect{});
    return *this;
}

void Surface::release()
{
    std::free(pixels);
    pixels = nullptr;
    width = 0;
    height = 0;
    clip = ClipRect{};
}

void Surface::allocate()
{
    std::free(pixels);
    const std::size_t count = std::size_t{width} * height;
    pixels = allocatePixels(count);
    if (pixels == nullptr && count != 0) {
        // The storage could not be had: an empty Surface, which every clipped
        // operation rejects. A size with a zero side keeps its size and clip
        // and simply has no pixels.
        width = 0;
        height = 0;
    }
    clip = ClipRect{0, 0, width, height};
    fill(0);
}

void Surface::resize(std::uint16_t newWidth, std::uint16_t newHeight)
{
    if (newWidth == width && newHeight == height)
        return;
    width = newWidth;
    height = newHeight;
    allocate();
}

void Surface::fill(std::uint16_t colour)
{
    const std::size_t count = std::size_t{width} * height;
    if (pixels == nullptr || count == 0)
        return;
    // The colour in both halves of a 32-bit word; storage is aligned, so every
    // word store is aligned. memcpy keeps the store free of aliasing concerns.
    const std::uint32_t pair = (std::uint32_t{colour} << 16) | colour;
    auto* bytes = reinterpret_cast<unsigned char*>(pixels);
    const std::size_t pairs = count / 2;
    for (std::size_t i = 0; i < pairs; ++i)
        std::memcpy(bytes + i * 4, &pair, 4);
    if (count & 1)
        pixels[count - 1] = colour;
}

void Surface::setPixel(int x, int y, std::uint16_t colour)
{
    if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom &&
        x < width && y < height)
        pixels[static_cast<std::size_t>(y) * width + x] = colour;
}

std::uint16_t Surface::getPixel(int x, int y) const
{
    if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom &&
        x < width && y < height)
        return pixels[static_cast<std::size_t>(y) * width + x];
    return 0;
}

int Surface::copyPixels(const Surface& source)
{
    // Unchecked by contract; debug builds catch a source that is too small.
    assert(std::size_t{source.width} * source.height >= std::size_t{width} * height);
    if (pixels != nullptr && source.pixels != nullptr)
        std::memcpy(pixels, source.pixels, std::size_t{width} * height * 2);
    return 1;
}

int Surface::copyRegion(const Surface& source, std::uint16_t sx, std::uint16_t sy)
{
    // Unchecked by contract; debug builds catch a region outside the source.
    assert(sx + width <= source.width && sy + height <= source.height);
    if (pixels == nullptr || source.pixels == nullptr)
        return 1;
    const std::uint16_t* from = source.pixels + std::size_t{sy} * source.width + sx;
    std::uint16_t* to = pixels;
    for (int r = 0; r < height; ++r) {
        std::memcpy(to, from, std::size_t{width} * 2);
        to += width;
        from += source.width;
    }
    return 1;
}

bool clipBlit(const Surface& destination, BlitRect& r, const Surface& source, const Surface* companion)
{
    return gfx_rows::clipRequest(destination, r, source, companion);
}

} // namespace tinselby
