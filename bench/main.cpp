// Runs every registered benchmark, then prints a table that pairs each
// "ours/<case>" with every "<other>/<case>" (pixman, sdl, memcpy, plain, ...):
// our time over the faster peer's, below 1 meaning we are faster, beside the
// goal for that ratio (a "goal" counter on our side, 1.0 unless set). The
// other side's label, where it has one, says how its work differs. Each
// side's time is its best repetition; with repetitions the console shows
// only their summaries (mean, median, spread), and the table the load
// average at the start and the end of the run beside the wall time it took.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <tinselby/gfx/kernels.h>

namespace {

struct Measured {
    double nanoseconds = 0;  // best real time per iteration over the repetitions
    std::string label;
    double goal = 1.0;       // ours only: the largest ratio to the faster peer that meets the goal
    bool shownOnly = false;  // a peer shown beside ours that the goal does not count ("shown_only" counter)
};

class PairingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, Measured> results;
    long long mostRepetitions = 1;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Repeated runs are shown on the console only by their summaries
        // (which come in a call of their own); every repetition still
        // counts for the best time.
        std::vector<Run> shown;
        for (const Run& run : runs)
            if (run.run_type != Run::RT_Iteration || run.repetitions <= 1)
                shown.push_back(run);
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            mostRepetitions = std::max<long long>(mostRepetitions, run.repetitions);
            const double ns = run.GetAdjustedRealTime() * timeUnitToNanoseconds(run.time_unit);
            Measured m{ns, run.report_label};
            if (auto goal = run.counters.find("goal"); goal != run.counters.end())
                m.goal = goal->second.value;
            m.shownOnly = run.counters.find("shown_only") != run.counters.end();
            auto [it, fresh] = results.try_emplace(run.benchmark_name(), m);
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

// "ours/snow_screen" -> side "ours", case "snow_screen".
bool split(const std::string& name, std::string& side, std::string& rest)
{
    const auto slash = name.find('/');
    if (slash == std::string::npos)
        return false;
    side = name.substr(0, slash);
    rest = name.substr(slash + 1);
    return true;
}

std::string nanoseconds(const std::map<std::string, Measured>& peers, const std::string& side)
{
    const auto it = peers.find(side);
    if (it == peers.end())
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%s", it->second.nanoseconds, it->second.shownOnly ? "*" : "");
    return text;
}

// One row per "ours/<case>": our time, pixman's and SDL's, any other peer
// (memcpy, plain per-pixel loops, row copies), the faster peer, our time over
// its time, the goal for that ratio, and "OVER" where the goal is missed. A
// peer marked shown-only (a neighbouring operation, not the same one) is
// printed with a star and left out of the faster peer.
// The peers' labels (how their arithmetic differs) follow the table.
void printTable(const std::map<std::string, Measured>& results)
{
    std::map<std::string, std::map<std::string, Measured>> peersOf;
    std::map<std::string, Measured> ours;
    for (const auto& [name, measured] : results) {
        std::string side, rest;
        if (!split(name, side, rest))
            continue;
        if (side == "ours")
            ours[rest] = measured;
        else
            peersOf[rest][side] = measured;
    }
    std::printf("\n%-28s %10s %10s %10s %-20s %-8s %7s %5s\n", "case", "ours ns", "pixman ns", "sdl ns", "other ns",
                "faster", "ratio", "goal");
    int over = 0;
    for (const auto& [rest, mine] : ours) {
        const auto& peers = peersOf[rest];
        std::string other = "-", faster = "-";
        double best = 0;
        for (const auto& [side, theirs] : peers) {
            if (side != "pixman" && side != "sdl")
                other = side + " " + nanoseconds(peers, side);
            if (theirs.shownOnly)
                continue;
            if (best == 0 || theirs.nanoseconds < best) {
                best = theirs.nanoseconds;
                faster = side;
            }
        }
        if (best == 0) {
            std::printf("%-28s %10.0f %10s %10s %-20s %-8s %7s %5s\n", rest.c_str(), mine.nanoseconds, "-", "-", "-",
                        "-", "-", "-");
            continue;
        }
        const double ratio = mine.nanoseconds / best;
        const bool missed = ratio > mine.goal;
        over += missed;
        std::printf("%-28s %10.0f %10s %10s %-20s %-8s %7.3f %5.1f%s\n", rest.c_str(), mine.nanoseconds,
                    nanoseconds(peers, "pixman").c_str(), nanoseconds(peers, "sdl").c_str(), other.c_str(),
                    faster.c_str(), ratio, mine.goal, missed ? "  OVER" : "");
    }
    std::printf("%d rows over their goal (* shown beside ours, not the goal's peer)\n\nPeers' notes:\n", over);
    for (const auto& [rest, peers] : peersOf)
        for (const auto& [side, theirs] : peers)
            if (!theirs.label.empty())
                std::printf("  %s, %s: %s\n", rest.c_str(), side.c_str(), theirs.label.c_str());
}

// The system's load averages over 1, 5 and 15 minutes, "-" where unknown:
// what the machine's other work was while the benchmarks ran.
struct Load {
    double minutes[3] = {-1, -1, -1};
};

Load loadNow()
{
    Load load;
    if (getloadavg(load.minutes, 3) != 3)
        load = Load{};
    return load;
}

void printLoad(const char* when, const Load& load)
{
    std::printf("%s", when);
    for (double l : load.minutes) {
        if (l < 0)
            std::printf(" -");
        else
            std::printf(" %.2f", l);
    }
}

// Which kernel set "ours" ran, and where the sets this machine cannot time
// are checked and measured.
void printKernelNote(tinselby::KernelPath ours)
{
    std::printf("\nOurs ran the %s kernel set (TINSELBY_KERNELS forces another).\n"
                "NEON (64-bit ARM): the same pixels as these sets, checked by the arm64.* tests under qemu-aarch64;\n"
                "  not timed here, since an emulator's speed says nothing about an ARM CPU's.\n"
                "wasm SIMD (the web page): make web-frame-bench times the card's frame pass under node against SSE2.\n",
                tinselby::kernelPathName(ours));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PairingReporter reporter;
    const tinselby::KernelPath ours = tinselby::activeKernels().path;
    const Load before = loadNow();
    const auto start = std::chrono::steady_clock::now();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const Load after = loadNow();
    benchmark::Shutdown();
    if (!reporter.results.empty()) {  // nothing ran when only listing
        if (reporter.mostRepetitions > 1)
            std::printf("\nEach side's best of %lld repetitions, in %.0f s; ", reporter.mostRepetitions, took.count());
        else
            std::printf("\nOne run of each side, in %.0f s; ", took.count());
        printLoad("load average (1, 5, 15 min) at the start", before);
        printLoad(", at the end", after);
        std::printf("\n");
        printTable(reporter.results);
        printKernelNote(ours);
    }
    return 0;
}
