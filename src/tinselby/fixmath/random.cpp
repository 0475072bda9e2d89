#include <tinselby/fixmath/random.h>

namespace tinselby {

namespace {

std::uint32_t generatorState = RANDOM_START_STATE;

// A number of steps of the generator as one: state -> state * multiplier +
// increment. Unsigned arithmetic wraps modulo 2^32, exactly the generator's
// modulus, so steps compose into one of the same form.
struct Steps {
    std::uint32_t multiplier, increment;

    constexpr std::uint32_t operator()(std::uint32_t state) const { return state * multiplier + increment; }
};

// `first`, then `then`.
constexpr Steps followedBy(Steps first, Steps then)
{
    return {first.multiplier * then.multiplier, first.increment * then.multiplier + then.increment};
}

constexpr Steps ONE_STEP{214013u, 2531011u};
constexpr Steps TWO_STEPS = followedBy(ONE_STEP, ONE_STEP);
constexpr Steps THREE_STEPS = followedBy(TWO_STEPS, ONE_STEP);
constexpr Steps FOUR_STEPS = followedBy(THREE_STEPS, ONE_STEP);

// The number a state gives: bits 16..30.
constexpr std::int32_t numberOf(std::uint32_t state)
{
    return static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
}

} // namespace

std::int32_t randomNext()
{
    generatorState = ONE_STEP(generatorState);
    return numberOf(generatorState);
}

void randomNextMany(std::int32_t* values, int count)
{
    std::uint32_t state = generatorState;
    int i = 0;
    if (count >= 4) {
        // Four interleaved walks, each four steps at a time.
        std::uint32_t a = ONE_STEP(state), b = TWO_STEPS(state), c = THREE_STEPS(state), d = FOUR_STEPS(state);
        for (; i + 4 <= count; i += 4) {
            values[i] = numberOf(a);
            values[i + 1] = numberOf(b);
            values[i + 2] = numberOf(c);
            values[i + 3] = numberOf(d);
            state = d;
            a = FOUR_STEPS(a);
            b = FOUR_STEPS(b);
            c = FOUR_STEPS(c);
            d = FOUR_STEPS(d);
        }
    }
    for (; i < count; ++i) {
        state = ONE_STEP(state);
        values[i] = numberOf(state);
    }
    generatorState = state;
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
