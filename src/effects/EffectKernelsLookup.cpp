// The lookup looks: a 64³ colour cube read from the look's lookup picture, applied
// to the straight colour by trilinear interpolation between its cells. The cube
// keeps one 4-byte cell per colour (1 MiB, so it stays in a core's cache), and an
// opaque pixel takes its cells and weights from per-channel tables of its bytes.
#include "effects/EffectKernels.h"
#include "effects/EffectKernelsParts.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <QImage>

#ifdef INKORA_AVX2_BUILD
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace inkora::EffectKernels::parts {

using platform::PixelStorage;

namespace {

constexpr int kCells = 64;
constexpr int kGreenStep = kCells, kBlueStep = kCells * kCells;

struct Cube {
    bool ok = false;
    // Cell (r, g, b) at (b × 64 + g) × 64 + r: its blue, green, red bytes and a 0.
    std::vector<std::uint8_t> cells;
};

const Cube& cubeFor(GpuFilterKind kind)
{
    static std::mutex mutex;
    static Cube cubes[3];
    static bool loaded[3] = {false, false, false};
    const int i = kind == GpuFilterKind::LookupBrisolde ? 0 : kind == GpuFilterKind::LookupNovelune ? 1 : 2;
    std::lock_guard lock(mutex);
    if (!loaded[i]) {
        loaded[i] = true;
        const QString path = platform::Paths::join(platform::Paths::resources(), lookupFileName(kind));
        QImage img(path);
        if (img.width() != 512 || img.height() != 512) {
            INKORA_LOG(QStringLiteral("lookup picture missing: %1").arg(path));
        } else {
            img = img.convertToFormat(QImage::Format_RGB32);
            Cube& t = cubes[i];
            t.cells.resize(std::size_t(kCells) * kCells * kCells * 4);
            for (int b = 0; b < kCells; ++b)
                for (int g = 0; g < kCells; ++g) {
                    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine((b / 8) * 64 + g));
                    for (int r = 0; r < kCells; ++r) {
                        const QRgb c = line[(b % 8) * 64 + r];
                        std::uint8_t* cell = &t.cells[std::size_t((b * kCells + g) * kCells + r) * 4];
                        cell[0] = std::uint8_t(qBlue(c)), cell[1] = std::uint8_t(qGreen(c));
                        cell[2] = std::uint8_t(qRed(c)), cell[3] = 0;
                    }
                }
            t.ok = true;
        }
    }
    return cubes[i];
}

// A cube axis at a straight value: the lower cell and the weight of the upper.
struct Axis {
    int i0;
    float a;
};

INKORA_INLINE Axis axisAt(float v)
{
    const float f = std::min(1.f, std::max(0.f, v)) * 63.f; // NaN: 0
    const int i0 = std::min(int(f), kCells - 2);
    return {i0, f - float(i0)};
}

// The trilinear blend of the eight cells from `base` (lower red, green, blue):
// blue, green, red lanes in 0 … 255.
INKORA_INLINE F4 blendCells(const std::uint8_t* base, float ar, float ag, float ab)
{
    auto along = [&](const std::uint8_t* p) __attribute__((always_inline)) {
        const F4 a = widenF4(p), b = widenF4(p + 4);
        return a + (b - a) * ar;
    };
    const F4 x00 = along(base), x10 = along(base + kGreenStep * 4);
    const F4 x01 = along(base + kBlueStep * 4), x11 = along(base + (kBlueStep + kGreenStep) * 4);
    const F4 y0 = x00 + (x10 - x00) * ag, y1 = x01 + (x11 - x01) * ag;
    return y0 + (y1 - y0) * ab;
}

#ifdef INKORA_AVX2_BUILD
// The same blend in another order for AVX2: the two cells along red as one pair of
// eight lanes, the four pairs blended along green and blue, then the pair's halves.
[[gnu::always_inline]] INKORA_AVX2 inline F4 blendCellsWide(const std::uint8_t* base, float ar, float ag, float ab)
{
#define INKORA_CELL_PAIR(p) \
    _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))))
    const __m256 a = INKORA_CELL_PAIR(base), b = INKORA_CELL_PAIR(base + kGreenStep * 4);
    const __m256 c = INKORA_CELL_PAIR(base + kBlueStep * 4);
    const __m256 d = INKORA_CELL_PAIR(base + (kBlueStep + kGreenStep) * 4);
#undef INKORA_CELL_PAIR
    const __m256 g8 = _mm256_set1_ps(ag), b8 = _mm256_set1_ps(ab);
    const __m256 e = _mm256_fmadd_ps(_mm256_sub_ps(b, a), g8, a);
    const __m256 f = _mm256_fmadd_ps(_mm256_sub_ps(d, c), g8, c);
    const __m256 g = _mm256_fmadd_ps(_mm256_sub_ps(f, e), b8, e);
    const __m128 lo = _mm256_castps256_ps128(g), hi = _mm256_extractf128_ps(g, 1);
    return F4(_mm_fmadd_ps(_mm_sub_ps(hi, lo), _mm_set1_ps(ar), lo));
}
#endif

// Per channel byte of an opaque pixel: its lower cell's offset (bytes) and weight.
struct ByteAxes {
    int red[256], green[256], blue[256];
    float weight[256];
};

// One row of the look, built once per blend (the macro gives each build its own
// copy of the loop, so the AVX2 blend is inlined into AVX2 code only).
#define INKORA_LOOKUP_ROW(name, attr, blendCells)                                                                   \
    attr void name(const ByteAxes& t, const std::uint8_t* cells, const std::uint8_t* s, std::uint8_t* d, int w)      \
    {                                                                                                               \
        for (int x = 0; x < w; ++x, s += 4, d += 4) {                                                               \
            if (s[3] == 255) {                                                                                      \
                const std::uint8_t* base = cells + t.red[s[2]] + t.green[s[1]] + t.blue[s[0]];                      \
                F4 v = blendCells(base, t.weight[s[2]], t.weight[s[1]], t.weight[s[0]]);                            \
                v[3] = 255.f;                                                                                       \
                storeBytesF4(d, v + 0.5f); /* a blend of bytes stays within 0 … 255 */                              \
            } else if (s[3] == 0) {                                                                                 \
                std::memset(d, 0, 4);                                                                               \
            } else {                                                                                                \
                const F4 c = straightF4(s);                                                                         \
                const Axis r = axisAt(c[2]), g = axisAt(c[1]), b = axisAt(c[0]);                                    \
                const std::uint8_t* base = cells + std::size_t((b.i0 * kCells + g.i0) * kCells + r.i0) * 4;         \
                F4 v = blendCells(base, r.a, g.a, b.a) * (1.f / 255.f);                                             \
                v[3] = c[3];                                                                                        \
                storeStraightF4(d, v);                                                                              \
            }                                                                                                       \
        }                                                                                                           \
    }

INKORA_LOOKUP_ROW(lookupRowBase, , blendCells)
#ifdef INKORA_AVX2_BUILD
INKORA_LOOKUP_ROW(lookupRowAvx2, INKORA_AVX2, blendCellsWide)
#endif
#undef INKORA_LOOKUP_ROW

} // namespace

bool lookupLoaded(GpuFilterKind kind)
{
    return cubeFor(kind).ok;
}

bool lookup(GpuFilterKind kind, const PixelStorage& in, PixelStorage& out)
{
    const Cube& cube = cubeFor(kind);
    if (!cube.ok)
        return false;
    ByteAxes t;
    for (int v = 0; v < 256; ++v) {
        const Axis a = axisAt(std::min(1.f, float(v) * kReciprocals.v[255]));
        t.red[v] = a.i0 * 4;
        t.green[v] = a.i0 * kGreenStep * 4;
        t.blue[v] = a.i0 * kBlueStep * 4;
        t.weight[v] = a.a;
    }
    auto row = &lookupRowBase;
#ifdef INKORA_AVX2_BUILD
    if (haveAvx2())
        row = &lookupRowAvx2;
#endif
    const std::uint8_t* cells = cube.cells.data();
    forRows(in.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            row(t, cells, in.row(y), out.row(y), in.width());
    });
    return true;
}

} // namespace inkora::EffectKernels::parts
