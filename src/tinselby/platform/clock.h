// Time: a 32-bit millisecond tick count that wraps, and sleeping.
#pragma once

#include <cstdint>

namespace tinselby {

namespace platform {

// Milliseconds since some start; wraps through 2^32.
std::uint32_t getTickCount();
// Sleeps at least `ms` milliseconds.
void sleepMs(std::uint32_t ms);

} // namespace platform

} // namespace tinselby
