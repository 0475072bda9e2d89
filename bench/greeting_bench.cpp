// Mapping a greeting stays linear in its length: a megabyte of distinct
// characters the font lacks (each looked up and remembered once) against a
// megabyte of one ASCII letter, the cheapest text of that size.
#include <benchmark/benchmark.h>

#include <string>

#include <tinselby/card/greeting.h>

namespace tinselby {

namespace {

constexpr std::size_t TEXT_BYTES = std::size_t{1} << 20;

std::string distinctUnknownCharacters()
{
    std::string text;
    for (char32_t c = 0x20000; text.size() < TEXT_BYTES; ++c)
        text += encodeUtf8(c);
    return text;
}

// Per megabyte, the distinct characters may cost at most this many times
// the plain letters (a lookup in a list of those seen so far cost a
// thousand times).
constexpr double MAPPING_GOAL = 10.0;

void mapText(benchmark::State& state, const std::string& text, bool ours)
{
    for (auto _ : state) {
        GreetingMapping mapping = mapGreetingText(text);
        benchmark::DoNotOptimize(mapping.bytes.data());
    }
    if (ours)
        state.counters["goal"] = MAPPING_GOAL;
}

const bool registered = [] {
    static const std::string distinct = distinctUnknownCharacters();
    static const std::string letters(TEXT_BYTES, 'a');
    benchmark::RegisterBenchmark("ours/greeting_map_1MiB", mapText, distinct, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ascii/greeting_map_1MiB", mapText, letters, false)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

} // namespace tinselby
