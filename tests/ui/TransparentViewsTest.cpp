/*
 * Checks that views with see-through areas take presses on their visible part and let the others
 * reach what lies behind. PressCounter serves as the widget behind and records each press with its
 * position, while Disc supplies a drawing with clear corners. The tests ask pointInside() or
 * hitTest() directly and, for the toolbar and the content view, also send real clicks.
 */
#include "TestSupport.h"

#include "platform/uikit/ViewHelpers.h"
#include "ui/TransparentViews.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

class PressCounter : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    QPoint last;

protected:
    // The base class is not called, so the press stays accepted and does not travel on to the
    // parent.
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        last = e->position().toPoint();
    }
};

// A content view that draws an opaque disc in a transparent square.
class Disc : public TransparentHitTestContentView {
public:
    using TransparentHitTestContentView::TransparentHitTestContentView;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(Qt::NoPen);
        // Half-transparent, yet a press on it counts as a hit.
        p.setBrush(QColor(200, 40, 40, 128));
        p.drawEllipse(rect());
    }
};

} // namespace

TEST(TransparentViews, ToolbarWithForcedWidthLetsPressesBeyondItThrough)
{
    QWidget host;
    host.resize(400, 100);
    auto* behind = new PressCounter(&host);
    behind->setGeometry(host.rect());
    auto* bar = new TransparentUIToolbar(&host);
    bar->setGeometry(0, 0, 400, 44);
    host.show();
    bar->setForceWidth(100);
    EXPECT_TRUE(bar->pointInside(QPointF(99, 10)));
    // The right edge is exclusive: with a width of 100, x 99 is inside and x 100 is not.
    EXPECT_FALSE(bar->pointInside(QPointF(100, 10)));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(behind->presses, 1);
    EXPECT_EQ(behind->last, QPoint(150, 10));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(behind->presses, 1);
    // A width of 0 lifts the restriction, so the full 400 points take presses again.
    bar->setForceWidth(0);
    EXPECT_TRUE(bar->pointInside(QPointF(399, 10)));
    EXPECT_TRUE(bar->hasTranslucentBackground());
    EXPECT_FALSE(platform::view::isOpaque(bar));
}

TEST(TransparentViews, ContentViewPassesPressesWhereItsPixelIsClear)
{
    QWidget host;
    host.resize(200, 200);
    auto* behind = new PressCounter(&host);
    behind->setGeometry(host.rect());
    auto* disc = new Disc(&host);
    disc->setGeometry(50, 50, 100, 100);
    auto* child = new PressCounter(disc);
    // Covers the centre of the disc, where hitTest() must nevertheless return the disc.
    child->setGeometry(40, 40, 20, 20);
    host.show();
    EXPECT_EQ(disc->hitTest(QPointF(50, 50)), disc);   // centre of the disc
    EXPECT_EQ(disc->hitTest(QPointF(2, 2)), nullptr);   // transparent corner
    EXPECT_EQ(disc->hitTest(QPointF(150, 50)), nullptr); // outside its drawing
    QTest::mouseClick(disc, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(behind->presses, 1);
    // The position arrives in the coordinates of the widget behind: (3, 3) plus the disc's origin
    // (50, 50).
    EXPECT_EQ(behind->last, QPoint(53, 53));
    QTest::mouseClick(disc, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(behind->presses, 1);
    // Presses over a child go to the view itself.
    EXPECT_FALSE(platform::view::isUserInteractionEnabled(child));
}

TEST(TransparentViews, ImageViewHitTestFollowsTheImageAlpha)
{
    QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setPixel(2, 2, qRgba(0, 0, 0, 1)); // the faintest alpha still counts
    TransparentHitTestImageView view;
    view.resize(10, 10);
    view.setImage(img);
    // Image and view are both 10 by 10, so the point (2.5, 2.5) falls in pixel (2, 2).
    EXPECT_EQ(view.hitTest(QPointF(2.5, 2.5)), &view);
    EXPECT_EQ(view.hitTest(QPointF(7, 7)), nullptr);
}

TEST(TransparentViews, NavigationBarTakesNothingOutsideItself)
{
    NoExtraHitTestNavigationBar bar;
    bar.resize(300, 44);
    EXPECT_EQ(bar.hitTest(QPointF(10, 60)), nullptr);
    // hitTest() also switches the bar's interaction off or on to match its answer, so each check
    // must directly follow its own call.
    EXPECT_FALSE(platform::view::isUserInteractionEnabled(&bar));
    EXPECT_NE(bar.hitTest(QPointF(10, 10)), nullptr);
    EXPECT_TRUE(platform::view::isUserInteractionEnabled(&bar));
}
