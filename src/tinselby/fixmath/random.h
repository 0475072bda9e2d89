// The engine's pseudo-random generator: the classic C run-time sequence, so
// that every run on every machine draws the same numbers.
#pragma once

#include <cstdint>

namespace tinselby {

// Largest value randomNext returns.
inline constexpr std::int32_t RANDOM_MAX = 0x7FFF;
// The generator's state at program start (an unseeded generator).
inline constexpr std::uint32_t RANDOM_START_STATE = 1;

// state = state * 214013 + 2531011 (mod 2^32); returns bits 16..30 of the
// new state, 0 .. 32767.
std::int32_t randomNext();
// The next `count` numbers of the sequence into values[0 .. count - 1],
// exactly as `count` calls of randomNext would return them, and the state
// left where those calls leave it; count <= 0 takes none. Four numbers are
// worked at a time, each from the state four steps before it, so that they do
// not wait on one another (for the snow's one number per flake a frame).
void randomNextMany(std::int32_t* values, int count);
// Sets the state; randomSeed(RANDOM_START_STATE) restarts the sequence.
void randomSeed(std::uint32_t state);
// The current state, for tests and for saving a position in the sequence.
std::uint32_t randomState();

} // namespace tinselby
