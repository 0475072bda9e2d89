// Why a call refused its input: the reason forms of the loaders, savers and
// the other calls that can refuse what they are given return an Error. The
// 1/0 forms beside them are thin wrappers that keep only whether it worked.
//
//     Surface picture;
//     if (const Error e = loadPng(picture, "snow.png"); !e.ok())
//         std::fprintf(stderr, "snow.png: %s\n", describe(e).c_str());
#pragma once

#include <cstdint>
#include <string>

#include <tinselby/gfx/surface.h>

namespace tinselby {

enum class ErrorCode : std::uint8_t {
    none,             // it worked
    cannotOpen,       // the file cannot be opened (missing, unreadable, or not a regular file)
    cannotWrite,      // the file cannot be created, or not all of it could be written
    truncated,        // the data ends before all that its header promises
    malformed,        // the data is not in the format, or is inconsistent or corrupt
    unsupported,      // a valid file of a kind this reader does not read
    tooLarge,         // a size beyond the stated limits
    noMemory,         // storage cannot be had
    invalidArgument,  // an argument the call does not take (an empty Surface to save, ...)
    notFound,         // no resource of that type and number
};

// A short phrase for the code: "the data is truncated", "out of memory", ...
// Static text, never null; "no error" for none.
const char* describe(ErrorCode code);

// The reason a call gives. `detail` says more in the call's own words (which
// field, which value); it may be empty and is always NUL-terminated.
struct Error {
    static constexpr int DETAIL_CAPACITY = 96;  // bytes with the terminator; longer details are cut

    ErrorCode code = ErrorCode::none;
    char detail[DETAIL_CAPACITY] = {};

    bool ok() const { return code == ErrorCode::none; }
};

// An Error of `code` with `detail` copied in (null counts as empty).
Error makeError(ErrorCode code, const char* detail = nullptr);

// The code's phrase followed by ": detail" when there is a detail, e.g.
// "unsupported: TGA image type 3 (grey) is not read".
std::string describe(const Error& error);

// Surface::resize for sizes as ints, with a reason instead of a cut: width
// and height 0 .. 32767 (the data model keeps sizes below 32,768), else
// tooLarge, or invalidArgument when negative, the Surface unchanged; noMemory
// when the storage cannot be had (the Surface is then 0 x 0, as resize leaves it).
Error tryResize(Surface& surface, int width, int height);

// Why a clipped blitter given these arguments rejects the call (returns 0),
// by the steps of clipBlit: ok when it draws. invalidArgument with the step
// that refused: nothing of the rectangle inside the destination's clip, the
// clipped source (or mask, the `companion` at mx, my) rectangle not inside
// its own clip, or a Surface without storage. The rules some blitters add
// before clipping (an alpha below 4) are not looked at.
//
//     if (blit(screen, x, y, sprite) == 0)
//         std::puts(describe(explainBlit(screen, x, y, sprite, 0, 0, sprite.width, sprite.height)).c_str());
Error explainBlit(const Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                  const Surface* companion = nullptr, int mx = 0, int my = 0);

} // namespace tinselby
