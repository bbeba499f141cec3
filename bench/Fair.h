// Interleaved, like-for-like timing shared by the benchmark programs.
//
// compare() runs our code and a reference doing the same work on the same bytes in
// alternating order (ours, reference, reference, ours, …) after one equal warm-up
// call each, so machine drift and a loaded machine hit both alike. Each round times
// a batch of calls (the same count for both sides) long enough to rise above the
// clock; the row reports the median time of a call for each side and the median of
// the per-round ratios ours ÷ reference.
//
// Every row is printed twice: a readable line, and a tab-separated line starting with
// "ROW" that bench/run.sh gathers into its table:
//   ROW <hot path> <ours ms> <reference ms> <ratio> <threads> <sizes> <reference> <goal>
// The threads column is one number when both sides use that many, else "ours / theirs"
// (a reference that cannot use more than one says 1). A row without a library doing
// the same work (absolute()) compares against the 16 ms frame budget instead. A row
// whose reference does less or other work is shown for information: its goal is "-"
// and its label says what differs.
//
// INKORA_BENCH_ROUNDS sets the number of rounds (at least 5, default 7);
// "--rows-only" on a program's command line skips its detailed runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace inkora::bench {

struct Row {
    std::string hotPath;   // what is measured
    std::string reference; // who does the same work
    int threads = 1;       // the thread count our side uses
    std::string sizes;     // the sizes of the work
    std::string goal;      // e.g. "<= 1.2", empty when there is none
    int referenceThreads = 0; // the reference's thread count when it differs from ours (0: the same)
};

// "8" when both sides use 8 threads, "8 / 1" when the reference uses one.
inline std::string threadsText(const Row& row, bool hasReference)
{
    if (!hasReference || row.referenceThreads <= 0 || row.referenceThreads == row.threads)
        return std::to_string(row.threads);
    return std::to_string(row.threads) + " / " + std::to_string(row.referenceThreads);
}

inline double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline int rounds()
{
    const char* env = std::getenv("INKORA_BENCH_ROUNDS");
    const int n = env ? std::atoi(env) : 7;
    return std::max(5, n);
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Removes "--rows-only" from the arguments; true when it was there.
inline bool rowsOnly(int& argc, char** argv)
{
    bool found = false;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rows-only") == 0)
            found = true;
        else
            argv[out++] = argv[i];
    }
    argc = out;
    return found;
}

struct Result {
    double oursMs = 0;
    double referenceMs = 0;
    double ratio = 0;
};

inline void printRow(const Row& row, const Result& r, bool hasReference)
{
    const std::string threads = threadsText(row, hasReference);
    if (hasReference)
        std::printf("%s: ours %.3f ms, %s %.3f ms, ratio %.2f (threads %s, %s, median of %d interleaved rounds)%s%s\n",
                    row.hotPath.c_str(), r.oursMs, row.reference.c_str(), r.referenceMs, r.ratio, threads.c_str(),
                    row.sizes.c_str(), rounds(), row.goal.empty() ? "" : ", goal ", row.goal.c_str());
    else
        std::printf("%s: ours %.3f ms against the %.0f ms frame budget, ratio %.2f (threads %s, %s, median of %d "
                    "rounds)\n",
                    row.hotPath.c_str(), r.oursMs, r.referenceMs, r.ratio, threads.c_str(), row.sizes.c_str(), rounds());
    std::printf("ROW\t%s\t%.3f\t%.3f\t%.2f\t%s\t%s\t%s\t%s\n", row.hotPath.c_str(), r.oursMs, r.referenceMs, r.ratio,
                threads.c_str(), row.sizes.c_str(), hasReference ? row.reference.c_str() : "frame budget",
                row.goal.empty() ? "-" : row.goal.c_str());
    std::fflush(stdout);
}

// A row measured by the program itself (whole processes, a server round trip): the
// medians it took, printed like compare()'s rows. A reference time of 0 or less (the
// tool is missing) prints the row without a reference and without its goal.
inline void reportRow(Row row, double oursMs, double referenceMs, double ratio)
{
    if (referenceMs <= 0) {
        std::printf("%s: ours %.3f ms (%s not installed)\n", row.hotPath.c_str(), oursMs, row.reference.c_str());
        row.reference += " (not installed)";
        row.goal.clear();
        std::printf("ROW\t%s\t%.3f\t-\t-\t%s\t%s\t%s\t-\n", row.hotPath.c_str(), oursMs,
                    threadsText(row, false).c_str(), row.sizes.c_str(), row.reference.c_str());
        std::fflush(stdout);
        return;
    }
    printRow(row, {oursMs, referenceMs, ratio}, true);
}

// The same from the interleaved rounds' times (ours[i] and reference[i] from one
// round): their medians and the median of the per-round ratios. An empty or
// non-positive reference means the tool is missing.
inline void reportRounds(const Row& row, const std::vector<double>& ours, const std::vector<double>& reference)
{
    std::vector<double> ratios;
    bool haveReference = !reference.empty();
    for (std::size_t i = 0; i < ours.size() && i < reference.size(); ++i) {
        if (reference[i] <= 0)
            haveReference = false;
        else
            ratios.push_back(ours[i] / reference[i]);
    }
    reportRow(row, median(ours), haveReference ? median(reference) : 0, median(ratios));
}

// `prepare`, when given, runs untimed before every timed call of either side (e.g.
// to dirty what a flush writes, or to drop the page cache for a cold read).
struct Options {
    double batchMs = 20;                 // each round's batch lasts at least this long
    int maxBatch = 2000;                 // … with at most this many calls
    std::function<void()> prepare;       // untimed, before each call
    std::function<void()> prepareRef;    // untimed, before each reference call (else `prepare`)
};

namespace detail {

inline double timeBatch(const std::function<void()>& fn, int n, const std::function<void()>& prepare)
{
    if (!prepare) {
        const double t0 = nowMs();
        for (int i = 0; i < n; ++i)
            fn();
        return (nowMs() - t0) / n;
    }
    double total = 0;
    for (int i = 0; i < n; ++i) {
        prepare();
        const double t0 = nowMs();
        fn();
        total += nowMs() - t0;
    }
    return total / n;
}

} // namespace detail

inline Result compare(const Row& row, const std::function<void()>& ours, const std::function<void()>& reference,
                      const Options& opt = {})
{
    const auto& prepRef = opt.prepareRef ? opt.prepareRef : opt.prepare;
    // Equal warm-up: one call each, which also sizes the batch.
    const double wOurs = detail::timeBatch(ours, 1, opt.prepare);
    const double wRef = detail::timeBatch(reference, 1, prepRef);
    const double fastest = std::max(1e-4, std::min(wOurs, wRef));
    const int batch = std::clamp(int(std::ceil(opt.batchMs / fastest)), 1, opt.maxBatch);
    std::vector<double> a, b, ratios;
    for (int r = 0; r < rounds(); ++r) {
        double x, y;
        if (r % 2 == 0) {
            x = detail::timeBatch(ours, batch, opt.prepare);
            y = detail::timeBatch(reference, batch, prepRef);
        } else {
            y = detail::timeBatch(reference, batch, prepRef);
            x = detail::timeBatch(ours, batch, opt.prepare);
        }
        a.push_back(x);
        b.push_back(y);
        ratios.push_back(y > 0 ? x / y : 0);
    }
    Result res{median(a), median(b), median(ratios)};
    printRow(row, res, true);
    return res;
}

// A hot path no library does alike: its time against the frame budget.
inline Result absolute(const Row& row, const std::function<void()>& ours, const Options& opt = {},
                       double budgetMs = 16.0)
{
    const double w = detail::timeBatch(ours, 1, opt.prepare);
    const int batch = std::clamp(int(std::ceil(opt.batchMs / std::max(1e-4, w))), 1, opt.maxBatch);
    std::vector<double> a;
    for (int r = 0; r < rounds(); ++r)
        a.push_back(detail::timeBatch(ours, batch, opt.prepare));
    Result res{median(a), budgetMs, median(a) / budgetMs};
    printRow(row, res, false);
    return res;
}

} // namespace inkora::bench
