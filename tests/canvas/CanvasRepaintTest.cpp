/*
 * Checks what the canvas paints against pixels worked out separately. The first test scatters
 * seeded random premultiplied pixels over both layers, paints rectangles at several scales through
 * paintRegion, and blends the same pixels one at a time with overExpected, allowing one level of
 * difference per channel. The second shows the canvas in a window under a tilted picture overlay
 * and compares a grab of the two together with the layers and the overlay drawn one after the
 * other, this time exactly.
 */
#include "CanvasInput.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "overlays/OverlayPictureView.h"
#include "overlays/RotateScaleMoveView.h"
#include "ui/ImageScrollView.h"

#include <QApplication>
#include <QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace inkora;
using inkora::test::makeDocument;

namespace {

// Random premultiplied pixels, with many clear and many opaque ones.
void scatter(MutableUIImage& img, std::uint32_t seed)
{
    // The seed fixes the whole sequence, so a failing pixel fails again on the next run.
    std::mt19937 rng(seed);
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x) {
            const int kind = int(rng() % 4);
            const int a = kind == 0 ? 0 : kind == 1 ? 255 : int(rng() % 256);
            std::uint8_t* p = img.getPixelAt(x, y);
            // Taking the remainder by a + 1 keeps each colour at or below its alpha, as
            // premultiplied pixels require: with a = 100 the colours run from 0 to 100. A clear
            // pixel gets zero in all four bytes.
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t(a ? rng() % (a + 1) : 0);
            p[3] = std::uint8_t(a);
        }
}

QImage paint(DrawableImageView& view, const QRect& dirty)
{
    QImage out(dirty.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter p(&out);
    // paintRegion takes the rectangle in the view's own coordinates, so the painter is shifted to
    // bring its top-left corner to (0, 0) of the small image.
    p.translate(-dirty.topLeft());
    view.paintRegion(p, dirty);
    return out;
}

std::uint32_t overExpected(std::uint32_t top, std::uint32_t bottom)
{
    // The colours already carry their alpha, so only the bottom is scaled, and the alpha byte
    // follows the same formula as the colours. A top byte of 128 with alpha 128 over 255 gives 128
    // + 255 * 127 / 255 = 255.
    const double inv = (255 - (top >> 24)) / 255.0;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double v = double((top >> shift) & 0xff) + double((bottom >> shift) & 0xff) * inv;
        out |= std::uint32_t(std::min(255.0, std::floor(v + 0.5))) << shift;
    }
    return out;
}

} // namespace

// The repaint shows the checkerboard under the background under the foreground,
// "source over" per pixel, for rectangles of any width and position, at 100 % and
// zoomed out or in (each screen pixel shows the drawing pixel under its centre).
TEST(CanvasRepaint, LayersOverTheCheckerboardMatchPerPixelBlending)
{
    constexpr int w = 45, h = 21;
    auto info = makeDocument(w, h, QStringLiteral("repaint.img"));
    DrawableImageView view(info);
    view.setContentScale(1.0);
    // Both layers are cleared first so that this paint shows the checkerboard alone. It has to
    // happen before the scatter, since the expected values below use it as the bottom layer.
    std::memset(info->background()->rawData(), 0, info->background()->length());
    std::memset(info->foreground()->rawData(), 0, info->foreground()->length());
    const QImage checker = paint(view, QRect(0, 0, w, h));
    scatter(*info->background(), 1);
    scatter(*info->foreground(), 2);
    struct Case {
        double scale;
        QRect dirty;
    };
    const Case cases[] = {
        {1.0, QRect(0, 0, w, h)}, {1.0, QRect(3, 2, 37, 9)}, {1.0, QRect(1, 5, 7, 3)},
        {0.5, QRect(0, 0, 22, 10)}, {0.5, QRect(3, 1, 15, 7)}, {3.0, QRect(0, 0, 135, 63)},
        {3.0, QRect(4, 5, 61, 29)}, {2.5, QRect(7, 3, 40, 30)},
    };
    for (const Case& c : cases) {
        view.setContentScale(c.scale);
        const QRect dirty = c.dirty;
        const QImage shot = paint(view, dirty);
        // Finds the drawing pixel under a screen pixel's centre. At scale 3, screen pixel 4 gives
        // 4.5 / 3 = 1.5, so drawing pixel 1; at scale 0.5, screen pixel 3 gives 3.5 / 0.5 = 7. The
        // clamp keeps the index inside the layer.
        auto doc = [&](int px, int n) { return std::clamp(int(std::floor((px + 0.5) / c.scale)), 0, n - 1); };
        int wrong = 0;
        for (int y = 0; y < dirty.height(); ++y)
            for (int x = 0; x < dirty.width(); ++x) {
                const int dx = doc(dirty.x() + x, w), dy = doc(dirty.y() + y, h);
                std::uint32_t bg, fg;
                std::memcpy(&bg, info->background()->getPixelAt(dx, dy), 4);
                std::memcpy(&fg, info->foreground()->getPixelAt(dx, dy), 4);
                const std::uint32_t want = overExpected(fg, overExpected(bg, checker.pixel(dx, dy)));
                const std::uint32_t got = shot.pixel(x, y);
                // Each channel is judged by itself, so one bad pixel can add up to four to the
                // count. One level is allowed for rounding.
                for (int shift = 0; shift < 32; shift += 8)
                    if (std::abs(int((want >> shift) & 0xff) - int((got >> shift) & 0xff)) > 1)
                        ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "scale " << c.scale << " rectangle " << dirty.x() << "," << dirty.y() << " "
                            << dirty.width() << "x" << dirty.height();
    }
}

// Under an opaque picture overlay the canvas composes nothing (the overlay paints over
// it in the same repaint): the screen still shows, pixel for pixel, the layers with the
// overlay drawn over them, through a tilt and after moves.
TEST(CanvasRepaint, AnOpaqueOverlayHidesOnlyWhatItPaintsOver)
{
    auto info = makeDocument(300, 200, QStringLiteral("cover.img"));
    scatter(*info->background(), 3);
    ImageScrollView scroll(QRectF(0, 0, 600, 400));
    auto* canvas = new DrawableImageView(info);
    scroll.displayView(canvas);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
    // The colour changes with both x and y, so a shifted or turned picture would not match. qRgb
    // makes each pixel opaque; the option then clears just the one at (60, 45).
    auto picture = [](bool oneClearPixel) {
        QImage img(120, 90, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(40 + x, 250 - y, (x * y) & 0xff));
        if (oneClearPixel)
            img.setPixel(60, 45, 0);
        return platform::Image::fromQImage(img);
    };
    auto place = [&](bool oneClearPixel) {
        auto* v = new RotateScaleMoveView(QRectF(0, 0, 160, 120));
        v->setContentView(new OverlayPictureView(picture(oneClearPixel)));
        v->disableAutoCentering = true;
        canvas->addBurnableView(v);
        v->setCenter(QPointF(150, 100));
        v->rotateX(25);
        v->rotateY(-20);
        v->rotateZ(15);
        QApplication::processEvents();
        (void)scroll.grab(); // painted once: its picture is made
        return v;
    };
    RotateScaleMoveView* clear = place(true);
    EXPECT_TRUE(clear->opaqueCover().isEmpty()) << "a picture with a clear pixel covers nothing";
    clear->removeFromSuperview();
    RotateScaleMoveView* v = place(false);
    // The moves add up: the centre goes from (150, 100) to (157, 103) and then to (146, 108). The
    // zero move checks the starting place.
    for (const QPointF move : {QPointF(0, 0), QPointF(7, 3), QPointF(-11, 5)}) {
        v->setCenter(v->center() + move);
        QApplication::processEvents();
        // Grabbing a widget renders its children too, so this picture holds the canvas and the
        // overlay as one repaint made them.
        const QImage shown = canvas->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QRegion cover = v->opaqueCover();
        // An empty region would let the loop below pass without comparing a pixel.
        ASSERT_FALSE(cover.isEmpty());
        EXPECT_GT(cover.boundingRect().width(), 100);
        // Everything composed: the layers, then the overlay over them.
        QImage composed(static_cast<QWidget*>(canvas)->size(), QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&composed);
            canvas->paintRegion(p, static_cast<QWidget*>(canvas)->rect());
        }
        {
            QPainter p(&composed);
            p.drawImage(v->geometry().topLeft(), v->grab().toImage());
        }
        int wrong = 0;
        // Only pixels inside the cover are compared. QRect's bottom and right are the last row and
        // column inside it, hence the <= in both loops.
        for (const QRect& r : cover)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (shown.pixel(x, y) != composed.pixel(x, y))
                        ++wrong;
        EXPECT_EQ(wrong, 0) << "move " << move.x() << "," << move.y();
    }
}
