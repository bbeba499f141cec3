#include "overlays/CollageHoles.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace inkora {

namespace {
constexpr std::uint8_t kUnreached = 255;
constexpr std::uint8_t kCrossed = 254;
constexpr std::uint8_t kHole = 0;
} // namespace

CollageHoleRegion findCollageHoleRegion(const std::uint8_t* bgra, int width, int height, int bytesPerRow,
                                        const QPointF& point)
{
    CollageHoleRegion region;
    if (!bgra || width < 1 || height < 1 || bytesPerRow < width * 4 || !std::isfinite(point.x()) ||
        !std::isfinite(point.y()))
        return region;
    const double fx = std::floor(point.x()), fy = std::floor(point.y());
    if (fx < 0 || fy < 0 || fx >= width || fy >= height)
        return region;
    region.width = width;
    region.height = height;
    region.samples.assign(std::size_t(width) * std::size_t(height), kUnreached);
    std::uint8_t* marks = region.samples.data();
    auto alphaAt = [&](int x, int y) { return bgra[std::size_t(y) * std::size_t(bytesPerRow) + std::size_t(x) * 4 + 3]; };
    auto open = [&](int x, int y) {
        return marks[std::size_t(y) * std::size_t(width) + std::size_t(x)] == kUnreached && alphaAt(x, y) != 255;
    };

    int minX = width, minY = height, maxX = -1, maxY = -1;
    // Scanline fill: each run of open pixels on a row is filled at once, then the
    // rows above and below are searched for runs touching it (4-connected).
    std::vector<std::pair<int, int>> stack;
    stack.emplace_back(int(fx), int(fy));
    while (!stack.empty()) {
        const auto [sx, y] = stack.back();
        stack.pop_back();
        if (!open(sx, y))
            continue;
        int left = sx, right = sx;
        while (left > 0 && open(left - 1, y))
            --left;
        while (right + 1 < width && open(right + 1, y))
            ++right;
        std::uint8_t* row = marks + std::size_t(y) * std::size_t(width);
        for (int x = left; x <= right; ++x)
            row[x] = alphaAt(x, y) < 128 ? kHole : kCrossed;
        minX = std::min(minX, left);
        maxX = std::max(maxX, right);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= height)
                continue;
            bool inRun = false;
            for (int x = left; x <= right; ++x) {
                const bool o = open(x, ny);
                if (o && !inRun)
                    stack.emplace_back(x, ny);
                inRun = o;
            }
        }
    }
    if (maxX >= 0)
        region.rect = QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    return region;
}

bool collageFrameHasHole(const std::uint8_t* bgra, int width, int height, int bytesPerRow)
{
    if (!bgra || width < 16 || height < 16 || bytesPerRow < width * 4)
        return false;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::vector<std::uint8_t> seen(count, 0);
    auto alphaAt = [&](int x, int y) { return bgra[std::size_t(y) * std::size_t(bytesPerRow) + std::size_t(x) * 4 + 3]; };
    std::vector<std::pair<int, int>> stack;
    for (int y0 = 0; y0 < height; ++y0) {
        for (int x0 = 0; x0 < width; ++x0) {
            // Only a transparent pixel can be tapped: regions are grown from those.
            if (seen[std::size_t(y0) * std::size_t(width) + std::size_t(x0)] || alphaAt(x0, y0) != 0)
                continue;
            int minX = x0, maxX = x0, minY = y0, maxY = y0;
            stack.clear();
            stack.emplace_back(x0, y0);
            seen[std::size_t(y0) * std::size_t(width) + std::size_t(x0)] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                const std::pair<int, int> next[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (auto [nx, ny] : next) {
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    std::uint8_t& mark = seen[std::size_t(ny) * std::size_t(width) + std::size_t(nx)];
                    if (mark || alphaAt(nx, ny) == 255)
                        continue;
                    mark = 1;
                    stack.emplace_back(nx, ny);
                }
            }
            if (maxX - minX + 1 >= 16 && maxY - minY + 1 >= 16)
                return true;
        }
    }
    return false;
}

bool collageHoleAcceptable(const QRectF& rect)
{
    const double values[] = {rect.x(), rect.y(), rect.width(), rect.height()};
    for (double v : values)
        if (!std::isfinite(v) || std::fabs(v) > 2147483646.0)
            return false;
    return rect.width() > 0 && rect.height() > 0 && rect.width() >= 16 && rect.height() >= 16;
}

CollageHoleMask collageHoleMask(const CollageHoleRegion& region)
{
    CollageHoleMask mask;
    const QRect r = region.rect;
    if (r.isEmpty() || region.samples.empty() || r.right() >= region.width || r.bottom() >= region.height ||
        r.left() < 0 || r.top() < 0)
        return mask;
    mask.width = r.width();
    mask.height = r.height();
    mask.alpha.resize(std::size_t(mask.width) * std::size_t(mask.height));
    for (int y = 0; y < mask.height; ++y) {
        const std::uint8_t* src = region.samples.data() + std::size_t(r.top() + y) * std::size_t(region.width) + r.left();
        std::uint8_t* dst = mask.alpha.data() + std::size_t(y) * std::size_t(mask.width);
        for (int x = 0; x < mask.width; ++x)
            dst[x] = std::uint8_t(255 - src[x]);
    }
    return mask;
}

bool CollageHoleMask::contains(double x, double y) const
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    const double tx = std::trunc(x), ty = std::trunc(y);
    if (tx < 0 || ty < 0 || tx >= width || ty >= height)
        return false;
    return alpha[std::size_t(ty) * std::size_t(width) + std::size_t(tx)] >= 250;
}

double collageInsertLimit(const QSizeF& holeSize, double maxSuggested)
{
    const double limit = 1.5 * std::max(holeSize.width(), holeSize.height());
    return maxSuggested > 0 ? std::min(limit, maxSuggested) : limit;
}

} // namespace inkora
