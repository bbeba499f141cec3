// A burned overlay lands where the screen showed it: the canvas is grabbed with the
// overlay on it, burned, and grabbed again; a marker in the picture must not move.
#include "CanvasInput.h"
#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "effects/ImageRotateScaleMoveView.h"
#include "platform/device/DeviceProfile.h"
#include "ui/ImageScrollView.h"
#include "TestSupport.h"

#include <QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::makeDocument;

namespace {

// Blue with a pure red marker off the centre (so that a flip or a shift shows).
platform::ImagePtr markedPicture()
{
    QImage img(200, 120, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(20, 40, 200));
    QPainter p(&img);
    p.fillRect(110, 36, 24, 16, QColor(255, 0, 0));
    return platform::Image::fromQImage(img);
}

// The centre of the marker's pixels in an image, or (-1, -1) when none is there.
QPointF markerCentre(const QImage& img, const QRect& within)
{
    double sx = 0, sy = 0;
    int n = 0;
    const QRect r = within.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
        }
    return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}

} // namespace

TEST(OverlayBurnPlacement, BurnedWhereShown)
{
    struct Case {
        const char* name;
        double zoom; // 0: the fit scale
        double rotX, rotY, rotZ;
        double screenScale = 1;
        QPointF scrollBy = QPointF();
        bool inset = false; // the content inside a larger box
    };
    const Case cases[] = {
        {"fit, flat", 0, 0, 0, 0},
        {"fit, tilted", 0, 25, 15, 10},
        {"zoom 1, flat", 1, 0, 0, 0},
        {"zoom 2, turned", 2, 0, 0, 30},
        {"zoom 3, scrolled, tilted", 3, 20, -25, 0, 1, QPointF(700, 500)},
        {"screen scale 2, fit, tilted", 0, 30, 20, 5, 2},
        {"fit, inset content", 0, 0, 0, 0, 1, QPointF(), true},
        {"zoom 1, inset content, tilted", 1, 20, 30, 0, 1, QPointF(), true},
    };
    struct ResetProfile {
        ~ResetProfile() { platform::DeviceProfile::resetToDesktop(); }
    } reset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DeviceProfile d = platform::DeviceProfile::desktop();
        d.screenScale = c.screenScale;
        platform::DeviceProfile::setCurrent(d);
        auto info = makeDocument(900, 700);
        ImageScrollView scroll(QRectF(0, 0, 640, 480));
        auto* canvas = new DrawableImageView(info);
        scroll.displayView(canvas);
        scroll.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
        {
            QImage under(900, 700, QImage::Format_ARGB32_Premultiplied);
            under.fill(QColor(230, 230, 230));
            canvas->setForegroundImage(platform::Image::fromQImage(under));
        }
        canvas->drawUndoManager()->waitUntilIdle();
        if (c.zoom > 0)
            scroll.setZoomScale(c.zoom);
        if (!c.scrollBy.isNull())
            scroll.setContentOffset(c.scrollBy);
        // The overlay's centre where the view shows the middle of the drawing.
        const QPointF middle = canvas->mapFrom(&scroll, QPointF(320, 240)) / canvas->contentScale();
        auto* v = new ImageRotateScaleMoveView(QRectF(0, 0, 200, 120));
        v->setImage(markedPicture());
        if (c.inset) {
            v->setBounds(QRectF(0, 0, 320, 192));
            v->setContentFrame(QRectF(60, 36, 200, 120));
        } else {
            v->setContentFrame(QRectF(0, 0, 200, 120));
        }
        canvas->addBurnableView(v);
        v->setCenter(middle);
        v->rotateX(c.rotX);
        v->rotateY(c.rotY);
        v->rotateZ(c.rotZ);
        inkora::test::runPending();

        const QImage before = scroll.grab().toImage();
        const QPointF expected = v->contentToSuperview().map(QPointF(122, 44));
        ASSERT_TRUE(canvas->burnBurnableViews());
        canvas->drawUndoManager()->waitUntilIdle();
        inkora::test::runPending();
        const QImage after = scroll.grab().toImage();
        const QPointF burned = markerCentre(after, after.rect());
        ASSERT_GE(burned.x(), 0) << "the marker is on screen";
        // Near the burned marker only: the handles' icons may hold red too.
        const QPointF shown =
            markerCentre(before, QRectF(burned - QPointF(30, 30), QSizeF(60, 60)).toAlignedRect());
        EXPECT_NEAR(burned.x(), shown.x(), 0.75);
        EXPECT_NEAR(burned.y(), shown.y(), 0.75);

        // In the layer: the marker's centre is where the overlay's transform puts it.
        const QImage layer = info->foreground()->qimage().mirrored(false, true);
        const QPointF inLayer = markerCentre(layer, layer.rect());
        EXPECT_NEAR(inLayer.x(), expected.x(), 0.75);
        EXPECT_NEAR(inLayer.y(), expected.y(), 0.75);
    }
}
