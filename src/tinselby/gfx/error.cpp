/*
 * Turns error codes into text, packs a code and a bounded detail into an Error by value, and works
 * out why a resize or a clipped blit is refused. Both checkers test their conditions in a fixed
 * order and return at the first that fails, so a call with several problems reports only one. A
 * default Error means success. A narrowing fault is the exception: it ends the process instead of
 * returning a reason.
 */
#include <tinselby/gfx/error.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tinselby/gfx/blit_rows.h>
#include <tinselby/gfx/surface.h>

namespace tinselby {

const char* describe(ErrorCode code)
{
    switch (code) {
    case ErrorCode::none: return "no error";
    case ErrorCode::cannotOpen: return "cannot open the file";
    case ErrorCode::cannotWrite: return "cannot write the file";
    case ErrorCode::truncated: return "the data is truncated";
    case ErrorCode::malformed: return "the data is malformed";
    case ErrorCode::unsupported: return "unsupported";
    case ErrorCode::tooLarge: return "too large";
    case ErrorCode::noMemory: return "out of memory";
    case ErrorCode::invalidArgument: return "invalid argument";
    case ErrorCode::notFound: return "not found";
    }
    // Reached only by a value outside the enumerators; without a default label, the compiler can
    // still warn when a new code lacks a phrase.
    return "unknown error";
}

Error makeError(ErrorCode code, const char* detail)
{
    Error error;
    error.code = code;
    if (detail != nullptr) {
        // Leaves a byte for the terminator: a 200-byte detail copies 95 bytes and puts the NUL at
        // index 95.
        const std::size_t length = std::min(std::strlen(detail), std::size_t{Error::DETAIL_CAPACITY - 1});
        std::memcpy(error.detail, detail, length);
        error.detail[length] = '\0';
    }
    return error;
}

void narrowingFault(const char* what, std::int32_t value, const char* range)
{
    // The cast makes the argument match %ld whatever type std::int32_t is.
    std::fprintf(stderr, "tinselby: %s %ld is outside the %s range\n", what, static_cast<long>(value), range);
    std::abort();
}

std::string describe(const Error& error)
{
    std::string text = describe(error.code);
    if (error.detail[0] != '\0') {
        text += ": ";
        text += error.detail;
    }
    return text;
}

Error tryResize(Surface& surface, int width, int height)
{
    if (width < 0 || height < 0)
        return makeError(ErrorCode::invalidArgument, "a negative width or height");
    // Checked before the casts below, which would wrap: 65537 would become 1.
    if (width > 32767 || height > 32767)
        return makeError(ErrorCode::tooLarge, "a width or height above 32767");
    surface.resize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    // A size with no area needs no pixels, so null counts as failure only when both sides are
    // nonzero.
    if (width != 0 && height != 0 && surface.pixels == nullptr)
        return makeError(ErrorCode::noMemory, "no storage for the pixels");
    return Error{};
}

Error explainBlit(const Surface& destination, int x, int y, const Surface& source, int sx, int sy, int w, int h,
                  const Surface* companion, int mx, int my)
{
    // The steps of clipBlit, in its order, each with its own reason.
    BlitRect r = makeBlitRect(x, y, sx, sy, w, h, mx, my);
    if (!gfx_rows::clipToBounds(gfx_rows::clipBoundsOf(destination), r))
        return makeError(ErrorCode::invalidArgument, "nothing of the rectangle lies inside the destination's clip");
    if (!gfx_rows::holdsRect(source, r.sx, r.sy, r.w, r.h))
        return makeError(ErrorCode::invalidArgument, "the clipped source rectangle is not inside the source's clip");
    if (companion != nullptr && !gfx_rows::holdsRect(*companion, r.mx, r.my, r.w, r.h))
        return makeError(ErrorCode::invalidArgument, "the clipped mask rectangle is not inside the mask's clip");
    // Tested last, so a Surface without storage that also fails a rectangle check is reported
    // under that earlier reason.
    if (destination.pixels == nullptr || source.pixels == nullptr ||
        (companion != nullptr && companion->pixels == nullptr))
        return makeError(ErrorCode::invalidArgument, "a Surface without storage");
    return Error{};
}

} // namespace tinselby
