// The tests' small random sequence: a 32-bit linear congruential generator
// that gives the same numbers from the same seed on every machine, so that a
// failing case repeats. Its low bits are poorly mixed: take the high ones.
#pragma once

#include <cstdint>

namespace tinselby {

namespace test {

struct TestRandom {
    std::uint32_t state;  // the seed, then the last number given

    // The next number, all 32 bits of the state.
    std::uint32_t next()
    {
        state = state * 1103515245u + 12345u;
        return state;
    }

    // A number from lo to hi (hi >= lo), from the bits above the lowest 8.
    int between(int lo, int hi)
    {
        return lo + static_cast<int>((next() >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
    }
};

} // namespace test

} // namespace tinselby
