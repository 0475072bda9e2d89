// Feeds arbitrary bytes to the bitmap resource reader as the data of a
// "BITMAP" resource, into a Surface that already holds pixels. Whatever the
// data, the reader must not read outside it, and a Surface it leaves alone
// must keep its size and contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <tinselby/image/bitmap.h>

using namespace tinselby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly `size` bytes, so that any read past the end is caught.
    auto* copy = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    if (copy == nullptr)
        return 0;
    for (std::size_t i = 0; i < size; ++i)
        copy[i] = data[i];

    const Resource entry = {"BITMAP", 163, copy, size};
    const ResourceTable module = {&entry, 1};
    Surface surface;
    surface.resize(3, 2);
    surface.fill(0x5A5A);

    DibView view;
    const bool accepted = parseDib(copy, size, view);
    loadBitmapResource(163, surface, &module);
    if (!accepted) {
        if (surface.width != 3 || surface.height != 2)
            std::abort();
        for (int i = 0; i < 6; ++i)
            if (surface.pixels[i] != 0x5A5A)
                std::abort();
    } else if (surface.pixels != nullptr &&
               (surface.width != bitmapSurfaceWidth(view.width, view.bitsPerPixel) || surface.height != view.height)) {
        std::abort();
    }
    std::free(copy);
    return 0;
}
