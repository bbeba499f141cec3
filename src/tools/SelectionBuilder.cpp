#include "tools/SelectionBuilder.h"

#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace inkora {

namespace {

constexpr std::uint8_t kUntouched = 255;
constexpr std::uint8_t kReached = 254;
constexpr std::uint8_t kSelected = 0;

// Outcome of testing one pixel.
enum Verdict : int { Reject = 0, Pass = 1, PassAndSelect = 2 };

int floorToInt(double v)
{
    if (std::isnan(v))
        return -1; // reads as outside
    const double f = std::floor(v);
    if (f < static_cast<double>(INT_MIN))
        return INT_MIN;
    if (f > static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(f);
}

inline std::uint32_t loadPixel(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline int squaredDistance(std::uint32_t a, std::uint32_t b)
{
    int sum = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

inline int alphaVerdict(const std::uint8_t* p)
{
    const std::uint8_t a = p[3];
    if (a == 255)
        return Reject;
    return a < 128 ? PassAndSelect : Pass;
}

struct Bounds {
    int minRow = INT_MAX, maxRow = -1, minCol = INT_MAX, maxCol = -1;
};

// A scanline 4-connected fill. Every pixel reached as a neighbour of a passed pixel is
// tested once and marked at once (0 selected, 254 otherwise), which yields the same mask
// and bounds as visiting the pixels one by one through stacks, at a fraction of the cost.
template <class Test>
Bounds scanlineFill(std::uint8_t* mask, int width, int height, int seedX, int seedY, const Test& test)
{
    struct Range {
        int row, x0, x1; // inclusive columns
    };
    Bounds b;
    std::vector<Range> pending;
    pending.reserve(256);

    // Extends the passed pixel (x, row) to its whole run, marks the run and the rejected
    // pixels that end it, and queues the rows above and below.
    auto expand = [&](int row, int x) -> int {
        std::uint8_t* m = mask + static_cast<std::size_t>(row) * width;
        int xl = x;
        while (xl > 0 && m[xl - 1] == kUntouched) {
            const int t = test(static_cast<std::size_t>(row) * width + (xl - 1));
            if (t == Reject) {
                m[xl - 1] = kReached;
                break;
            }
            m[xl - 1] = t == PassAndSelect ? kSelected : kReached;
            --xl;
        }
        int xr = x;
        while (xr + 1 < width && m[xr + 1] == kUntouched) {
            const int t = test(static_cast<std::size_t>(row) * width + (xr + 1));
            if (t == Reject) {
                m[xr + 1] = kReached;
                break;
            }
            m[xr + 1] = t == PassAndSelect ? kSelected : kReached;
            ++xr;
        }
        b.minRow = std::min(b.minRow, row);
        b.maxRow = std::max(b.maxRow, row);
        b.minCol = std::min(b.minCol, xl);
        b.maxCol = std::max(b.maxCol, xr);
        if (row > 0)
            pending.push_back({row - 1, xl, xr});
        if (row + 1 < height)
            pending.push_back({row + 1, xl, xr});
        return xr;
    };

    expand(seedY, seedX);
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        std::uint8_t* m = mask + static_cast<std::size_t>(r.row) * width;
        const std::size_t rowStart = static_cast<std::size_t>(r.row) * width;
        for (int x = r.x0; x <= r.x1; ++x) {
            if (m[x] != kUntouched)
                continue;
            const int t = test(rowStart + x);
            if (t == Reject) {
                m[x] = kReached;
                continue;
            }
            m[x] = t == PassAndSelect ? kSelected : kReached;
            x = expand(r.row, x);
        }
    }
    return b;
}

} // namespace

SelectionBuilder::SelectionBuilder(const std::uint8_t* pixels, int width, int height, bool invertY, QPointF point,
                                   double tolerance, bool colorReplace, bool alphaOnly, bool smoothEdge)
    : m_pixels(pixels)
    , m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
    , m_invertY(invertY)
    , m_pickedX(floorToInt(point.x()))
    , m_pickedY(floorToInt(point.y()))
    , m_tolerance(toleranceFromPercentage(tolerance))
    , m_colorReplace(colorReplace)
    , m_alphaOnly(alphaOnly)
    , m_smoothEdge(smoothEdge)
{
    m_toleranceSquared = m_tolerance * m_tolerance;
    const std::size_t count = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    m_mask.assign(count, kUntouched);
    if (m_pixels && count > 0) {
        // The clamped lookup of the bitmap: flip first, then clamp into the bitmap.
        long long y = m_pickedY;
        if (m_invertY)
            y = static_cast<long long>(m_height) - 1 - y;
        const long long cx = std::clamp<long long>(m_pickedX, 0, m_width - 1);
        const long long cy = std::clamp<long long>(y, 0, m_height - 1);
        m_pickedPixel = loadPixel(m_pixels + (cx + cy * m_width) * 4);
    }
}

int SelectionBuilder::toleranceFromPercentage(double percentage)
{
    const double t = std::min(percentage / 100.0, 1.0);
    if (std::isnan(t) || t < static_cast<double>(0.005f))
        return 1;
    return static_cast<int>(t * 255.0);
}

QRectF SelectionBuilder::floodFillQuad()
{
    if (m_ran)
        return m_rect;
    m_ran = true;
    if (!m_pixels || m_pickedX < 0 || m_pickedY < 0 || m_pickedX >= m_width || m_pickedY >= m_height) {
        m_rect = QRectF();
        return m_rect;
    }
    m_rect = m_colorReplace ? doColorReplace() : doFloodFill();
    return m_rect;
}

QRectF SelectionBuilder::doColorReplace()
{
    const std::size_t workers = platform::Dispatch::workerCount(8);
    const int parts = static_cast<int>(std::min<std::size_t>(workers, static_cast<std::size_t>(m_height)));
    const int rowsPerPart = m_height / parts;
    const std::uint8_t* px = m_pixels;
    std::uint8_t* mask = m_mask.data();
    const int w = m_width;
    const bool alphaOnly = m_alphaOnly;
    const std::uint32_t picked = m_pickedPixel;
    const int tolSq = m_toleranceSquared;
    auto work = [&](std::size_t part) {
        const int first = static_cast<int>(part) * rowsPerPart;
        const int last = static_cast<int>(part) == parts - 1 ? m_height : first + rowsPerPart;
        const std::size_t begin = static_cast<std::size_t>(first) * w;
        const std::size_t end = static_cast<std::size_t>(last) * w;
        if (alphaOnly) {
            for (std::size_t i = begin; i < end; ++i)
                if (px[i * 4 + 3] != 255)
                    mask[i] = kSelected;
        } else {
            for (std::size_t i = begin; i < end; ++i)
                if (squaredDistance(loadPixel(px + i * 4), picked) < tolSq)
                    mask[i] = kSelected;
        }
    };
    if (parts <= 1)
        work(0);
    else
        platform::Dispatch::apply(static_cast<std::size_t>(parts), work, workers);
    return QRectF(0, 0, m_width, m_height);
}

QRectF SelectionBuilder::doFloodFill()
{
    const int seedRow = m_invertY ? m_height - 1 - m_pickedY : m_pickedY;
    const std::size_t seed = static_cast<std::size_t>(seedRow) * m_width + m_pickedX;
    const std::uint8_t* px = m_pixels;
    std::uint8_t* mask = m_mask.data();
    Bounds b;

    if (m_alphaOnly) {
        auto test = [px](std::size_t i) { return alphaVerdict(px + i * 4); };
        const int seedVerdict = test(seed);
        if (seedVerdict == Reject)
            return QRectF(0, 0, -m_width, 0);
        mask[seed] = seedVerdict == PassAndSelect ? kSelected : kReached;
        b = scanlineFill(mask, m_width, m_height, m_pickedX, seedRow, test);
        if (seedVerdict == Pass) {
            // The seed is marked reached only when a passed neighbour offered it again.
            const int x = m_pickedX;
            bool neighbourPassed = (x + 1 < m_width && test(seed + 1) != Reject) || (x > 0 && test(seed - 1) != Reject)
                || (seedRow > 0 && test(seed - m_width) != Reject)
                || (seedRow + 1 < m_height && test(seed + m_width) != Reject);
            if (!neighbourPassed)
                mask[seed] = kUntouched;
        }
    } else if (m_toleranceSquared <= 1) {
        // Exact matching: a squared distance below 1 means equal bytes.
        const std::uint32_t picked = m_pickedPixel;
        auto test = [px, picked](std::size_t i) { return loadPixel(px + i * 4) == picked ? PassAndSelect : Reject; };
        mask[seed] = kSelected;
        b = scanlineFill(mask, m_width, m_height, m_pickedX, seedRow, test);
    } else {
        const std::uint32_t picked = m_pickedPixel;
        const int tolSq = m_toleranceSquared;
        auto test = [px, picked, tolSq](std::size_t i) {
            return squaredDistance(loadPixel(px + i * 4), picked) < tolSq ? PassAndSelect : Reject;
        };
        mask[seed] = kSelected;
        b = scanlineFill(mask, m_width, m_height, m_pickedX, seedRow, test);
    }

    const int x = b.minCol;
    const int w = b.maxCol - b.minCol + 1;
    const int firstRow = b.minRow;
    const int lastRow = b.maxRow;
    const int h = std::abs(lastRow - firstRow) + 1;
    const int y = m_invertY ? m_height - (firstRow + h) : firstRow;
    return QRectF(x, y, w, h);
}

std::vector<std::uint8_t> SelectionBuilder::takeMaskAndGetRect(QRectF* rect)
{
    const QRectF r = floodFillQuad();
    if (rect)
        *rect = r;
    return std::move(m_mask);
}

} // namespace inkora
