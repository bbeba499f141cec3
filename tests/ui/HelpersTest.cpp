/*
 * Drives the static functions of Helpers with tiny synthetic pictures and compares the results
 * byte by byte. The builders at the top write known B, G, R, A values into pixel storage and wrap
 * it as an image; a test passes that image through one function and reads the outcome back with
 * pixel(), mapping coordinates by hand where the function moves pixels. The later tests cover
 * geometry, fonts, file names, identifiers, curves and toolbar items in the same table-driven way.
 * The device profile and the defaults store are process-wide state, so tests that depend on them
 * set them before calling the function that reads them.
 */
#include "TestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Defaults.h"
#include "platform/uikit/Bars.h"
#include "platform/graphics/Image.h"
#include "ui/Helpers.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <cstring>

using namespace inkora;
using inkora::platform::Color;
using inkora::platform::Image;
using inkora::platform::ImageOrientation;
using inkora::platform::ImagePtr;
using inkora::platform::PixelStorage;

namespace {

using Pixel = std::array<std::uint8_t, 4>; // B, G, R, A

// Goes through row(y), so it makes no assumption about the distance between rows in memory. There
// is no bounds check: x and y must lie inside the stored picture, which need not have the upright
// picture's size when an orientation is set.
Pixel pixel(const Image& img, int x, int y)
{
    const std::uint8_t* p = img.pixels()->row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// An image of w × h pixels filled by fn(x, y) (stored rows, y down).
ImagePtr makeImage(int w, int h, const std::function<Pixel(int, int)>& fn, double scale = 1.0,
                   ImageOrientation o = ImageOrientation::Up)
{
    // The loops below write every pixel, so the result doesn't depend on what freshly allocated
    // storage holds.
    auto s = PixelStorage::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel v = fn(x, y);
            std::memcpy(s->row(y) + x * 4, v.data(), 4);
        }
    return Image::create(s, scale, o);
}

ImagePtr solid(int w, int h, Pixel v, double scale = 1.0)
{
    return makeImage(w, h, [v](int, int) { return v; }, scale);
}

// Each pixel distinct: blue = 10·x + 1, green = 10·y + 1.
ImagePtr numbered(int w, int h, ImageOrientation o = ImageOrientation::Up)
{
    // The + 1 keeps the first row and column different from cleared memory. The values rise up to
    // index 25 (251); index 26 gives 261, which wraps to 5 in a byte, so keep these pictures
    // small.
    return makeImage(w, h, [](int x, int y) { return Pixel{std::uint8_t(10 * x + 1), std::uint8_t(10 * y + 1), 0, 255}; },
                     1.0, o);
}

} // namespace

// --- resize core ---

TEST(Helpers, ResizeFitsKeepingTheProportions)
{
    struct Case {
        int w, h;
        double scale;
        QSizeF target;
        QSize result;
    };
    // The smaller of the two side ratios decides. 100 × 50 at scale 2 measures 50 × 25 points, so
    // the factor is min(40/50, 40/25) = 0.8 and the result 40 × 20 at scale 1. The last row shows
    // that small pictures are enlarged too: 3 × 2 times 100.
    const Case cases[] = {
        {100, 50, 1.0, QSizeF(40, 40), QSize(40, 20)},
        {100, 50, 2.0, QSizeF(40, 40), QSize(40, 20)}, // 50 × 25 points
        {30, 90, 1.0, QSizeF(50, 50), QSize(17, 50)},  // 16.67 rounds to 17
        {10, 10, 1.0, QSizeF(25, 7), QSize(7, 7)},
        {3, 2, 1.0, QSizeF(300, 300), QSize(300, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " @" << c.scale);
        auto out = Helpers::resizeImage(solid(c.w, c.h, {0, 0, 255, 255}, c.scale), c.target);
        ASSERT_TRUE(out);
        EXPECT_EQ(QSize(out->pixelWidth(), out->pixelHeight()), c.result);
        EXPECT_EQ(out->scale(), 1.0);
        // Only the middle is compared, because a rounded size such as 17 for 16.67 may leave
        // blended pixels at the border.
        EXPECT_EQ(pixel(*out, c.result.width() / 2, c.result.height() / 2), (Pixel{0, 0, 255, 255}));
    }

    // The image's own point size: an exact copy, drawn without interpolation.
    auto src = numbered(6, 4);
    auto same = Helpers::resizeImage(src, QSizeF(6, 4));
    ASSERT_TRUE(same);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixel(*same, x, y), pixel(*src, x, y));

    // Nothing to make.
    EXPECT_FALSE(Helpers::resizeImage(ImagePtr(), QSizeF(10, 10)));
    // A null pointer and an image object that was never given pixels are separate cases, and both
    // must give no result.
    EXPECT_FALSE(Helpers::resizeImage(std::make_shared<Image>(), QSizeF(10, 10)));
    EXPECT_FALSE(Helpers::resizeImage(src, QSizeF(0, 10)));
    EXPECT_FALSE(Helpers::resizeImage(src, QSizeF(10, 0)));
}

TEST(Helpers, ResizeMirrorDownShowsThePictureUpsideDown)
{
    auto src = numbered(3, 4);
    // The arguments after the size are the corner fraction, the optional fill colour and the
    // mirror switch. The target equals the source's size, so no interpolation blurs the
    // comparison: row 0 must show stored row 3.
    auto out = Helpers::resizeImage(src, QSizeF(3, 4), 0, std::nullopt, true);
    ASSERT_TRUE(out);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixel(*out, x, y), pixel(*src, x, 3 - y));
}

TEST(Helpers, ResizeCornersAndFill)
{
    const Pixel blue{255, 0, 0, 255};
    struct Case {
        double fraction;
        bool cornerKept;
    };
    // Only fractions strictly between 0 and 1 round the corners; 0, 1 and anything above leave the
    // corner pixel fully opaque. A rounded corner may still be partly covered, so the test asks
    // whether alpha is 255 and not whether it is 0.
    for (const Case& c : {Case{0, true}, Case{0.5, false}, Case{0.2, false}, Case{1, true}, Case{1.5, true}}) {
        SCOPED_TRACE(c.fraction);
        auto out = Helpers::resizeImage(solid(40, 40, blue), QSizeF(40, 40), c.fraction);
        ASSERT_TRUE(out);
        EXPECT_EQ(pixel(*out, 0, 0)[3] == 255, c.cornerKept);
        EXPECT_EQ(pixel(*out, 20, 20), blue);
    }

    // A picture with a transparent border: a clear fill is the plain resize, an opaque
    // fill the silhouette in that colour, grown by one pixel on every side.
    auto framed = makeImage(20, 20, [](int x, int y) {
        // The opaque square covers columns and rows 5 to 14, which leaves a clear border 5 pixels
        // wide for the fill to grow into.
        const bool inside = x >= 5 && x < 15 && y >= 5 && y < 15;
        return inside ? Pixel{0, 200, 0, 255} : Pixel{0, 0, 0, 0};
    });
    auto plain = Helpers::resizeImage(framed, QSizeF(20, 20));
    auto clear = Helpers::resizeImage(framed, QSizeF(20, 20), 0, Color::clearColor());
    ASSERT_TRUE(plain && clear);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(pixel(*clear, x, y), pixel(*plain, x, y));

    // The square starts at column 5, so growth by one pixel must give column 4 some alpha and
    // leave column 2 clear. Column 3 is left unchecked, and column 4 may be only partly opaque.
    auto red = Helpers::resizeImage(framed, QSizeF(20, 20), 0, Color::redColor());
    ASSERT_TRUE(red);
    EXPECT_EQ(pixel(*red, 10, 10), (Pixel{0, 0, 255, 255})); // its own colours are gone
    EXPECT_EQ(pixel(*red, 5, 5), (Pixel{0, 0, 255, 255}));
    EXPECT_GT(pixel(*red, 4, 10)[3], 0);                     // one pixel further out
    EXPECT_EQ(pixel(*red, 2, 10)[3], 0);
    EXPECT_EQ(pixel(*red, 1, 1)[3], 0);
}

// --- tint and shadow ---

TEST(Helpers, TintKeepsLightnessAndTakesTheHue)
{
    // A middle grey is used because a tint that keeps lightness could show no hue on pure black or
    // white. At scale 2 the 4 pixels are 2 points wide.
    auto grey = makeImage(4, 4, [](int x, int) { return x < 2 ? Pixel{128, 128, 128, 255} : Pixel{0, 0, 0, 0}; }, 2.0);
    auto tinted = Helpers::tintedImageFromImage(grey.get(), Color::rgb(0, 0, 1, 1));
    ASSERT_TRUE(tinted);
    EXPECT_EQ(tinted->scale(), 2.0);
    EXPECT_EQ(tinted->pixelWidth(), 4);
    const Pixel p = pixel(*tinted, 0, 0);
    EXPECT_EQ(p[3], 255);
    // The bytes are in B, G, R order, so this compares blue with green and then with red. The
    // margin of 40 demands a clear blue cast without fixing the exact blend.
    EXPECT_GT(p[0], p[1] + 40); // blue dominates
    EXPECT_GT(p[0], p[2] + 40);
    EXPECT_EQ(pixel(*tinted, 3, 0)[3], 0); // transparent parts stay transparent

    // Half a point wide (1 pixel at scale 2): nothing.
    EXPECT_FALSE(Helpers::tintedImageFromImage(solid(1, 20, {1, 2, 3, 255}, 2.0).get(), Color::redColor()));
    EXPECT_FALSE(Helpers::tintedImageFromImage(nullptr, Color::redColor()));
}

TEST(Helpers, ShadowAroundTheShape)
{
    auto framed = makeImage(30, 30, [](int x, int y) {
        return (x >= 10 && x < 20 && y >= 10 && y < 20) ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 0};
    }, 1.0);
    // The shadow is drawn inside the existing canvas: the result stays 30 pixels wide, so a shape
    // needs its own clear border for the shadow to show.
    auto out = Helpers::shadowedImage(framed.get(), 6);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 30);
    EXPECT_EQ(out->scale(), 1.0);
    EXPECT_EQ(pixel(*out, 15, 15), (Pixel{255, 255, 255, 255}));
    // Column 8 lies two pixels left of the square, which begins at column 10. It must be partly
    // transparent there, while the far corner at (0, 0) is out of the shadow's reach.
    const Pixel near = pixel(*out, 8, 15);
    EXPECT_GT(near[3], 0);
    EXPECT_LT(near[3], 255);
    EXPECT_EQ(near[0], 0); // black
    EXPECT_EQ(pixel(*out, 0, 0)[3], 0);
    EXPECT_FALSE(Helpers::shadowedImage(nullptr, 4));
}

// --- snapshots ---

TEST(Helpers, SnapshotOfAView)
{
    QWidget view;
    view.resize(30, 20);
    // Makes Qt paint the background with the palette's Window colour, which gives the snapshot a
    // known content.
    view.setAutoFillBackground(true);
    QPalette pal = view.palette();
    pal.setColor(QPalette::Window, QColor(200, 10, 20));
    view.setPalette(pal);
    auto shot = Helpers::imageFromView(&view);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelWidth(), 30);
    EXPECT_EQ(shot->pixelHeight(), 20);
    EXPECT_EQ(shot->scale(), 1.0);
    // QColor takes red, green, blue, while the stored bytes run blue, green, red, alpha; hence
    // 200, 10, 20 reads back as 20, 10, 200.
    EXPECT_EQ(pixel(*shot, 15, 10), (Pixel{20, 10, 200, 255}));
    // The rectangle is in the view's own coordinates and sets the size of the result, one pixel
    // per unit at scale 1.
    auto part = Helpers::imageFromView(&view, QRectF(5, 5, 10, 8));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->pixelWidth(), 10);
    EXPECT_EQ(part->pixelHeight(), 8);

    QWidget empty;
    // A new top-level widget has a default size that is not zero, so the empty case has to be set
    // explicitly.
    empty.resize(0, 0);
    EXPECT_FALSE(Helpers::imageFromView(&empty));
    EXPECT_FALSE(Helpers::imageFromView(nullptr));
}

// --- orientation ---

TEST(Helpers, FixOrientationOfAllEightOrientations)
{
    // Where the stored pixel (x, y) of a 2 × 3 image lands in the upright picture.
    const int w = 2, h = 3;
    // The functions in the table use w and h without capturing them, which C++ allows only because
    // both are constants initialised with constant expressions. Making either a runtime value
    // would stop the table from compiling.
    struct Case {
        ImageOrientation o;
        QSize size;
        std::function<QPoint(int, int)> to;
    };
    // Example for Right: stored (0, 0) goes to (3 - 1 - 0, 0) = (2, 0), the top right corner, as
    // in a clockwise quarter turn. Up is the eighth orientation and is checked after the loop.
    const Case cases[] = {
        {ImageOrientation::Down, {2, 3}, [](int x, int y) { return QPoint(w - 1 - x, h - 1 - y); }},
        {ImageOrientation::Left, {3, 2}, [](int x, int y) { return QPoint(y, w - 1 - x); }},
        {ImageOrientation::Right, {3, 2}, [](int x, int y) { return QPoint(h - 1 - y, x); }},
        {ImageOrientation::UpMirrored, {2, 3}, [](int x, int y) { return QPoint(w - 1 - x, y); }},
        {ImageOrientation::DownMirrored, {2, 3}, [](int x, int y) { return QPoint(x, h - 1 - y); }},
        {ImageOrientation::LeftMirrored, {3, 2}, [](int x, int y) { return QPoint(y, x); }},
        {ImageOrientation::RightMirrored, {3, 2}, [](int x, int y) { return QPoint(h - 1 - y, w - 1 - x); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.o));
        auto src = numbered(w, h, c.o);
        auto up = Helpers::fixOrientation(src);
        ASSERT_TRUE(up);
        EXPECT_EQ(up->orientation(), ImageOrientation::Up);
        EXPECT_EQ(up->scale(), 1.0);
        ASSERT_EQ(QSize(up->pixelWidth(), up->pixelHeight()), c.size);
        // Walks the stored pixels and not the upright ones. Each mapping is one to one, so all six
        // pixels of the result are still covered, also when the sides are swapped.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QPoint p = c.to(x, y);
                EXPECT_EQ(pixel(*up, p.x(), p.y()), pixel(*src, x, y)) << x << ", " << y;
            }
    }
    auto upright = numbered(w, h);
    // Compares the pointers: an image that is already upright comes back as the same object,
    // without a copy.
    EXPECT_EQ(Helpers::fixOrientation(upright), upright);
}

TEST(Helpers, ColorAtPointHasPremultipliedComponents)
{
    auto img = makeImage(3, 2, [](int x, int y) { return x == 1 && y == 1 ? Pixel{0, 51, 102, 102} : Pixel{0, 0, 0, 0}; });
    double r, g, b, a;
    // The point is cut down to pixel (1, 1); rounding 1.5 up would read the clear pixel at column
    // 2. The stored bytes are reported as they are, so red is 102/255 = 0.4, where dividing by
    // alpha would give 1.
    ASSERT_TRUE(Helpers::colorAtPoint(QPointF(1.5, 1.2), *img).getRed(&r, &g, &b, &a));
    EXPECT_DOUBLE_EQ(r, 102 / 255.0);
    EXPECT_DOUBLE_EQ(g, 51 / 255.0);
    EXPECT_DOUBLE_EQ(b, 0);
    EXPECT_DOUBLE_EQ(a, 102 / 255.0);
    // A point outside the picture still yields a readable colour, with alpha 0.
    ASSERT_TRUE(Helpers::colorAtPoint(QPointF(9, 9), *img).getRed(&r, &g, &b, &a));
    EXPECT_EQ(a, 0);
}

// --- the editor's step ---

TEST(Helpers, EditImage)
{
    auto src = numbered(4, 6);
    // A zero size switches the matching rule off: here no forced resize, and below no lower limit.
    const QSizeF none(0, 0);
    const QSizeF noMin(0, 0);
    const QSizeF bigMax(1000, 1000);

    // A resize size wins over flips and a crop.
    auto resized = Helpers::editImage(src, true, true, 90, QRectF(1, 1, 2, 2), noMin, bigMax, QSizeF(300, 200), false);
    // Unlike resizeImage, this step takes the size literally: 4 × 6 becomes 300 × 200 although the
    // proportions differ.
    ASSERT_TRUE(resized);
    EXPECT_EQ(QSize(resized->pixelWidth(), resized->pixelHeight()), QSize(300, 200));

    // No transform and an invalid crop: the image itself, subject to the limits.
    EXPECT_EQ(Helpers::editImage(src, false, false, 0, QRectF(0, 0, 0, 3), noMin, bigMax, none, false), src);
    // Smaller than the minimum in one side only: not enlarged.
    EXPECT_EQ(Helpers::editImage(src, false, false, 0, QRectF(), QSizeF(10, 5), bigMax, none, false), src);
    // Smaller in both: fitted into the minimum.
    auto grown = Helpers::editImage(src, false, false, 0, QRectF(), QSizeF(40, 40), bigMax, none, false);
    // The factor is min(40/4, 40/6) = 6.67, which gives 26.67 × 40, rounded to 27 × 40.
    ASSERT_TRUE(grown);
    EXPECT_EQ(QSize(grown->pixelWidth(), grown->pixelHeight()), QSize(27, 40));
    // Larger than the maximum: fitted into it.
    auto shrunk = Helpers::editImage(src, false, false, 0, QRectF(), noMin, QSizeF(2, 2), none, false);
    // The factor is min(2/4, 2/6) = 0.33, which gives 1.33 × 2, rounded to 1 × 2.
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(QSize(shrunk->pixelWidth(), shrunk->pixelHeight()), QSize(1, 2));

    // A horizontal flip mirrors the columns.
    auto flipped = Helpers::editImage(src, true, false, 0, QRectF(), noMin, bigMax, none, false);
    ASSERT_TRUE(flipped);
    ASSERT_EQ(flipped->pixelWidth(), 4);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel(*flipped, x, y), pixel(*src, 3 - x, y));
    auto vflipped = Helpers::editImage(src, false, true, 0, QRectF(), noMin, bigMax, none, false);
    ASSERT_TRUE(vflipped);
    EXPECT_EQ(pixel(*vflipped, 1, 0), pixel(*src, 1, 5));

    // A crop cuts the pixels; with invertY its y counts from the bottom.
    auto cut = Helpers::editImage(src, false, false, 0, QRectF(1, 1, 2, 3), noMin, bigMax, none, false);
    ASSERT_TRUE(cut);
    // The rectangle takes columns 1 and 2 and rows 1 to 3, so the last pixel of the cut, (1, 2),
    // comes from source (2, 3).
    ASSERT_EQ(QSize(cut->pixelWidth(), cut->pixelHeight()), QSize(2, 3));
    EXPECT_EQ(pixel(*cut, 0, 0), pixel(*src, 1, 1));
    EXPECT_EQ(pixel(*cut, 1, 2), pixel(*src, 2, 3));
    auto cutFromBottom = Helpers::editImage(src, false, false, 0, QRectF(1, 1, 2, 3), noMin, bigMax, none, true);
    // Counted from the bottom, the top row of the cut is 6 - 1 - 3 = 2.
    ASSERT_TRUE(cutFromBottom);
    EXPECT_EQ(pixel(*cutFromBottom, 0, 0), pixel(*src, 1, 2)); // rows 2 … 4

    // A quarter turn swaps the sides; with invertY 90 turns as far as 270.
    auto quarter = Helpers::editImage(src, false, false, 90, QRectF(), noMin, bigMax, none, false);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(QSize(quarter->pixelWidth(), quarter->pixelHeight()), QSize(6, 4));
    auto inverted = Helpers::editImage(src, false, false, 90, QRectF(), noMin, bigMax, none, true);
    auto threeQuarters = Helpers::editImage(src, false, false, 270, QRectF(), noMin, bigMax, none, false);
    // Both pictures must exist before the loop dereferences them. They are 6 × 4, like the plain
    // quarter turn, which is why the opposite corner checked further down is (5, 3).
    ASSERT_TRUE(inverted && threeQuarters);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixel(*inverted, x, y), pixel(*threeQuarters, x, y));
    // 90 and 270 are opposite turns.
    EXPECT_EQ(pixel(*quarter, 0, 0), pixel(*threeQuarters, 5, 3));
    // A half turn keeps the size.
    auto half = Helpers::editImage(src, false, false, 180, QRectF(), noMin, bigMax, none, false);
    ASSERT_TRUE(half);
    // A half turn brings the last stored pixel, (3, 5), to the origin.
    EXPECT_EQ(pixel(*half, 0, 0), pixel(*src, 3, 5));
}

// Quarter turns and flips on whole pixels: every pixel lands where the picture turned
// clockwise and then mirrored across the result's own width and height puts it,
// also across the 64-pixel tiles of a larger picture and after a crop.
TEST(Helpers, EditImageTurnsAndFlipsMovePixelsExactly)
{
    const QSizeF noMin(0, 0), bigMax(1000, 1000), none(0, 0);
    // The small size lies within one tile; 70 × 67 crosses the 64-pixel boundary in both
    // directions. Coordinates below 256 fit a byte unchanged, so the blue and green values
    // identify each source pixel exactly.
    for (QSize size : {QSize(5, 3), QSize(70, 67)}) {
        const int w = size.width(), h = size.height();
        auto src = makeImage(w, h, [](int x, int y) { return Pixel{std::uint8_t(x), std::uint8_t(y), 7, 255}; });
        for (int degrees : {0, 90, 180, 270})
            for (int flips = 0; flips < 4; ++flips) {
                // The two low bits of the counter give the four combinations: 0 none, 1
                // horizontal, 2 vertical, 3 both.
                const bool fh = flips & 1, fv = flips & 2;
                auto r = Helpers::editImage(src, fh, fv, degrees, QRectF(), noMin, bigMax, none, false);
                ASSERT_TRUE(r);
                const bool swap = degrees % 180 != 0;
                const int W = swap ? h : w, H = swap ? w : h;
                ASSERT_EQ(QSize(r->pixelWidth(), r->pixelHeight()), QSize(W, H));
                // Mismatches are counted so that a failing combination gives one message instead
                // of up to 4690 for the larger picture.
                int wrong = 0;
                for (int Y = 0; Y < H; ++Y)
                    for (int X = 0; X < W; ++X) {
                        // Works backwards from the result: the flip was applied last, so it is
                        // undone first, using the turned picture's width and height.
                        const int x = fh ? W - 1 - X : X, y = fv ? H - 1 - Y : Y;
                        // Then the turn is undone. For 5 × 3 turned by 90 degrees without flips,
                        // result (2, 0) comes from (0, 3 - 1 - 2) = (0, 0): the old top left
                        // corner is now at the top right.
                        const QPoint from = degrees == 0    ? QPoint(x, y)
                                            : degrees == 90  ? QPoint(y, h - 1 - x)
                                            : degrees == 180 ? QPoint(w - 1 - x, h - 1 - y)
                                                             : QPoint(w - 1 - y, x);
                        wrong += pixel(*r, X, Y) != pixel(*src, from.x(), from.y());
                    }
                EXPECT_EQ(wrong, 0) << w << "x" << h << " turned " << degrees << " flips " << flips;
            }
        // A crop, then a quarter turn of the cut pixels.
        auto cut = Helpers::editImage(src, false, false, 90, QRectF(1, 1, 3, 2), noMin, bigMax, none, false);
        ASSERT_TRUE(cut);
        // The cut covers columns 1 to 3 and rows 1 and 2. Its bottom left pixel, (1, 2), turns to
        // the top left, and its top right pixel, (3, 1), to the bottom right.
        ASSERT_EQ(QSize(cut->pixelWidth(), cut->pixelHeight()), QSize(2, 3));
        EXPECT_EQ(pixel(*cut, 0, 0), pixel(*src, 1, 2));
        EXPECT_EQ(pixel(*cut, 1, 2), pixel(*src, 3, 1));
    }
}

TEST(Helpers, TransformSteps)
{
    // Without a painter the function still returns the transform, so its steps can be checked
    // without drawing.
    const QTransform t = Helpers::applyTransformInContext(nullptr, true, true, 0);
    EXPECT_EQ(t, QTransform::fromScale(-1, -1));
    const QTransform r = Helpers::applyTransformInContext(nullptr, false, false, 90);
    // Qt maps x to m11·x + m21·y and y to m12·x + m22·y. So (1, 0) goes to (0, 1), a clockwise
    // turn with y pointing down; the tolerance leaves room for rounding in sine and cosine.
    EXPECT_NEAR(r.m11(), 0, 1e-12);
    EXPECT_NEAR(r.m12(), 1, 1e-12);
    EXPECT_NEAR(r.m21(), -1, 1e-12);
    EXPECT_TRUE(Helpers::applyTransformInContext(nullptr, false, false, 0).isIdentity());
}

// --- small rules ---

TEST(Helpers, ImageExtensions)
{
    for (const char* e : {"jpg", "JPG", "Jpeg", "png", "tiff", "TIF", "bmp", "jpf", "J2k", "jp2", "gif"})
        EXPECT_TRUE(Helpers::isImageExtension(QString::fromLatin1(e))) << e;
    // The whole extension must match, apart from case: a longer word such as "jpgx" or a leading
    // dot is refused.
    for (const char* e : {"", "txt", "webp", "jpgx", ".jpg", "heic"})
        EXPECT_FALSE(Helpers::isImageExtension(QString::fromLatin1(e))) << e;
}

TEST(Helpers, GeometryFitting)
{
    // The fitted size is centred in the rectangle: 100 × 50 shrinks to 40 × 20, and y is (40 - 20)
    // / 2 = 10. In the next case x is 10 + (40 - 20) / 2 = 20, counted from the rectangle's own
    // origin.
    EXPECT_EQ(Helpers::fitSize(QSizeF(100, 50), QRectF(0, 0, 40, 40)), QRectF(0, 10, 40, 20));
    EXPECT_EQ(Helpers::fitSize(QSizeF(50, 100), QRectF(10, 20, 40, 40)), QRectF(20, 20, 20, 40));
    // The height 6.67 is rounded to 7 either way, leaving (10 - 7) / 2 = 1.5 above. Passing false
    // keeps that half, while the default gives the whole number 1.
    EXPECT_EQ(Helpers::fitSize(QSizeF(3, 2), QRectF(0, 0, 10, 10), false), QRectF(0, 1.5, 10, 7));
    EXPECT_EQ(Helpers::fitSize(QSizeF(3, 2), QRectF(0, 0, 10, 10)), QRectF(0, 1, 10, 7));
    // Each side is capped by itself and the origin stays, so proportions may change; the offset is
    // not subtracted from the limit.
    EXPECT_EQ(Helpers::constrainRect(QRectF(5, 6, 100, 10), QSizeF(50, 50)), QRectF(5, 6, 50, 10));
}

TEST(Helpers, FontFittingShrinksToAFloorOfOnePoint)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(40);
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog");
    const QFont fitted = Helpers::fontWithFont(font, text, QSizeF(200, 60));
    EXPECT_LT(fitted.pointSizeF(), 40);
    EXPECT_EQ(fitted.family(), font.family());
    // FLT_MAX leaves the height open, so this measures the full wrapped text at width 200. The
    // limit is strict: a height of exactly 60 does not count as fitting.
    EXPECT_LT(StringHelpers::sizeWithFont(text, fitted, QSizeF(200, FLT_MAX)).height(), 60);
    // One point larger would not have fitted.
    QFont larger = fitted;
    larger.setPointSizeF(fitted.pointSizeF() + 1);
    EXPECT_GE(StringHelpers::sizeWithFont(text, larger, QSizeF(200, FLT_MAX)).height(), 60);

    // Text this long cannot fit 20 × 2 at any size, so the search has to end at its floor.
    const QFont tiny = Helpers::fontWithFont(font, text.repeated(50), QSizeF(20, 2));
    EXPECT_EQ(tiny.pointSizeF(), 1);
    // Text that already fits keeps the font.
    EXPECT_EQ(Helpers::fontWithFont(font, QStringLiteral("a"), QSizeF(500, 500)).pointSizeF(), 40);

    const QSizeF measured = StringHelpers::sizeWithFont(text, font, QSizeF(200, FLT_MAX));
    EXPECT_GT(measured.height(), 0);
    EXPECT_LE(measured.width(), 200);
    // The width equals its own ceiling, so callers get whole numbers.
    EXPECT_EQ(measured.width(), std::ceil(measured.width()));
    EXPECT_EQ(StringHelpers::sizeWithFont(QString(), font, QSizeF(200, 200)), QSizeF(0, 0));
}

TEST(Helpers, SanitizeFileName)
{
    const QRegularExpression generated(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d_\\d\\d_\\d\\dZ$"));
    struct Case {
        QString in;
        QString out; // empty: a generated name
    };
    // Refused characters are dropped, not replaced, while dots, tabs and letters of other scripts
    // stay. The test for an unusable name comes after the dropping: "./" becomes "." and "/:?"
    // becomes empty, and both then get a generated name.
    const Case cases[] = {
        {QStringLiteral("a/b:c?d*e\\f"), QStringLiteral("abcdef")},
        {QStringLiteral("Ñandú 日本語 Ελλάδα.png"), QStringLiteral("Ñandú 日本語 Ελλάδα.png")},
        {QStringLiteral("tab\there-_!=@,.x"), QStringLiteral("tab\there-_!=@,.x")},
        {QStringLiteral("line\nbreak"), QStringLiteral("linebreak")},
        {QString::fromUtf8("smile\xF0\x9F\x98\x80!"), QStringLiteral("smile!")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("....etcpasswd")},
        {QString(), QString()},
        {QStringLiteral("."), QString()},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("/:?"), QString()},
        {QStringLiteral("./"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        const QString out = Helpers::sanitizeFileName(c.in);
        if (c.out.isEmpty())
            EXPECT_TRUE(generated.match(out).hasMatch()) << out.toStdString();
        else
            EXPECT_EQ(out, c.out);
    }
    // The limit is 254 bytes of UTF-8, not 254 characters; for plain ASCII the two are the same.
    EXPECT_EQ(Helpers::sanitizeFileName(QString(300, QLatin1Char('a'))), QString(254, QLatin1Char('a')));
    // 100 three-byte letters are 300 bytes: 84 of them (252 bytes) remain.
    const QString wide = Helpers::sanitizeFileName(QString(100, QChar(0x65E5)));
    // 84 letters take 252 bytes and an 85th would make 255, so the cut falls between whole letters
    // and not inside a byte sequence.
    EXPECT_EQ(wide.size(), 84);
    EXPECT_LE(wide.toUtf8().size(), 254);
}

TEST(Helpers, GeneratedFileNameIsUtcTime)
{
    inkora::test::ScopedCommaLocale comma;
    const QString name = Helpers::generateFileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d_\\d\\d_\\d\\dZ$")).match(name).hasMatch())
        << name.toStdString();
    // The first 19 characters leave off the final Z, and the underscores become colons again so
    // that Qt's ISO parser accepts the time.
    const QDateTime parsed = QDateTime::fromString(name.left(19).replace(QLatin1Char('_'), QLatin1Char(':')), Qt::ISODate);
    ASSERT_TRUE(parsed.isValid());
    parsed.toUTC();
    // Without the Z Qt takes the text as local time, so the same date and time digits are read
    // again as UTC. Five seconds allow for the time that passes between making the name and
    // comparing it.
    EXPECT_LE(std::abs(QDateTime(parsed.date(), parsed.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc())), 5);
}

TEST(Helpers, InstallationIdentifierReplacesTheZeroIdentifier)
{
    auto& d = platform::Defaults::standard();
    d.setString(QStringLiteral("__UDID2__"), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    const QString id = Helpers::UDID();
    // 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36);
    EXPECT_NE(id, QStringLiteral("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(d.stringForKey(QStringLiteral("__UDID2__")), id);
    // Reloading replaces the values held in memory, so the next check sees what was stored. The
    // call after it must return that same identifier and not make another.
    d.reload(); // it was written to disk
    EXPECT_EQ(d.stringForKey(QStringLiteral("__UDID2__")), id);
    EXPECT_EQ(Helpers::UDID(), id);
    EXPECT_NE(Helpers::createUUID(), Helpers::createUUID());
}

TEST(Helpers, OfferedExtras)
{
    // The length is passed separately, so the string's closing zero byte is not hashed. The digest
    // comes back as upper-case hexadecimal.
    EXPECT_EQ(Helpers::sha1("abc", 3), QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"));

    const std::vector<QPointF> line = {{0, 0}, {1, 0.1}, {2, 0}, {3, 0.1}, {4, 0}};
    // The middle points stray at most 0.1 from the straight line between the ends, far below the
    // tolerance of 2, so only the two ends remain.
    EXPECT_EQ(Helpers::douglasPeucker(line, 2), (std::vector<QPointF>{{0, 0}, {4, 0}}));
    const std::vector<QPointF> two = {{0, 0}, {5, 5}};
    EXPECT_EQ(Helpers::smoothPoints(two), two);
    EXPECT_NEAR(Helpers::perpendicularDistance(QPointF(0, 3), QPointF(-1, 0), QPointF(1, 0)), 3, 1e-12);
    const std::vector<QPointF> zigzag = {{0, 0}, {10, 10}, {20, 0}, {30, 10}};
    // Only the span from (10, 10) to (20, 0) has a neighbour on both sides, so it alone is curved.
    // Four steps give three points inside it: 2 + 3 + 1 + 1 = 7.
    const auto spline = Helpers::catmullRomSpline(zigzag, 4);
    EXPECT_EQ(spline.size(), 7u); // the first two, 3 inner points, the span's end, the last
    EXPECT_EQ(spline.front(), zigzag.front());
    EXPECT_EQ(spline.back(), zigzag.back());

    auto blank = Helpers::blankImageOfSize(QSizeF(5.7, 3));
    ASSERT_TRUE(blank);
    // The fraction is cut off, not rounded: 5.7 gives 5 columns.
    EXPECT_EQ(blank->pixelWidth(), 5);
    EXPECT_EQ(pixel(*blank, 4, 2)[3], 0);
    // Stretches to the exact size; the square becomes 20 × 5 without regard to proportions.
    auto scaled = Helpers::imageWithImage(solid(10, 10, {1, 2, 3, 255}).get(), QSizeF(20, 5));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(QSize(scaled->pixelWidth(), scaled->pixelHeight()), QSize(20, 5));
    EXPECT_FALSE(Helpers::loadImageFromFile(QStringLiteral("no-such-image.png")));
}

// --- toolbar items ---

TEST(Helpers, IconBarItemIsAButtonWithTheIconInABox)
{
    using platform::BarButtonItem;
    struct Case {
        bool phone;
        int icon, box;
    };
    for (const Case& c : {Case{false, 28, 32}, Case{true, 24, 30}}) {
        SCOPED_TRACE(c.phone ? "phone" : "pad");
        platform::DeviceProfile p = platform::DeviceProfile::current();
        p.idiom = c.phone ? platform::DeviceProfile::Idiom::Phone : platform::DeviceProfile::Idiom::Pad;
        p.screenScale = c.phone ? 2.0 : 1.0;
        // Must come before the item is made, because the icon size, the box size and the pixel
        // scale follow from the current profile.
        platform::DeviceProfile::setCurrent(p);

        int pressed = 0;
        BarButtonItem* sender = nullptr;
        // The handler holds references to this pass's local variables, so the item must not be
        // triggered after the pass ends. The last argument, 60, is the button's width.
        auto item = Helpers::barItemWithImage(solid(64, 32, {0, 0, 200, 255}), [&](BarButtonItem& b) {
            ++pressed;
            sender = &b;
        }, 60);
        ASSERT_TRUE(item);
        auto* button = qobject_cast<QToolButton*>(item->customView());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->size(), QSize(60, 44));
        // findChild searches nested children too, which matters because the label sits in a box
        // and the box in the button.
        auto* label = button->findChild<QLabel*>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->size(), QSize(c.icon, c.icon));
        ASSERT_TRUE(label->parentWidget());
        EXPECT_EQ(label->parentWidget()->size(), QSize(c.box, c.box));
        // For the pad this is (44 - 32) / 2 + 1 = 7, for the phone (44 - 30) / 2 + 1 = 8.
        EXPECT_EQ(label->parentWidget()->y(), (44 - c.box) / 2 + 1); // one point below the centre
        // The box lies over the button and must let clicks through. The clicks below are sent
        // straight to the button, so they would not reveal a box that catches them.
        EXPECT_TRUE(label->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The icon is the picture fitted into the icon square at the screen's scale.
        const QPixmap icon = label->pixmap();
        // The 64 × 32 picture is twice as wide as high: 28 × 14 pixels on the pad, and 24 × 12
        // points or 48 × 24 pixels on the phone.
        EXPECT_EQ(icon.size(), QSize(c.icon, c.icon / 2) * p.screenScale);
        EXPECT_EQ(icon.devicePixelRatio(), p.screenScale);

        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(pressed, 1);
        EXPECT_EQ(sender, item.get());
        // Disabling the item has to reach its button too: the second click must leave the count at
        // 1.
        item->setEnabled(false);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(pressed, 1);
    }
}

TEST(Helpers, TitleAndSpaceItems)
{
    using platform::BarButtonItem;
    // The form without a flag makes a Done item, while passing false makes a plain one.
    EXPECT_EQ(Helpers::barItemWithTitle(QStringLiteral("Done"), {})->style(), BarButtonItem::Style::Done);
    EXPECT_EQ(Helpers::barItemWithTitle(QStringLiteral("Edit"), false, {})->style(), BarButtonItem::Style::Plain);
    EXPECT_EQ(Helpers::barItemWithTitle(QStringLiteral("Edit"), false, {})->title(), QStringLiteral("Edit"));
    EXPECT_EQ(Helpers::flexSpace()->systemItem(), BarButtonItem::SystemItem::FlexibleSpace);
    auto fixed = Helpers::fixedSpaceWithWidth(17);
    EXPECT_EQ(fixed->systemItem(), BarButtonItem::SystemItem::FixedSpace);
    EXPECT_EQ(fixed->width(), 17);
    int hits = 0;
    auto trash = Helpers::barItemWithSystemItem(BarButtonItem::SystemItem::Trash, [&](BarButtonItem&) { ++hits; });
    EXPECT_EQ(trash->systemItem(), BarButtonItem::SystemItem::Trash);
    // Runs the handler directly, without the item being shown in a bar.
    trash->trigger();
    EXPECT_EQ(hits, 1);

    // Shown in a toolbar.
    platform::Toolbar bar;
    // A disc around the centre with a radius of about 17 pixels (the square root of 300), clear
    // outside, so the icon's transparency shows in the picture of the bar.
    auto circle = makeImage(40, 40, [](int x, int y) {
        const int dx = x - 20, dy = y - 20;
        return dx * dx + dy * dy < 300 ? Pixel{40, 120, 220, 255} : Pixel{0, 0, 0, 0};
    });
    // The empty handlers are enough because nothing in this bar is pressed. The two icon items
    // cover the default width and a given width of 80.
    bar.setItems({Helpers::barItemWithImage(circle, {}), Helpers::flexSpace(),
                  Helpers::barItemWithTitle(QStringLiteral("Done"), {}), Helpers::fixedSpaceWithWidth(10),
                  Helpers::barItemWithImage(circle, {}, 80)});
    bar.resize(320, 44);
    bar.show();
    // The picture is saved under this name for viewing; the test itself only asks that there is
    // one and compares no pixels.
    const QImage shot = inkora::test::grabAndSave(&bar, QStringLiteral("helpers_toolbar"));
    EXPECT_FALSE(shot.isNull());
}
