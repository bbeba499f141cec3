/*
 * Checks small view helpers on bare widgets: placing a view in a table cell, resizing, the pop-in
 * animation, reading one pixel and finding a toolbar item's frame. Most tests call a helper and
 * read the geometry at once. The pop-in tests turn immediate animations off and step a virtual
 * clock, so their results do not depend on real time.
 */
#include "TestSupport.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/Bars.h"
#include "ui/ViewExtensions.h"

#include <QLineEdit>
#include <QPainter>
#include <QSlider>

#include <gtest/gtest.h>

using namespace inkora;

TEST(ViewExtensions, AddToTableCellFillsOrInsetsOrStaysDetached)
{
    QWidget content;
    content.resize(300, 44);
    auto* label = new QWidget();
    auto* field = new QLineEdit();
    UIViewExtension::addToTableCell(label, &content);
    UIViewExtension::addToTableCell(field, &content);
    EXPECT_EQ(label->parentWidget(), &content);
    EXPECT_EQ(label->geometry(), QRect(0, 0, 300, 44));
    // A line edit is inset by 5 on each side: 300 - 10 = 290 wide and 44 - 10 = 34 high. The plain
    // widget above fills the cell.
    EXPECT_EQ(field->geometry(), QRect(5, 5, 290, 34));

    QWidget empty;
    empty.resize(0, 44);
    // A cell without width takes no view, and the label also leaves the parent it had. No parent
    // owns it afterwards, so the test deletes it.
    UIViewExtension::addToTableCell(label, &empty);
    EXPECT_EQ(label->parentWidget(), nullptr);
    delete label;

    QSlider slider(Qt::Horizontal);
    UISliderExtension::addToTableCell(&slider, &content);
    // A slider is inset by 10 at the left and right only: 300 - 20 = 280, at full height.
    EXPECT_EQ(slider.geometry(), QRect(10, 0, 280, 44));
    slider.setParent(nullptr);
}

TEST(ViewExtensions, SizesKeepTheOtherSide)
{
    QWidget w;
    w.setGeometry(5, 6, 70, 80);
    UIViewExtension::setHeight(&w, 30);
    UIViewExtension::setWidth(&w, 40);
    EXPECT_EQ(w.geometry(), QRect(5, 6, 40, 30));
    EXPECT_EQ(UIViewExtension::width(&w), 40.0);
    EXPECT_EQ(UIViewExtension::height(&w), 30.0);
}

TEST(ViewExtensions, PopInOvershootsThenSettlesAtTheNormalSize)
{
    platform::Animation::setImmediate(false);
    test::useVirtualClock();
    QWidget w;
    w.setGeometry(100, 100, 100, 50);
    UIViewExtension::attachPopInAnimation(&w);
    // The animation starts at a fifth of the final size: 100 / 5 = 20 and 50 / 5 = 10.
    EXPECT_EQ(w.size(), QSize(20, 10));
    test::runFor(0.155); // frames come every 1/60 s
    // The ninth frame falls at 0.150 s and the tenth at about 0.167 s, so the width is read near
    // the peak, not exactly on it. Hence the tolerance of 10.
    EXPECT_NEAR(w.width(), 120, 10);
    EXPECT_EQ(w.geometry().center(), QRect(100, 100, 100, 50).center());
    test::runFor(0.2);
    EXPECT_EQ(w.geometry(), QRect(100, 100, 100, 50));
}

TEST(ViewExtensions, AViewThatPopsInOftenIsWatchedForItsEndOnce)
{
    platform::Animation::setImmediate(false);
    test::useVirtualClock();
    class Watched : public QWidget {
    public:
        // receivers() is protected in QObject, so a subclass is needed to count the connections.
        int watchers() const { return receivers(SIGNAL(destroyed(QObject*))); }
    } w;
    w.setGeometry(0, 0, 60, 40);
    // Calls 0, 2 and 4 are interrupted by the next call, while 1, 3 and 5 get half a second to
    // finish. Six starts must still leave one connection.
    for (int i = 0; i < 6; ++i) {
        UIViewExtension::attachPopInAnimation(&w);
        if (i % 2)
            test::runFor(0.5); // some end before the next, some are started again
    }
    test::runFor(0.5);
    EXPECT_EQ(w.watchers(), 1);
    EXPECT_EQ(w.geometry(), QRect(0, 0, 60, 40));
}

TEST(ViewExtensions, PixelAtPointAnswersPremultipliedArgb)
{
    class Half : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.fillRect(QRect(0, 0, 10, 10), QColor(255, 0, 0, 128));
        }
    } w;
    w.resize(20, 20);
    // Alpha is in the top byte, then red, green and blue. Red 255 at alpha 128 is stored as 255 *
    // 128 / 255 = 128.
    const quint32 px = UIViewExtension::pixelAtPoint(&w, QPointF(5, 5));
    EXPECT_EQ(px >> 24, 128u);
    EXPECT_NEAR(int((px >> 16) & 0xff), 128, 1); // premultiplied red
    EXPECT_EQ(px & 0xffff, 0u);
    // This point is inside the widget but unpainted, and the next is outside it. Both answer 0.
    EXPECT_EQ(UIViewExtension::pixelAtPoint(&w, QPointF(15, 15)), 0u);
    EXPECT_EQ(UIViewExtension::pixelAtPoint(&w, QPointF(-1, 5)), 0u);
}

TEST(ViewExtensions, FrameInViewOnlyForShownItems)
{
    QWidget host;
    host.resize(400, 60);
    auto* bar = new platform::Toolbar(&host);
    bar->setGeometry(0, 10, 400, 44);
    auto item = platform::BarButtonItem::withTitle("Layers");
    EXPECT_EQ(UIBarButtonItemExtension::frameInView(*item, &host), QRectF());
    bar->setItems({item});
    host.show();
    const QRectF f = UIBarButtonItemExtension::frameInView(*item, &host);
    EXPECT_FALSE(f.isEmpty());
    // The bar sits at y = 10 in the host, so the frame must be in host coordinates and not in
    // those of the bar.
    EXPECT_GE(f.top(), 10);
    bar->setItems({});
    EXPECT_EQ(UIBarButtonItemExtension::frameInView(*item, &host), QRectF());
}
