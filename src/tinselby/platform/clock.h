// Time: a 32-bit millisecond tick count that wraps, and sleeping.
#pragma once

#include <cstdint>

namespace tinselby {

namespace platform {

// Milliseconds since some start; wraps through 2^32.
std::uint32_t getTickCount();
// Sleeps at least `ms` milliseconds; but see the two calls below.
void sleepMs(std::uint32_t ms);

// Where the platform can wait for input (the desktop), the program says
// before each sleep how long it has nothing to do, so that the sleep need not
// end every millisecond: until the tick at which its next frame is due, or
// (while it draws nothing) until a message arrives. The next sleepMs then
// lasts until that tick or until a message is waiting, whichever comes
// first (it returns at once when one is waiting already). Each call covers
// one sleep; a
// sleep with neither before it lasts exactly its `ms`. The simulated device
// ignores both: its sleeps stay exact and nothing of this is traced.
void allowSleepUntil(std::uint32_t tick);
void allowSleepUntilMessage();

} // namespace platform

} // namespace tinselby
