// Interleaved rows (bench/Fair.h) from benchmarks registered with Google Benchmark:
// ours and its reference are run one after the other, alternating which goes first,
// for the rounds of Fair.h after one warm-up run each, and the row takes the median
// time of each and the median of the per-round ratios.
#pragma once

#include "Fair.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace inkora::bench {

// Google Benchmark's own arguments for row runs: short runs, as the rounds repeat them.
inline void initializeForRows(const char* program, double minTime = 0.05)
{
    static std::string name = program;
    static std::string time = "--benchmark_min_time=" + std::to_string(minTime);
    static char* args[] = {name.data(), time.data(), nullptr};
    int n = 2;
    benchmark::Initialize(&n, args);
}

namespace detail {

class LastRun : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                ms = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
    }
    double ms = -1;
};

inline std::string exactFilter(const std::string& name)
{
    std::string out = "^";
    for (char c : name) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out + "(/real_time|/manual_time|/iterations:[0-9]+)*$";
}

inline double runOne(const std::string& name)
{
    LastRun r;
    benchmark::RunSpecifiedBenchmarks(&r, exactFilter(name));
    return r.ms;
}

} // namespace detail

// The end of a program's main() after its rows: Google Benchmark's own detailed runs
// of the registered benchmarks, unless "--rows-only" was given (rowsOnly()). Answers
// the program's exit code.
inline int runDetailedUnlessRowsOnly(bool rowsOnly, int argc, char** argv)
{
    if (rowsOnly)
        return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// `ours` and `reference` are registered names ("BM_PenPiece/10"); an empty reference
// makes an absolute row against the frame budget.
inline Result compareRegistered(const Row& row, const std::string& ours, const std::string& reference)
{
    const bool hasRef = !reference.empty();
    detail::runOne(ours);
    if (hasRef)
        detail::runOne(reference);
    std::vector<double> a, b, ratios;
    for (int r = 0; r < rounds(); ++r) {
        double x = 0, y = 0;
        if (r % 2 == 0 || !hasRef) {
            x = detail::runOne(ours);
            y = hasRef ? detail::runOne(reference) : 16.0;
        } else {
            y = detail::runOne(reference);
            x = detail::runOne(ours);
        }
        if (x < 0 || y < 0) {
            std::printf("%s: a run failed or was not found (%s, %s)\n", row.hotPath.c_str(), ours.c_str(),
                        reference.c_str());
            return {};
        }
        a.push_back(x);
        b.push_back(y);
        ratios.push_back(x / y);
    }
    Result res{median(a), median(b), median(ratios)};
    printRow(row, res, hasRef);
    return res;
}

} // namespace inkora::bench
