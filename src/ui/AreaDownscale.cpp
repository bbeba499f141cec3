#include "ui/AreaDownscale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace inkora {

using platform::Image;
using platform::ImagePtr;
using platform::PixelStorage;

namespace {

// Four 32-bit lanes: one pixel's B, G, R and A while it is summed.
typedef std::uint32_t Lanes __attribute__((vector_size(16)));
typedef std::uint8_t Bytes4 __attribute__((vector_size(4)));

// Weights are fixed point with kBits fraction bits; the weights of one new pixel add
// up to exactly 1 << kBits, so a flat area keeps its exact value.
constexpr int kBits = 14;
constexpr std::uint32_t kOne = 1u << kBits;

// For every new pixel along one axis: the first source index it reads and `taps`
// weights (zero where it reads nothing). The span always lies inside the source.
struct Axis {
    int taps = 0;
    std::vector<int> first;
    std::vector<std::uint32_t> weights;
};

Axis makeAxis(int source, int target)
{
    Axis a;
    const double step = double(source) / target;
    a.taps = int(std::ceil(step)) + 1;
    a.taps = std::min(a.taps, source);
    a.first.resize(std::size_t(target));
    a.weights.assign(std::size_t(target) * std::size_t(a.taps), 0);
    for (int i = 0; i < target; ++i) {
        const double from = i * step, to = std::min(double(source), (i + 1) * step);
        const int begin = std::min(int(std::floor(from)), source - 1);
        const int end = std::min(source, int(std::ceil(to)));
        // Start early enough that `taps` pixels from `begin` stay inside the source.
        const int start = std::min(begin, source - a.taps);
        std::uint32_t* w = a.weights.data() + std::size_t(i) * std::size_t(a.taps);
        std::uint32_t sum = 0;
        int largest = begin - start;
        for (int s = begin; s < end; ++s) {
            const double cover = std::min(to, double(s + 1)) - std::max(from, double(s));
            const auto q = std::uint32_t(std::lround(std::max(0.0, cover) / step * kOne));
            w[s - start] = q;
            sum += q;
            if (q > w[largest])
                largest = s - start;
        }
        // Rounding leftovers go to the largest weight.
        w[largest] += kOne - sum;
        a.first[std::size_t(i)] = start;
    }
    return a;
}

inline Lanes load(const std::uint8_t* p)
{
    Bytes4 b;
    std::memcpy(&b, p, 4);
    return __builtin_convertvector(b, Lanes);
}

} // namespace

ImagePtr areaDownscaledImage(const Image& image, int width, int height, bool mirrorDown)
{
    const int sw = image.pixelWidth(), sh = image.pixelHeight();
    if (image.isNull() || width < 1 || height < 1 || width > sw || height > sh)
        return nullptr;
    const std::size_t rowBytes = std::size_t(width) * 4;
    // Every byte is written below: no need to clear the block first.
    std::shared_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[rowBytes * std::size_t(height)]);
    if (!block)
        return nullptr;
    auto out = PixelStorage::wrap(std::move(block), width, height, int(rowBytes));
    if (!out)
        return nullptr;

    const Axis ax = makeAxis(sw, width);
    const Axis ay = makeAxis(sh, height);
    const std::size_t lanes = std::size_t(width);
    // One source row summed across (8 fraction bits kept), and the new row summed down.
    std::unique_ptr<Lanes[]> across(new (std::nothrow) Lanes[lanes]);
    std::unique_ptr<Lanes[]> spare(new (std::nothrow) Lanes[lanes]);
    std::unique_ptr<Lanes[]> down(new (std::nothrow) Lanes[lanes]);
    if (!across || !spare || !down)
        return nullptr;
    int acrossRow = -1, spareRow = -1;

    const auto sumAcross = [&](int sy, Lanes* dst) {
        const std::uint8_t* src = image.pixels()->row(sy);
        const int taps = ax.taps;
        const std::uint32_t* w = ax.weights.data();
        for (std::size_t x = 0; x < lanes; ++x, w += taps) {
            const std::uint8_t* p = src + std::size_t(ax.first[x]) * 4;
            Lanes sum = load(p) * w[0];
            for (int k = 1; k < taps; ++k)
                sum += load(p + std::size_t(k) * 4) * w[k];
            dst[x] = (sum + (1u << (kBits - 9))) >> (kBits - 8);
        }
    };

    for (int y = 0; y < height; ++y) {
        const int start = ay.first[std::size_t(y)];
        const std::uint32_t* w = ay.weights.data() + std::size_t(y) * std::size_t(ay.taps);
        bool first = true;
        for (int k = 0; k < ay.taps; ++k) {
            if (w[k] == 0)
                continue;
            const int sy = start + k;
            // Neighbouring new rows share their border source row: sum it across once.
            if (sy == spareRow) {
                std::swap(across, spare);
                std::swap(acrossRow, spareRow);
            } else if (sy != acrossRow) {
                std::swap(across, spare);
                std::swap(acrossRow, spareRow);
                sumAcross(sy, across.get());
                acrossRow = sy;
            }
            const Lanes* a = across.get();
            Lanes* d = down.get();
            const std::uint32_t wk = w[k];
            if (first) {
                for (std::size_t x = 0; x < lanes; ++x)
                    d[x] = a[x] * wk;
                first = false;
            } else {
                for (std::size_t x = 0; x < lanes; ++x)
                    d[x] += a[x] * wk;
            }
        }
        std::uint8_t* row = out->row(mirrorDown ? height - 1 - y : y);
        const Lanes* d = down.get();
        constexpr int shift = kBits + 8;
        for (std::size_t x = 0; x < lanes; ++x) {
            const Lanes v = (d[x] + (1u << (shift - 1))) >> shift;
            const Bytes4 b = __builtin_convertvector(v, Bytes4);
            std::memcpy(row + x * 4, &b, 4);
        }
    }
    return Image::create(std::move(out), 1.0);
}

} // namespace inkora
