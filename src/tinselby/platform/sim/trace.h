// Trace lines of the simulated device: the call's name, then its arguments,
// separated by spaces; " -> " and the result where there is one.
#pragma once

#include <sstream>
#include <string>

#include <tinselby/platform/sim/sim_device.h>

namespace tinselby {

namespace sim::detail {

inline bool tracing()
{
    const Config& c = device().config;
    return c.trace || static_cast<bool>(c.traceSink);
}

inline void emit(std::string line)
{
    Device& d = device();
    if (d.config.traceSink)
        d.config.traceSink(line);
    if (d.config.trace)
        d.trace.push_back(std::move(line));
}

template <typename... Args>
void trace(const char* name, const Args&... args)
{
    if (!tracing())
        return;
    std::ostringstream out;
    out << name;
    ((out << ' ' << args), ...);
    emit(out.str());
}

// Quotes a string argument so that empty and spaced strings stay readable.
inline std::string quoted(const char* s)
{
    return s == nullptr ? std::string("null") : '"' + std::string(s) + '"';
}

} // namespace sim::detail

} // namespace tinselby
