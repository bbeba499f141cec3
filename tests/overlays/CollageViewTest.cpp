// The collage picture overlay: touches and showing only inside its hole.
#include "effects/CollageView.h"
#include "TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

platform::ImagePtr picture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(20, 200, 40));
    return platform::Image::fromQImage(img);
}

// A 200 × 100 hole mask whose left half is the hole (alpha 255), its right half not (0 or 1).
CollageHoleMask leftHalf()
{
    CollageHoleMask m;
    m.width = 200;
    m.height = 100;
    m.alpha.assign(std::size_t(m.width * m.height), 0);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            m.alpha[std::size_t(y * m.width + x)] = x < 100 ? 255 : std::uint8_t(x % 2);
    return m;
}

} // namespace

TEST(CollageView, TouchesAndPaintingStayInsideTheHoleWhereverThePictureMoves)
{
    QWidget canvas;
    canvas.resize(400, 300);
    auto* view = new CollageView(QRectF(10, 10, 200, 100));
    EXPECT_TRUE(view->disableTapRotation);
    view->anchorUI = true;
    view->disableAutoCentering = true;
    view->setUiScale(0.2); // small handles, away from the points tried
    view->setImage(picture(200, 100));
    view->setHoleMask(leftHalf());
    view->setParent(&canvas);
    view->relayout();
    ASSERT_TRUE(view->maskImage());
    EXPECT_EQ(qAlpha(view->maskImage()->qimage().pixel(5, 5)), 255);
    EXPECT_LE(qAlpha(view->maskImage()->qimage().pixel(150, 5)), 1);

    using Hit = RotateScaleMoveView::Hit;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(view->hitTest(QPointF(50, 50)), Hit::Content) << round;
        EXPECT_EQ(view->hitTest(QPointF(99.9, 60.5)), Hit::Content) << round;
        EXPECT_EQ(view->hitTest(QPointF(150, 50)), Hit::None) << round;
        EXPECT_EQ(view->hitTest(QPointF(-1, 50)), Hit::None) << round;
        // The widget shows and takes the mouse only over the hole.
        const QRegion shown = view->mask();
        const QPoint origin = QPoint(10, 10) - view->geometry().topLeft();
        EXPECT_TRUE(shown.contains(origin + QPoint(50, 50))) << round;
        EXPECT_FALSE(shown.contains(origin + QPoint(150, 50))) << round;
        // The picture moves inside the overlay; the hole stays where it is.
        view->setContentCenter(view->contentCenter() + QPointF(60, 20));
        view->setScaleX(2);
        view->relayout();
        EXPECT_EQ(view->frame(), QRectF(10, 10, 200, 100));
    }
}
