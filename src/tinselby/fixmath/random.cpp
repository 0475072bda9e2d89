#include <tinselby/fixmath/random.h>

namespace tinselby {

namespace {

std::uint32_t generatorState = RANDOM_START_STATE;

} // namespace

std::int32_t randomNext()
{
    // Unsigned arithmetic wraps modulo 2^32, exactly the generator's modulus.
    generatorState = generatorState * 214013u + 2531011u;
    return static_cast<std::int32_t>((generatorState >> 16) & 0x7FFFu);
}

void randomSeed(std::uint32_t state)
{
    generatorState = state;
}

std::uint32_t randomState()
{
    return generatorState;
}

} // namespace tinselby
