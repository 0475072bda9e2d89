// Runs every registered benchmark, then prints a table that pairs each
// "ours/<case>" with every "<other>/<case>" (pixman, sdl, memcpy, ...): our
// time over theirs, below 1 meaning we are faster. The other side's label,
// where it has one, says how its arithmetic differs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Measured {
    double nanoseconds = 0;  // best real time per iteration over the repetitions
    std::string label;
};

class PairingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, Measured> results;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const double ns = run.GetAdjustedRealTime() * timeUnitToNanoseconds(run.time_unit);
            auto [it, fresh] = results.try_emplace(run.benchmark_name(), Measured{ns, run.report_label});
            if (!fresh && ns < it->second.nanoseconds)
                it->second.nanoseconds = ns;
        }
    }

private:
    static double timeUnitToNanoseconds(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1;
        }
    }
};

// "ours/snow_screen/repeats:3" -> side "ours", case "snow_screen/repeats:3".
bool split(const std::string& name, std::string& side, std::string& rest)
{
    const auto slash = name.find('/');
    if (slash == std::string::npos)
        return false;
    side = name.substr(0, slash);
    rest = name.substr(slash + 1);
    return true;
}

void printTable(const std::map<std::string, Measured>& results)
{
    std::printf("\n%-34s %-8s %12s %12s %8s  %s\n", "case", "versus", "ours ns", "theirs ns", "ratio", "note");
    int pairs = 0;
    for (const auto& [name, ours] : results) {
        std::string side, rest;
        if (!split(name, side, rest) || side != "ours")
            continue;
        bool paired = false;
        for (const auto& [otherName, theirs] : results) {
            std::string otherSide, otherRest;
            if (!split(otherName, otherSide, otherRest) || otherSide == "ours" || otherRest != rest)
                continue;
            std::printf("%-34s %-8s %12.0f %12.0f %8.3f  %s\n", rest.c_str(), otherSide.c_str(), ours.nanoseconds,
                        theirs.nanoseconds, ours.nanoseconds / theirs.nanoseconds, theirs.label.c_str());
            paired = true;
            ++pairs;
        }
        if (!paired)
            std::printf("%-34s %-8s %12.0f %12s %8s\n", rest.c_str(), "-", ours.nanoseconds, "-", "-");
    }
    std::printf("%d pairs\n", pairs);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PairingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!reporter.results.empty())  // nothing ran when only listing
        printTable(reporter.results);
    return 0;
}
