#include "tools/SelectionBuilder.h"

#include "base/MutableUIImage.h"
#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

namespace inkora {

namespace {

constexpr std::uint8_t kUntouched = 255;
constexpr std::uint8_t kReached = 254;
constexpr std::uint8_t kSelected = 0;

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

struct Bounds {
    int minRow = INT_MAX, maxRow = -1, minCol = INT_MAX, maxCol = -1;
};

// A span fill (4-connected). Passing pixels are found a whole horizontal run at a time;
// each run is marked at once (0 selected, 254 otherwise), as is every rejected pixel met
// as a neighbour of a run, and the rows above and below are scanned only where they can
// hold new neighbours. This yields the same mask and bounds as visiting the pixels one
// by one through stacks, at a fraction of the cost. The seed must already be known to
// pass; its own mark is the caller's.
template <class Test, class Mark>
Bounds spanFill(std::uint8_t* mask, int width, int height, int seedX, int seedRow, const Test& passes,
                const Mark& markRun)
{
    struct Range {
        int row, x0, x1, dir; // scan `row` over x0…x1 (inclusive); the run that queued it lies at row − dir
    };
    Bounds b;
    std::vector<Range> pending;
    pending.reserve(1024);

    // Extends the passing pixel (x, row) to its whole run and marks it and the rejected
    // pixels at its ends.
    auto run = [&](int row, int x, int& left, int& right) {
        const std::size_t rowStart = static_cast<std::size_t>(row) * width;
        std::uint8_t* m = mask + rowStart;
        int xl = x;
        while (xl > 0 && passes(rowStart + xl - 1))
            --xl;
        int xr = x;
        while (xr + 1 < width && passes(rowStart + xr + 1))
            ++xr;
        markRun(m, rowStart, xl, xr);
        if (xl > 0)
            m[xl - 1] = kReached;
        if (xr + 1 < width)
            m[xr + 1] = kReached;
        b.minRow = std::min(b.minRow, row);
        b.maxRow = std::max(b.maxRow, row);
        b.minCol = std::min(b.minCol, xl);
        b.maxCol = std::max(b.maxCol, xr);
        left = xl;
        right = xr;
    };
    auto queue = [&](int row, int x0, int x1, int dir) {
        if (row >= 0 && row < height && x0 <= x1)
            pending.push_back({row, x0, x1, dir});
    };

    int l, r;
    run(seedRow, seedX, l, r);
    queue(seedRow + 1, l, r, 1);
    queue(seedRow - 1, l, r, -1);
    while (!pending.empty()) {
        const Range g = pending.back();
        pending.pop_back();
        const std::size_t rowStart = static_cast<std::size_t>(g.row) * width;
        std::uint8_t* m = mask + rowStart;
        for (int x = g.x0; x <= g.x1; ++x) {
            if (m[x] != kUntouched)
                continue;
            if (!passes(rowStart + x)) {
                m[x] = kReached;
                continue;
            }
            run(g.row, x, l, r);
            queue(g.row + g.dir, l, r, g.dir);
            // Where the new run reaches past the run that queued this row, the row it
            // came from holds neighbours nobody has looked at yet.
            queue(g.row - g.dir, l, g.x0 - 1, -g.dir);
            queue(g.row - g.dir, g.x1 + 1, r, -g.dir);
            x = r + 1;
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

SelectionBuilder::SelectionBuilder(const MutableUIImage& bitmap, QPointF point, double tolerance, bool colorReplace,
                                   bool alphaOnly, bool smoothEdge)
    : SelectionBuilder(bitmap.rawData(), bitmap.width(), bitmap.height(), bitmap.invertY(), point, tolerance,
                       colorReplace, alphaOnly, smoothEdge)
{
}

void SelectionBuilder::installAsFloodFillEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FloodFillEngine engine;
        engine.newMask = [](const MutableUIImage& image, const QPointF& point, double tolerance, bool colorReplace,
                            bool alphaOnly, QRectF* rect) {
            SelectionBuilder builder(image, point, tolerance, colorReplace, alphaOnly, false);
            return builder.newMaskAndGetRect(rect);
        };
        engine.maskBounds = [](const MutableUIImage& image, const QPointF& point, double tolerance,
                               bool colorReplace, bool alphaOnly) {
            SelectionBuilder builder(image, point, tolerance, colorReplace, alphaOnly, false);
            return builder.maskBounds();
        };
        MutableUIImage::setFloodFillEngine(std::move(engine));
    });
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
        } else if (tolSq == 1) {
            // Only the picked colour itself: a plain comparison the compiler can widen.
            for (std::size_t i = begin; i < end; ++i)
                mask[i] = loadPixel(px + i * 4) == picked ? kSelected : kUntouched;
        } else {
            // Every mask byte is written (it starts untouched), without a branch a pixel.
            for (std::size_t i = begin; i < end; ++i)
                mask[i] = squaredDistance(loadPixel(px + i * 4), picked) < tolSq ? kSelected : kUntouched;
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
        auto passes = [px](std::size_t i) { return px[i * 4 + 3] != 255; };
        auto markRun = [px](std::uint8_t* m, std::size_t rowStart, int x0, int x1) {
            for (int x = x0; x <= x1; ++x)
                m[x] = px[(rowStart + x) * 4 + 3] < 128 ? kSelected : kReached;
        };
        if (!passes(seed))
            return QRectF(0, 0, -m_width, 0);
        b = spanFill(mask, m_width, m_height, m_pickedX, seedRow, passes, markRun);
        if (mask[seed] == kReached) {
            // A seed that passes without being selected is marked only when a passing
            // neighbour offers it again.
            const int x = m_pickedX;
            const bool neighbourPassed = (x + 1 < m_width && passes(seed + 1)) || (x > 0 && passes(seed - 1))
                || (seedRow > 0 && passes(seed - m_width)) || (seedRow + 1 < m_height && passes(seed + m_width));
            if (!neighbourPassed)
                mask[seed] = kUntouched;
        }
    } else {
        auto selectRun = [](std::uint8_t* m, std::size_t, int x0, int x1) {
            std::memset(m + x0, kSelected, static_cast<std::size_t>(x1 - x0 + 1));
        };
        const std::uint32_t picked = m_pickedPixel;
        if (m_toleranceSquared <= 1) {
            // Exact matching: a squared distance below 1 means equal bytes.
            auto passes = [px, picked](std::size_t i) { return loadPixel(px + i * 4) == picked; };
            b = spanFill(mask, m_width, m_height, m_pickedX, seedRow, passes, selectRun);
        } else {
            const int tolSq = m_toleranceSquared;
            auto passes = [px, picked, tolSq](std::size_t i) {
                return squaredDistance(loadPixel(px + i * 4), picked) < tolSq;
            };
            b = spanFill(mask, m_width, m_height, m_pickedX, seedRow, passes, selectRun);
        }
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

platform::ImageMask SelectionBuilder::newMaskAndGetRect(QRectF* rect)
{
    std::vector<std::uint8_t> mask = takeMaskAndGetRect(rect);
    if (mask.empty())
        return platform::ImageMask();
    return platform::ImageMask::create(m_width, m_height, mask.data(), m_width, platform::ImageMask::Kind::ImageMask);
}

} // namespace inkora
