// Flood fill of a 4096 × 4096 bitmap by the selection builder, next to OpenCV's
// cv::floodFill (4-connected, mask only, exact matching) over the very same bytes
// (seen as one 32-bit channel a pixel). Two pictures: one uniform area, and a maze of
// 3-pixel corridors whose single region snakes through the whole bitmap.
#include "platform/foundation/Dispatch.h"
#include "tools/SelectionBuilder.h"

#include <benchmark/benchmark.h>
#include "FairGBench.h"

#if INKORA_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// Fills compare pixels exactly here, so all that matters is that the wall's value differs from the
// corridor's.
constexpr std::uint32_t kWall = 0xFF000000u;

std::vector<std::uint32_t> uniformPicture()
{
    return std::vector<std::uint32_t>(static_cast<std::size_t>(kSide) * kSide, kWhite);
}

// A perfect maze (random depth-first carving) on cells of 4 pixels: 3 pixels of corridor
// and 1 of wall, so every corridor pixel is connected to every other one.
std::vector<std::uint32_t> mazePicture()
{
    // Everything starts as wall and the corridors are cut out of it. The 4096 pixels of a side
    // give 1024 cells.
    std::vector<std::uint32_t> px(static_cast<std::size_t>(kSide) * kSide, kWall);
    const int cells = kSide / 4;
    std::vector<char> seen(static_cast<std::size_t>(cells) * cells, 0);
    // The fixed seed gives the same maze on every run, so times can be compared between runs.
    std::mt19937 rng(42);
    auto carve = [&](int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                px[static_cast<std::size_t>(y) * kSide + x] = kWhite;
    };
    // The path back to the start is kept in a vector instead of by recursion, since it can grow to
    // a large part of the 1024 × 1024 cells and would be too deep for the call stack.
    std::vector<std::pair<int, int>> stack{{0, 0}};
    seen[0] = 1;
    carve(0, 0, 3, 3);
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    while (!stack.empty()) {
        // The pair is copied, not referenced, because the push_back below may move the vector's
        // storage.
        auto [cx, cy] = stack.back();
        int options[4], n = 0;
        for (int d = 0; d < 4; ++d) {
            const int nx = cx + dx[d], ny = cy + dy[d];
            if (nx >= 0 && ny >= 0 && nx < cells && ny < cells && !seen[static_cast<std::size_t>(ny) * cells + nx])
                options[n++] = d;
        }
        // A dead end: step back to the previous cell and try its other neighbours. The loop ends
        // once the start cell itself has been popped. Past this point n is at least 1, so the
        // remainder below never divides by zero.
        if (n == 0) {
            stack.pop_back();
            continue;
        }
        const int d = options[rng() % n];
        const int nx = cx + dx[d], ny = cy + dy[d];
        // Marked as soon as it is chosen, so a cell is entered just once. The passages therefore
        // form a tree: one way between two cells and no loops.
        seen[static_cast<std::size_t>(ny) * cells + nx] = 1;
        // Cell n covers pixels 4n to 4n + 2. The last one, 1023, ends at pixel 4094, which leaves
        // column and row 4095 as wall.
        carve(nx * 4, ny * 4, 3, 3);
        // Open the wall between the two cells.
        carve(std::min(cx, nx) * 4 + (dx[d] ? 3 : 0), std::min(cy, ny) * 4 + (dy[d] ? 3 : 0), dx[d] ? 1 : 3, dy[d] ? 1 : 3);
        // The new cell becomes the top of the stack, so the corridor goes on from it before older
        // cells are tried again.
        stack.push_back({nx, ny});
    }
    return px;
}

// Builds a picture on first use and keeps it, so the benchmarks fetch it before their timed loops
// and both sides read the same memory. 0 is the uniform area and any other number the maze.
// References stay valid when another picture is added, as a map doesn't move its entries.
const std::vector<std::uint32_t>& picture(int which)
{
    static std::map<int, std::vector<std::uint32_t>> cache;
    auto it = cache.find(which);
    if (it == cache.end())
        it = cache.emplace(which, which == 0 ? uniformPicture() : mazePicture()).first;
    return it->second;
}

// CPU times by benchmark name, such as "BM_SelectionBuilder/1". RatioReporter fills it during the
// run and main reads it afterwards; a name that never ran reads as 0.
std::map<std::string, double>& results()
{
    static std::map<std::string, double> r;
    return r;
}

void BM_SelectionBuilder(benchmark::State& state)
{
    const auto& px = picture(static_cast<int>(state.range(0)));
    long selected = 0;
    for (auto _ : state) {
        // The builder is made anew in each iteration, so its set-up is part of the measured time,
        // like the clearing of the mask on OpenCV's side.
        inkora::SelectionBuilder b(reinterpret_cast<const std::uint8_t*>(px.data()), kSide, kSide, true, {1, 1}, 0,
                                   false, false, false);
        QRectF r;
        auto mask = b.takeMaskAndGetRect(&r);
        benchmark::DoNotOptimize(mask.data());
        selected = static_cast<long>(r.width());
    }
    // Both benchmarks report the width of the area found, so a fill that covers a different area
    // shows up beside the times.
    state.counters["rect_w"] = static_cast<double>(selected);
}

#if INKORA_HAVE_OPENCV
void BM_OpenCvFloodFill(benchmark::State& state)
{
    const auto& px = picture(static_cast<int>(state.range(0)));
    // The matrix is a view of the shared picture, not a copy. Casting away const is possible
    // because the mask-only flag keeps floodFill from writing to the image.
    cv::Mat image(kSide, kSide, CV_32SC1, const_cast<std::uint32_t*>(px.data()));
    // floodFill wants a mask with a border of one pixel on every side, hence the 2 extra rows and
    // columns.
    cv::Mat mask(kSide + 2, kSide + 2, CV_8UC1);
    long selected = 0;
    for (auto _ : state) {
        // Non-zero mask pixels stop the fill, so without clearing, the second iteration would find
        // its area already closed.
        mask.setTo(0);
        cv::Rect r;
        // The builder's seed {1, 1} is matched by row 4096 - 2 = 4094 here, the same row counted
        // from the other end. It is a corridor in the maze, as the last cell covers rows 4092 to
        // 4094. The flags ask for 4 neighbours and for 255 as the value written to the mask.
        cv::floodFill(image, mask, cv::Point(1, kSide - 2), cv::Scalar(0), &r, cv::Scalar(0), cv::Scalar(0),
                      4 | cv::FLOODFILL_MASK_ONLY | (255 << 8));
        benchmark::DoNotOptimize(mask.data);
        selected = r.width;
    }
    state.counters["rect_w"] = static_cast<double>(selected);
}
#endif

#if INKORA_HAVE_OPENCV
// The fill tool's two masks on a 2048² picture (the maze's top-left quarter): the
// colour-replace mask against cv::inRange of the picked colour, and the fill preview
// (connected area) against cv::floodFill, exact matching, mask only.
void fillRows()
{
    constexpr int n = 2048;
    const auto& maze = picture(1);
    std::vector<std::uint32_t> px(std::size_t(n) * n);
    // Copies 2048 pixels from the start of each of the first 2048 rows; the source advances by its
    // own row length of 4096. Corridors that ran through the rest of the maze are cut here, so the
    // connected area may be smaller than all the white pixels together.
    for (int y = 0; y < n; ++y)
        std::memcpy(px.data() + std::size_t(y) * n, maze.data() + std::size_t(y) * kSide, std::size_t(n) * 4);
    const int workers = int(inkora::platform::Dispatch::workerCount(8));
    // Gives OpenCV the same number of threads as the worker count named in the row.
    cv::setNumThreads(workers);
    // Two views of the same bytes: inRange compares four 8-bit channels, while floodFill takes the
    // whole pixel as one 32-bit value.
    cv::Mat image(n, n, CV_8UC4, px.data());
    cv::Mat single(n, n, CV_32SC1, px.data());
    cv::Mat mask(n, n, CV_8UC1), fillMask(n + 2, n + 2, CV_8UC1);
    const std::uint32_t picked = px[std::size_t(1) * n + 1];
    // The picked colour is split in memory order, which is also the channel order of the
    // four-channel view. Pixel (1, 1) lies in the first cell, so it is a corridor pixel.
    const auto* b = reinterpret_cast<const std::uint8_t*>(&picked);
    const cv::Scalar colour(b[0], b[1], b[2], b[3]);
    auto ours = [&](bool colorReplace) {
        inkora::SelectionBuilder sb(reinterpret_cast<const std::uint8_t*>(px.data()), n, n, false, {1, 1}, 0,
                                    colorReplace, false, false);
        QRectF r;
        auto m = sb.takeMaskAndGetRect(&r);
        benchmark::DoNotOptimize(m.data());
    };
    // The same colour serves as lower and upper bound, which makes inRange an exact match.
    inkora::bench::compare({"colour-replace fill mask", "cv::inRange", workers, "2048^2 maze", "<= 1.0"},
                           [&] { ours(true); }, [&] { cv::inRange(image, colour, colour, mask); });
    inkora::bench::compare({"fill preview mask", "cv::floodFill mask only", 1, "2048^2 maze", "<= 1.0"},
                           [&] { ours(false); },
                           [&] {
                               fillMask.setTo(0);
                               cv::Rect r;
                               cv::floodFill(single, fillMask, cv::Point(1, 1), cv::Scalar(0), &r, cv::Scalar(0),
                                             cv::Scalar(0), 4 | cv::FLOODFILL_MASK_ONLY | (255 << 8));
                           });
}
#endif

// Notes each run's time for the ratios and then prints the usual console output. Both benchmarks
// are registered in milliseconds, so their times can be divided directly.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            results()[run.benchmark_name()] = run.GetAdjustedCPUTime(); // CPU time: steadier on a shared machine
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// The argument selects the picture and becomes part of the name: "/0" is the uniform area, "/1"
// the maze. main builds the same names to look up results.
BENCHMARK(BM_SelectionBuilder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#if INKORA_HAVE_OPENCV
BENCHMARK(BM_OpenCvFloodFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char** argv)
{
    // Rows-only runs end inside this block; otherwise the registered benchmarks run as usual and
    // the ratios are printed after them.
    if (inkora::bench::rowsOnly(argc, argv)) {
        inkora::bench::initializeForRows(argv[0]);
#if INKORA_HAVE_OPENCV
        fillRows();
#endif
        // The order must follow the numbers that picture() takes, as the index is also the
        // benchmark's argument.
        const char* names[] = {"whole area", "maze"};
        for (int i = 0; i < 2; ++i)
#if INKORA_HAVE_OPENCV
            inkora::bench::compareRegistered({std::string("flood fill ") + names[i], "cv::floodFill mask only", 1,
                                              "4096^2", "<= 1.0"},
                                             "BM_SelectionBuilder/" + std::to_string(i),
                                             "BM_OpenCvFloodFill/" + std::to_string(i));
#else
            inkora::bench::compareRegistered({std::string("flood fill ") + names[i], "", 1, "4096^2", ""},
                                             "BM_SelectionBuilder/" + std::to_string(i), "");
#endif
        benchmark::Shutdown();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
#if INKORA_HAVE_OPENCV
    const char* names[] = {"whole area", "maze"};
    for (int i = 0; i < 2; ++i) {
        const double ours = results()["BM_SelectionBuilder/" + std::to_string(i)];
        const double theirs = results()["BM_OpenCvFloodFill/" + std::to_string(i)];
        // A benchmark left out by a command-line filter has no time, so its ratio is skipped
        // instead of dividing by zero.
        if (ours > 0 && theirs > 0)
            std::printf("flood fill 4096^2 %s: ours/OpenCV = %.3f (below 1 is faster)\n", names[i], ours / theirs);
    }
#else
    std::printf("OpenCV not found: no reference ratio\n");
#endif
    return 0;
}
