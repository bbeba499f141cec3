// Hole finding in collage frames: the alpha-only flood, the size rule, the hole mask.
#include "overlays/CollageHoles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

using namespace inkora;

namespace {

// An opaque frame of w × h premultiplied BGRA pixels with rectangles of other alphas.
struct Frame {
    int w, h;
    std::vector<std::uint8_t> px;
    Frame(int width, int height) : w(width), h(height), px(std::size_t(width) * height * 4, 255) {}
    Frame& fill(QRect r, std::uint8_t alpha)
    {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
                p[0] = p[1] = p[2] = alpha; // premultiplied white
                p[3] = alpha;
            }
        return *this;
    }
    CollageHoleRegion at(QPointF p) const { return findCollageHoleRegion(px.data(), w, h, w * 4, p); }
};

} // namespace

TEST(CollageHoles, RegionsBridgesAndSizes)
{
    // Two 20 × 20 transparent squares 4 pixels apart, the gap filled with `bridge`.
    auto pair = [](std::uint8_t bridge) {
        Frame f(60, 30);
        f.fill(QRect(2, 5, 20, 20), 0).fill(QRect(26, 5, 20, 20), 0).fill(QRect(22, 10, 4, 3), bridge);
        return f;
    };
    struct Case {
        const char* name;
        Frame frame;
        QPointF seed;
        QRect rect;
        bool accepted;
    } cases[] = {
        {"alpha 200 joins", pair(200), {5.7, 8.2}, QRect(2, 5, 44, 20), true},
        {"alpha 255 splits", pair(255), {5, 8}, QRect(2, 5, 20, 20), true},
        {"the other one", pair(255), {30, 8}, QRect(26, 5, 20, 20), true},
        {"15 x 40 refused", Frame(40, 50).fill(QRect(3, 3, 15, 40), 0), {5, 5}, QRect(3, 3, 15, 40), false},
        {"16 x 16 accepted", Frame(40, 40).fill(QRect(3, 3, 16, 16), 0), {5, 5}, QRect(3, 3, 16, 16), true},
        {"around the frame, at the edges", Frame(40, 40).fill(QRect(0, 0, 40, 40), 0).fill(QRect(5, 5, 30, 30), 255),
         {0, 0}, QRect(0, 0, 40, 40), true},
        {"seed on opaque", pair(200), {23, 2}, QRect(), false},
        {"seed outside", pair(200), {-0.5, 3}, QRect(), false},
        {"seed past the edge", pair(200), {60, 3}, QRect(), false},
        {"fully transparent frame", Frame(30, 20).fill(QRect(0, 0, 30, 20), 0), {29.9, 19.9}, QRect(0, 0, 30, 20), true},
    };
    for (const Case& c : cases) {
        const CollageHoleRegion r = c.frame.at(c.seed);
        EXPECT_EQ(r.rect, c.rect) << c.name;
        EXPECT_EQ(collageHoleAcceptable(QRectF(r.rect)), c.accepted) << c.name;
    }
    // No diagonal spreading: squares touching only at a corner stay apart.
    Frame diagonal(50, 50);
    diagonal.fill(QRect(0, 0, 20, 20), 0).fill(QRect(20, 20, 20, 20), 0);
    EXPECT_EQ(diagonal.at({1, 1}).rect, QRect(0, 0, 20, 20));
}

TEST(CollageHoles, LargeMixedFrameMatchesAPixelByPixelFlood)
{
    // Over a million pixels (the alpha is taken out in bands), an odd width, padded
    // rows, and 7 × 5 blocks of every alpha class; the region is checked against a
    // plain 4-connected flood one pixel at a time.
    const int w = 1037, h = 1013, stride = w * 4 + 12;
    std::vector<std::uint8_t> px(std::size_t(stride) * h, 0x5A);
    const std::uint8_t alphas[] = {255, 0, 50, 127, 128, 200, 254, 255};
    std::uint32_t seed = 12345;
    for (int by = 0; by < h; by += 5)
        for (int bx = 0; bx < w; bx += 7) {
            seed = seed * 1664525u + 1013904223u;
            const std::uint8_t a = alphas[(seed >> 24) % 8];
            for (int y = by; y < std::min(h, by + 5); ++y)
                for (int x = bx; x < std::min(w, bx + 7); ++x)
                    px[std::size_t(y) * stride + std::size_t(x) * 4 + 3] = a;
        }
    auto alpha = [&](int x, int y) { return px[std::size_t(y) * stride + std::size_t(x) * 4 + 3]; };
    int checked = 0;
    for (const QPoint s : {QPoint(w / 2, h / 2), QPoint(0, 0), QPoint(w - 1, h - 1), QPoint(17, 900), QPoint(1000, 3)}) {
        if (alpha(s.x(), s.y()) == 255)
            continue;
        std::vector<std::uint8_t> seen(std::size_t(w) * h, 0);
        std::vector<std::pair<int, int>> stack{{s.x(), s.y()}};
        seen[std::size_t(s.y()) * w + s.x()] = 1;
        QRect rect;
        while (!stack.empty()) {
            const auto [x, y] = stack.back();
            stack.pop_back();
            rect |= QRect(x, y, 1, 1);
            const std::pair<int, int> next[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (auto [nx, ny] : next)
                if (nx >= 0 && ny >= 0 && nx < w && ny < h && !seen[std::size_t(ny) * w + nx] && alpha(nx, ny) != 255) {
                    seen[std::size_t(ny) * w + nx] = 1;
                    stack.emplace_back(nx, ny);
                }
        }
        const CollageHoleRegion r = findCollageHoleRegion(px.data(), w, h, stride, QPointF(s) + QPointF(0.5, 0.5));
        ASSERT_EQ(r.rect, rect) << s.x() << "," << s.y();
        ASSERT_EQ(r.samples.size(), std::size_t(rect.width()) * rect.height());
        int wrong = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const int expected = !seen[std::size_t(y) * w + x] ? 255 : alpha(x, y) < 128 ? 0 : 254;
                wrong += r.sampleAt(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0) << s.x() << "," << s.y();
        ++checked;
    }
    EXPECT_GE(checked, 3);
}

TEST(CollageHoles, TheMaskMarksHolePixelsOnlyTopRowFirst)
{
    // A 20 × 18 hole with an edge column of alpha 100 on the left and a row of alpha
    // 128 at the bottom; one opaque pixel inside.
    Frame f(40, 40);
    f.fill(QRect(10, 10, 20, 18), 0).fill(QRect(10, 10, 1, 18), 100).fill(QRect(10, 27, 20, 1), 128);
    f.fill(QRect(15, 12, 1, 1), 255);
    const CollageHoleRegion r = f.at({20, 20});
    ASSERT_EQ(r.rect, QRect(10, 10, 20, 18));
    EXPECT_EQ(r.sampleAt(20, 20), 0);   // hole
    EXPECT_EQ(r.sampleAt(20, 27), 254); // crossed
    EXPECT_EQ(r.sampleAt(15, 12), 255); // the opaque pixel inside
    EXPECT_EQ(r.sampleAt(5, 5), 255);   // elsewhere
    const CollageHoleMask m = collageHoleMask(r);
    ASSERT_EQ(m.width, 20);
    ASSERT_EQ(m.height, 18);
    ASSERT_EQ(m.alpha.size(), std::size_t(20 * 18));
    auto a = [&](int x, int y) { return int(m.alpha[std::size_t(y) * 20 + x]); };
    EXPECT_EQ(a(5, 5), 255);  // transparent
    EXPECT_EQ(a(0, 5), 255);  // alpha 100 edge: in the hole
    EXPECT_EQ(a(5, 17), 1);   // alpha 128 edge: crossed, inside the rectangle only
    EXPECT_EQ(a(5, 2), 0);    // the opaque pixel
    EXPECT_TRUE(m.contains(5.9, 5.9));
    EXPECT_FALSE(m.contains(5, 17));
    EXPECT_FALSE(m.contains(20, 0));
    EXPECT_FALSE(m.contains(0, -1));
    EXPECT_TRUE(collageHoleMask(CollageHoleRegion{}).alpha.empty());
}

TEST(CollageHoles, PointInMaskThresholdAndInsertLimit)
{
    CollageHoleMask m;
    m.width = 2;
    m.height = 1;
    m.alpha = {249, 250};
    EXPECT_FALSE(m.contains(0, 0));
    EXPECT_TRUE(m.contains(1, 0));
    EXPECT_FALSE(m.contains(std::nan(""), 0));

    EXPECT_DOUBLE_EQ(collageInsertLimit(QSizeF(100, 40), 4096), 150);
    EXPECT_DOUBLE_EQ(collageInsertLimit(QSizeF(4000, 40), 4096), 4096);

    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(collageHoleAcceptable(QRectF(0, 0, inf, 20)));
    EXPECT_FALSE(collageHoleAcceptable(QRectF(std::nan(""), 0, 20, 20)));
    EXPECT_FALSE(collageHoleAcceptable(QRectF(0, 0, 3e9, 20)));
    EXPECT_FALSE(collageHoleAcceptable(QRectF()));
}

TEST(CollageHoles, BadInput)
{
    std::uint8_t px[4] = {0, 0, 0, 0};
    EXPECT_TRUE(findCollageHoleRegion(nullptr, 1, 1, 4, {0, 0}).rect.isEmpty());
    EXPECT_TRUE(findCollageHoleRegion(px, 0, 0, 0, {0, 0}).rect.isEmpty());
    EXPECT_TRUE(findCollageHoleRegion(px, 1, 1, 2, {0, 0}).rect.isEmpty());
    EXPECT_TRUE(findCollageHoleRegion(px, 1, 1, 4, {std::nan(""), 0}).rect.isEmpty());
    EXPECT_EQ(findCollageHoleRegion(px, 1, 1, 4, {0, 0}).rect, QRect(0, 0, 1, 1));
    // Ten thousand tiny holes: each is found alone and refused.
    Frame dots(200, 200);
    for (int y = 0; y < 200; y += 2)
        for (int x = 0; x < 200; x += 2)
            dots.fill(QRect(x, y, 1, 1), 0);
    const CollageHoleRegion r = dots.at({100, 100});
    EXPECT_EQ(r.rect, QRect(100, 100, 1, 1));
    EXPECT_FALSE(collageHoleAcceptable(QRectF(r.rect)));
}

TEST(CollageHoles, AFrameNeedsOneHoleOfAtLeastSixteenBySixteen)
{
    Frame dots(200, 200);
    for (int y = 0; y < 200; y += 2)
        for (int x = 0; x < 200; x += 2)
            dots.fill(QRect(x, y, 1, 1), 0);
    struct Case {
        Frame frame;
        bool hasHole;
    };
    const Case cases[] = {
        {Frame(64, 64), false},                                   // opaque
        {dots, false},                                            // ten thousand tiny holes
        {Frame(64, 64).fill(QRect(3, 3, 15, 40), 0), false},      // 15 × 40
        {Frame(64, 64).fill(QRect(3, 3, 16, 16), 0), true},       // 16 × 16
        {Frame(64, 64).fill(QRect(0, 0, 64, 64), 0), true},       // fully transparent
        {Frame(64, 64).fill(QRect(3, 3, 16, 16), 200), false},    // nothing to tap
        {Frame(64, 64).fill(QRect(3, 3, 16, 16), 200).fill(QRect(5, 5, 1, 1), 0), true}, // crossed pixels count
        // A frame read in bands of rows: a 20 × 10 hole whose crossed strip below
        // makes it 20 × 20 across a band's edge; without the strip it is too low.
        {Frame(600, 600).fill(QRect(550, 120, 20, 10), 0).fill(QRect(550, 130, 5, 10), 200), true},
        {Frame(600, 600).fill(QRect(550, 120, 20, 10), 0), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Frame& f = cases[i].frame;
        EXPECT_EQ(collageFrameHasHole(f.px.data(), f.w, f.h, f.w * 4), cases[i].hasHole) << i;
    }
    EXPECT_FALSE(collageFrameHasHole(nullptr, 64, 64, 256));
}
