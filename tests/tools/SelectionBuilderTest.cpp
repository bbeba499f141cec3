/*
 * Checks the mask and bounding rectangle that SelectionBuilder produces, first on small hand-made
 * bitmaps, then against a plain stack-based fill on random pictures. A test writes pixels into a
 * Bytes, passes it to make() with a seed point and mode flags, and takes the result with
 * takeMaskAndGetRect. In the mask 0 means selected, 254 reached but not selected, and 255 left
 * untouched. Pixels and mask stay in memory order, while with invertY the seed's and the
 * rectangle's y count from the last memory row.
 */
#include "TestSupport.h"

#include "tools/SelectionBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using inkora::SelectionBuilder;

namespace {

// A bitmap of 4-byte pixels, rows in memory order.
struct Bytes {
    int w, h;
    std::vector<std::uint8_t> px;
    Bytes(int w_, int h_, std::uint32_t fill = 0) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_ * 4)
    {
        for (int i = 0; i < w * h; ++i)
            set(i, fill);
    }
    void set(int i, std::uint32_t v) { std::memcpy(&px[static_cast<std::size_t>(i) * 4], &v, 4); }
    void set(int x, int row, std::uint32_t v) { set(row * w + x, v); }
};

// BGRA bytes as a little-endian word.
constexpr std::uint32_t bgra(int b, int g, int r, int a)
{
    // Each value is widened before its shift, since 255 << 24 does not fit a signed int. Opaque
    // red, bgra(0, 0, 255, 255), gives 0xFFFF0000.
    return std::uint32_t(b) | std::uint32_t(g) << 8 | std::uint32_t(r) << 16 | std::uint32_t(a) << 24;
}

// The fill exactly as described: three stacks, one pixel at a time.
struct Reference {
    std::vector<std::uint8_t> mask;
    QRectF rect;
};

// Tests each popped pixel on its own and pushes the neighbours of those that pass. A neighbour
// that fails keeps the 254 it got when pushed, so it forms the rim. px and py must lie inside the
// bitmap, as the seed is read unchecked.
Reference referenceFill(const Bytes& b, bool invertY, int px, int py, int tolSq, bool alphaOnly)
{
    Reference out;
    out.mask.assign(static_cast<std::size_t>(b.w) * b.h, 255);
    const int seedRow = invertY ? b.h - 1 - py : py;
    std::uint32_t picked;
    std::memcpy(&picked, &b.px[(static_cast<std::size_t>(seedRow) * b.w + px) * 4], 4);
    // The seed goes in unmarked. If it passes without being selected, it stays 255 until a passing
    // neighbour pushes it again and turns it to 254; with no such neighbour it ends as 255.
    std::vector<int> left{seedRow * b.w + px}, right, vertical;
    int minIndex = INT_MAX, maxIndex = -1, minCol = INT_MAX, maxCol = -1;
    auto push = [&](std::vector<int>& s, int i) {
        if (out.mask[i] == 255) {
            out.mask[i] = 254;
            s.push_back(i);
        }
    };
    while (!left.empty() || !right.empty() || !vertical.empty()) {
        std::vector<int>& s = !left.empty() ? left : !right.empty() ? right : vertical;
        const int i = s.back();
        s.pop_back();
        const std::uint8_t* p = &b.px[static_cast<std::size_t>(i) * 4];
        bool pass = false, select = false;
        // Alpha below 255 lets the fill pass, and alpha below 128 also selects: 200 is crossed but
        // not selected. The picked colour and tolSq play no part.
        if (alphaOnly) {
            pass = p[3] != 255;
            select = p[3] < 128;
        } else {
            int d = 0;
            for (int k = 0; k < 4; ++k) {
                const int c = int(p[k]) - int((picked >> (8 * k)) & 0xFF);
                d += c * c;
            }
            // The comparison is strict, so a tolSq of 1 accepts exact matches only.
            pass = select = d < tolSq;
        }
        if (!pass)
            continue;
        if (select)
            out.mask[i] = 0;
        const int col = i % b.w;
        if (col < b.w - 1)
            push(right, i + 1);
        if (col > 0)
            push(left, i - 1);
        if (i >= b.w)
            push(vertical, i - b.w);
        if (i < b.w * (b.h - 1))
            push(vertical, i + b.w);
        // Indexes run row by row, so the smallest and largest give the first and last row; columns
        // need their own limits. Passed pixels count even when not selected.
        minIndex = std::min(minIndex, i);
        maxIndex = std::max(maxIndex, i);
        minCol = std::min(minCol, col);
        maxCol = std::max(maxCol, col);
    }
    if (maxIndex >= 0) {
        const int first = minIndex / b.w, last = maxIndex / b.w;
        const int h = std::abs(last - first) + 1;
        // Rows 2 to 3 of 4 have first = 2 and h = 2, so with invertY y is 4 - (2 + 2) = 0.
        out.rect = QRectF(minCol, invertY ? b.h - (first + h) : first, maxCol - minCol + 1, h);
    }
    return out;
}

SelectionBuilder make(const Bytes& b, QPointF p, double tol, bool replace = false, bool alphaOnly = false,
                      bool invertY = false)
{
    return SelectionBuilder(b.px.data(), b.w, b.h, invertY, p, tol, replace, alphaOnly, false);
}

} // namespace

TEST(SelectionBuilder, ToleranceTable)
{
    // The percentage is taken of 255, its fraction dropped, and held between 1 and 255: 15 gives
    // 38.25, so 38. Rounding would turn the 127.5 of 50 into 128.
    struct Case {
        double percent;
        int tolerance;
    } cases[] = {{0, 1}, {0.4, 1}, {0.49, 1}, {0.5, 1}, {0.6, 1}, {5, 12}, {10, 25}, {15, 38}, {50, 127}, {100, 255}, {250, 255}, {-3, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(SelectionBuilder::toleranceFromPercentage(c.percent), c.tolerance) << c.percent;
    }
    Bytes b(2, 2);
    auto s = make(b, {0, 0}, 15);
    EXPECT_EQ(s.tolerance(), 38);
    EXPECT_EQ(s.toleranceSquared(), 1444);
    EXPECT_EQ(make(b, {0, 0}, 10).toleranceSquared(), 625);
}

TEST(SelectionBuilder, ExactMatchingAtTheSmallestToleranceAndFullToleranceKeepsBlackFromWhite)
{
    // Pixel 1 is at squared distance 1, which is not below the limit of 1. It walls off pixel 2,
    // which has the seed's colour but stays 255.
    Bytes b(3, 1, bgra(10, 10, 10, 255));
    b.set(1, 0, bgra(10, 10, 11, 255));
    auto s = make(b, {0, 0}, 0);
    QRectF r;
    auto mask = s.takeMaskAndGetRect(&r);
    EXPECT_EQ(mask, (std::vector<std::uint8_t>{0, 254, 255}));
    EXPECT_EQ(r, QRectF(0, 0, 1, 1));

    // The limit is 255² = 65025, while white to black adds up three channels to 195075.
    Bytes bw(2, 1, bgra(255, 255, 255, 255));
    bw.set(1, 0, bgra(0, 0, 0, 255));
    auto full = make(bw, {0, 0}, 100);
    EXPECT_EQ(full.takeMaskAndGetRect(nullptr), (std::vector<std::uint8_t>{0, 254}));
}

TEST(SelectionBuilder, PointOutsideSelectsNothing)
{
    Bytes b(4, 4);
    // Truncated before the range test, -0.5 would become column 0, and NaN or 1e300 has no defined
    // conversion to int.
    for (QPointF p : {QPointF(-0.5, 3), QPointF(4, 0), QPointF(0, 4.2), QPointF(qQNaN(), 1), QPointF(1e300, 1)}) {
        auto s = make(b, p, 10);
        QRectF r(1, 1, 1, 1);
        auto mask = s.takeMaskAndGetRect(&r);
        EXPECT_EQ(r, QRectF()) << p.x();
        EXPECT_EQ(std::count(mask.begin(), mask.end(), 255), 16);
    }
    // Colour replace too: the outside test comes first.
    auto s = make(b, {-1, 0}, 10, true);
    EXPECT_EQ(s.maskBounds(), QRectF());
}

TEST(SelectionBuilder, BottomUpSeedAndRectangleInTopDownCoordinates)
{
    // 5 × 4; the last memory row holds a red run at columns 1…2.
    Bytes b(5, 4, bgra(255, 255, 255, 255));
    b.set(1, 3, bgra(0, 0, 255, 255));
    b.set(2, 3, bgra(0, 0, 255, 255));
    b.set(2, 2, bgra(0, 0, 255, 255)); // and one pixel above it in memory
    // Row 0 from the bottom is memory row 4 - 1 - 0 = 3, so the seed is the red pixel (1, 3).
    auto s = make(b, {1.7, 0.2}, 10, false, false, /*invertY*/ true);
    EXPECT_EQ(s.pickedPixel(), bgra(0, 0, 255, 255));
    QRectF r;
    auto mask = s.takeMaskAndGetRect(&r);
    EXPECT_EQ(mask[3 * 5 + 1], 0);
    EXPECT_EQ(mask[3 * 5 + 2], 0);
    EXPECT_EQ(mask[2 * 5 + 2], 0);
    EXPECT_EQ(mask[3 * 5 + 0], 254);
    EXPECT_EQ(mask[0], 255);
    // Rows 2…3 in memory are y 0…1 counted from the bottom.
    EXPECT_EQ(r, QRectF(1, 0, 2, 2));

    // The same bytes read top-down: the seed is the first memory row (white).
    auto top = make(b, {1.7, 0.2}, 10);
    EXPECT_EQ(top.pickedPixel(), bgra(255, 255, 255, 255));
}

TEST(SelectionBuilder, AlphaOnlyThresholds)
{
    // One row: transparent, half-transparent (passes, not selected), 127, opaque wall, transparent.
    Bytes b(6, 1);
    b.set(0, 0, bgra(0, 0, 0, 0));
    b.set(1, 0, bgra(0, 0, 0, 200));
    b.set(2, 0, bgra(0, 0, 0, 128));
    b.set(3, 0, bgra(0, 0, 0, 127));
    b.set(4, 0, bgra(9, 9, 9, 255));
    b.set(5, 0, bgra(0, 0, 0, 0));
    QRectF r;
    auto mask = make(b, {0, 0}, 0, false, true).takeMaskAndGetRect(&r);
    // The opaque wall is reached but stops the fill before pixel 5. The rectangle spans the four
    // passed pixels, not just the two selected ones.
    EXPECT_EQ(mask, (std::vector<std::uint8_t>{0, 254, 254, 0, 254, 255}));
    EXPECT_EQ(r, QRectF(0, 0, 4, 1));

    // Started on an opaque pixel: nothing, rectangle without positive width.
    auto opaque = make(b, {4, 0}, 0, false, true);
    auto m2 = opaque.takeMaskAndGetRect(&r);
    EXPECT_LE(r.width(), 0);
    EXPECT_EQ(std::count(m2.begin(), m2.end(), 255), 6);

    // A half-transparent seed with no passing neighbour is passed but left untouched.
    Bytes lone(3, 1, bgra(0, 0, 0, 255));
    lone.set(1, 0, bgra(0, 0, 0, 150));
    auto m3 = make(lone, {1, 0}, 0, false, true).takeMaskAndGetRect(&r);
    EXPECT_EQ(m3, (std::vector<std::uint8_t>{254, 255, 254}));
    EXPECT_EQ(r, QRectF(1, 0, 1, 1));

    // Alpha-only colour replace: every pixel that is not opaque, wherever it lies.
    auto m4 = make(b, {4, 0}, 0, true, true).takeMaskAndGetRect(&r);
    // Alphas 200 and 128 are selected here, where the fill only crossed them. The opaque pixel
    // keeps 255, as no walk marks it as a rim.
    EXPECT_EQ(m4, (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 0}));
    EXPECT_EQ(r, QRectF(0, 0, 6, 1));
}

TEST(SelectionBuilder, ColourReplaceSelectsDisconnectedPixels)
{
    Bytes b(8, 8, bgra(255, 255, 255, 255));
    const std::uint32_t red = bgra(0, 0, 250, 255);
    b.set(0, 0, red);
    b.set(7, 7, bgra(0, 0, 255, 255)); // within tolerance 10 (25): distance 5
    b.set(4, 4, bgra(0, 0, 200, 255)); // too far
    QRectF r;
    // The limit is 25² = 625: red 255 is 5² = 25 away and matches, red 200 is 50² = 2500 away and
    // does not. The two matches lie in opposite corners, so the rectangle spans the bitmap.
    auto replace = make(b, {0, 0}, 10, true).takeMaskAndGetRect(&r);
    EXPECT_EQ(replace[0], 0);
    EXPECT_EQ(replace[63], 0);
    EXPECT_EQ(replace[4 * 8 + 4], 255);
    EXPECT_EQ(std::count(replace.begin(), replace.end(), 0), 2);
    EXPECT_EQ(r, QRectF(0, 0, 8, 8));

    auto connected = make(b, {0, 0}, 10).takeMaskAndGetRect(&r);
    EXPECT_EQ(std::count(connected.begin(), connected.end(), 0), 1);
    EXPECT_EQ(connected[63], 255);
    EXPECT_EQ(r, QRectF(0, 0, 1, 1));
}

TEST(SelectionBuilder, ScanlineFillEqualsThePixelByPixelFill)
{
    // Random pictures of a few colours (some alpha values) against the stack reference, in
    // every mode, from several seeds, both row orders.
    std::mt19937 rng(1234);
    // These alphas cover selected, crossed and blocking pixels. At 5 percent (limit 144) the two
    // blues, 25 + 9 = 34 apart, join; at 0 they stay separate.
    const std::uint32_t palette[] = {bgra(0, 0, 0, 0), bgra(10, 10, 10, 120), bgra(12, 10, 10, 200),
                                     bgra(200, 0, 0, 255), bgra(205, 3, 0, 255), bgra(0, 0, 0, 255)};
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + rng() % 37, h = 1 + rng() % 29;
        Bytes b(w, h);
        for (int i = 0; i < w * h; ++i)
            b.set(i, palette[rng() % 6]);
        for (int seedTry = 0; seedTry < 4; ++seedTry) {
            const int sx = rng() % w, sy = rng() % h;
            for (bool invertY : {false, true}) {
                for (bool alphaOnly : {false, true}) {
                    const double tol = (rng() % 2) ? 0.0 : 5.0;
                    auto s = make(b, {sx + 0.5, sy + 0.25}, tol, false, alphaOnly, invertY);
                    QRectF r;
                    auto mask = s.takeMaskAndGetRect(&r);
                    // The limit comes from the builder itself, so this compares the walk and not
                    // the percentage conversion.
                    Reference ref = referenceFill(b, invertY, sx, sy, s.toleranceSquared(), alphaOnly);
                    ASSERT_EQ(mask, ref.mask) << "round " << round << " seed " << sx << "," << sy << " inv " << invertY
                                              << " alpha " << alphaOnly;
                    if (ref.rect.width() > 0)
                        EXPECT_EQ(r, ref.rect);
                    else
                        EXPECT_LE(r.width(), 0);
                }
            }
        }
    }
}
