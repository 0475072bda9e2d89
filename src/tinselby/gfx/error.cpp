#include <tinselby/gfx/error.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    return "unknown error";
}

Error makeError(ErrorCode code, const char* detail)
{
    Error error;
    error.code = code;
    if (detail != nullptr) {
        const std::size_t length = std::min(std::strlen(detail), std::size_t{Error::DETAIL_CAPACITY - 1});
        std::memcpy(error.detail, detail, length);
        error.detail[length] = '\0';
    }
    return error;
}

void narrowingFault(const char* what, std::int32_t value, const char* range)
{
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

} // namespace tinselby
