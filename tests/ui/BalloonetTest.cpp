/*
 * Tests the popover in a 400 × 300 parent: where the bubble goes, how it grows in, how it stacks
 * items, what taps and buttons report, and how it is painted. The popover widget covers its whole
 * parent and the bubble is a frame inside it, so points, frames and image pixels share the
 * parent's coordinates. The fixture completes animations at once, and a test that watches the
 * growth has to switch that off first. Delegate calls are recorded as strings in one list, so a
 * comparison checks their order as well as their content.
 */
#include "TestSupport.h"

#include "platform/uikit/Animation.h"
#include "settings/Theme.h"
#include "ui/Balloonet.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Turns each callback into text, such as "index 1" or "item Paste", so one list shows which kind
// of report came and when.
struct Recorder : BalloonetDelegate {
    QStringList calls;
    void balloonetDidSelectItemAtIndex(Balloonet&, int index) override { calls << QStringLiteral("index %1").arg(index); }
    void balloonetDidSelectItem(Balloonet&, const QString& item) override { calls << "item " + item; }
    void balloonetWillDismiss(Balloonet&) override { calls << "will"; }
    // Notes whether the popover was still in its parent at this moment; the tests expect plain
    // "did", so it must have been taken out before the call.
    void balloonetDidDismiss(Balloonet& b) override
    {
        calls << (b.parentWidget() ? "did (still in parent)" : "did");
    }
};

// Makes a bare widget of a known size without a parent, for use as content or as a list item that
// does not stretch.
QWidget* box(int w, int h)
{
    auto* v = new QWidget;
    v->resize(w, h);
    return v;
}

// Members are destroyed in reverse order, so the recorder goes before the parent and its child
// widgets. A popover that reports to the recorder should therefore be closed within the test.
struct Popover : ::testing::Test {
    platform::Animation::ImmediateScope immediate;
    QWidget parent;
    Recorder recorder;
    // The expected frames, anchor fractions and bubble image size below depend on this size.
    Popover() { parent.resize(400, 300); }
};

} // namespace

TEST_F(Popover, PlacementFollowsThePreferenceThenTheFixedOrderAndStaysInsideTheParent)
{
    // The bubble stays 12 away from the point and is centred on it along the other axis. For (200,
    // 150) with arrow 4, x is 200 - 12 - 108 = 80 and y is 150 - 24 = 126. At (60, 150) the same
    // sum gives x -60, so the next preference, 2, is used: y is 150 - 12 - 48 = 90 and x is 60 -
    // 54 = 6.
    struct Case {
        const char* name;
        QPointF point;
        // Tried in order before the fixed order, which the cases show to be 2, 1, 4, 3.
        QList<int> prefer;
        QSize content;
        // The side of the point the bubble is on: 1 below, 2 above, 3 right, 4 left, and 5 for
        // centred without an arrow.
        int arrow;
        // Clamped to the parent along the free axis: below (390, 50) the centred x would be 336,
        // but 400 - 108 = 292 is the limit. The oversized case alone starts outside, at 400 - 428
        // = -28.
        QRectF box;
    };
    // Content 100 × 40 gives a bubble of 108 × 48.
    const Case cases[] = {
        {"left preferred and room on the left", {200, 150}, {4, 2}, {100, 40}, 4, {80, 126, 108, 48}},
        {"no room left: above", {60, 150}, {4, 2}, {100, 40}, 2, {6, 90, 108, 48}},
        {"values outside 1 … 4 are skipped", {200, 150}, {0, 5, 7, 3}, {100, 40}, 3, {212, 126, 108, 48}},
        {"no preference: above first", {200, 150}, {}, {100, 40}, 2, {146, 90, 108, 48}},
        {"no room above: below", {200, 20}, {}, {100, 40}, 1, {146, 32, 108, 48}},
        {"a short parent: right of the point (4)", {200, 20}, {}, {100, 270}, 4, {80, 0, 108, 278}},
        {"left of the point impossible: right (3)", {20, 20}, {}, {100, 270}, 3, {32, 0, 108, 278}},
        {"direction 1 near the right edge: pushed left", {390, 50}, {1}, {100, 40}, 1, {292, 62, 108, 48}},
        {"no room anywhere: centred without arrow", {200, 150}, {1, 2, 3, 4}, {390, 290}, 5, {1, 1, 398, 298}},
        {"wider than the parent: ends at its right edge", {200, 150}, {}, {420, 290}, 5, {-28, 1, 428, 298}},
        {"the fit tests are strict", {200, 52}, {2}, {100, 40}, 1, {146, 64, 108, 48}},
        {"the bubble with its padding must fit, not only the content", {200, 56}, {2}, {100, 40}, 1,
         {146, 68, 108, 48}},
        {"the same beside the point", {118, 150}, {4}, {100, 40}, 2, {64, 90, 108, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* b = new Balloonet;
        b->setPreferArrows(c.prefer);
        QWidget* content = box(c.content.width(), c.content.height());
        b->showAtPoint(c.point, &parent, content);
        EXPECT_EQ(b->arrow(), c.arrow);
        EXPECT_EQ(b->boxFrame(), c.box);
        EXPECT_EQ(b->arrowPoint(), c.point);
        // The content sits inside a padding of 4 on each side, which is where the extra 8 in both
        // bubble dimensions comes from.
        EXPECT_EQ(content->geometry().topLeft(), (c.box.topLeft() + QPointF(4, 4)).toPoint());
        EXPECT_EQ(b->geometry(), parent.rect());
        // The anchor is the point as a fraction of the parent, so (200, 150) gives (0.5, 0.5);
        // scaling about it keeps the arrow tip in place.
        EXPECT_EQ(b->anchorPoint(), QPointF(c.point.x() / 400, c.point.y() / 300));
        // Closed in each round, so no bubble from an earlier case is left in the shared parent.
        b->dismiss(false);
    }
}

TEST_F(Popover, TheShowTruncatesThePointAndGrowsInFromTheArrow)
{
    Balloonet* b = Balloonet::showPopoverAtPoint(QPointF(120.9, -0.5), &parent, box(50, 20), &recorder);
    // Truncation goes toward zero: 120.9 becomes 120, and -0.5 becomes 0, not -1.
    EXPECT_EQ(b->lastPoint(), QPointF(120, 0));
    EXPECT_EQ(b->arrow(), 3); // a bare content view prefers 3, then 2
    // Content 50 × 20 gives 58 × 28. x is 120 + 12, and the centred y of -14 is moved to 0.
    EXPECT_EQ(b->boxFrame(), QRectF(132, 0, 58, 28));
    EXPECT_DOUBLE_EQ(b->alpha(), 1);
    EXPECT_DOUBLE_EQ(b->scale(), 1);
    EXPECT_TRUE(recorder.calls.isEmpty());
    b->dismiss(false);

    // With the real clock stopped: alpha and scale pass 1.05 before settling.
    platform::Animation::setImmediate(false);
    // The clock must be in place before the show, and immediate mode off, or the growth would be
    // over before the first check.
    test::useVirtualClock();
    Balloonet* c = Balloonet::showPopoverAtPoint(QPointF(100, 100), &parent, box(50, 20), nullptr);
    EXPECT_DOUBLE_EQ(c->alpha(), 0);
    EXPECT_DOUBLE_EQ(c->scale(), 0.1);
    test::runFor(0.2);
    // The growth overshoots: about 1.05 after 0.2 seconds, then exactly 1 by 0.4 seconds.
    EXPECT_NEAR(c->scale(), 1.05, 0.02);
    test::runFor(0.2);
    EXPECT_DOUBLE_EQ(c->scale(), 1);
    EXPECT_DOUBLE_EQ(c->alpha(), 1);
    c->dismiss(false);
}

TEST_F(Popover, ListsStackTheirItemsUnderTheTitleWithDividersBetween)
{
    Balloonet* b = Balloonet::showPopoverAtPoint(QPointF(200, 250), &parent, QStringLiteral("Pages"),
                                                 QStringList{"Rename", "Delete page"}, QList<int>{}, &recorder);
    ASSERT_TRUE(b->titleView());
    EXPECT_EQ(b->titleView(), b->titleLabel());
    const QList<QWidget*>& items = b->subviewsArray();
    ASSERT_EQ(items.size(), 2);
    const int titleH = b->titleLabel()->height();
    const QRect first = items[0]->geometry();
    const QRect second = items[1]->geometry();
    // A gap of 12 separates the title from the first item, while items follow each other without a
    // gap.
    EXPECT_EQ(first.y(), titleH + 12);
    EXPECT_EQ(second.y(), first.y() + first.height());
    // Buttons stretch to the widest entry.
    EXPECT_EQ(first.width(), b->contentView()->width());
    EXPECT_EQ(second.width(), b->contentView()->width());
    // QRect::bottom() is the last row inside the rectangle, so the height is one more.
    EXPECT_EQ(b->contentView()->height(), second.bottom() + 1);
    ASSERT_EQ(b->dividerRects().size(), 1);
    // Two items need one divider, half a point high, on the line where the first item ends.
    EXPECT_EQ(b->dividerRects()[0], QRectF(0, first.y() + first.height(), b->contentView()->width(), 0.5));

    // An empty title: items from y 0, no title view, the label made anyway.
    Balloonet* untitled = Balloonet::showPopoverAtPoint(QPointF(200, 250), &parent,
                                                        QStringList{"One"}, QList<int>{}, nullptr);
    EXPECT_EQ(untitled->titleView(), nullptr);
    EXPECT_NE(untitled->titleLabel(), nullptr);
    EXPECT_EQ(untitled->subviewsArray()[0]->y(), 0);
    EXPECT_TRUE(untitled->dividerRects().isEmpty());

    // An empty list is the title alone.
    Balloonet* empty = Balloonet::showPopoverAtPoint(QPointF(200, 250), &parent, QStringLiteral("Nothing"),
                                                     QStringList{}, QList<int>{}, nullptr);
    EXPECT_TRUE(empty->subviewsArray().isEmpty());
    EXPECT_EQ(empty->contentView()->height(), empty->titleLabel()->height() + 12);

    // Views that are not flexible are centred; each item gets 8 above and below.
    Balloonet* views = Balloonet::showPopoverAtPoint(QPointF(200, 250), &parent, QString(),
                                                     QList<QWidget*>{box(100, 20), box(40, 30)}, QList<int>{}, nullptr);
    // The heights are 20 + 16 = 36 and 30 + 16 = 46, together 82. The widest item sets the width
    // of 100, so the 40 wide one starts at (100 - 40) / 2 = 30. The empty title takes no room.
    EXPECT_EQ(views->subviewsArray()[0]->geometry(), QRect(0, 0, 100, 36));
    EXPECT_EQ(views->subviewsArray()[1]->geometry(), QRect(30, 36, 40, 46));
    EXPECT_EQ(views->contentView()->size(), QSize(100, 82));
    for (Balloonet* p : {b, untitled, empty, views})
        p->dismiss(false);
}

TEST_F(Popover, TapsPickItemsOrCloseOnlyOutsideTheContent)
{
    Balloonet* b = Balloonet::showPopoverAtPoint(QPointF(200, 250), &parent, QStringLiteral("Sizes"),
                                                 QList<QWidget*>{box(80, 20), box(80, 20)}, {2}, &recorder);
    // Item frames are relative to the content view but tapped() takes popover coordinates, so the
    // content's origin has to be added.
    const QPointF origin = b->contentView()->geometry().topLeft();
    const QRectF second = QRectF(b->subviewsArray()[1]->geometry()).translated(origin);
    b->tapped(second.center());
    // A plain view reports its index and no title, and picking it does not close the popover: no
    // "will" has been recorded.
    EXPECT_EQ(recorder.calls, QStringList{"index 1"});

    // Between the title and the first item: inside the content, on no item.
    b->tapped(origin + QPointF(1, b->titleLabel()->height() + 6));
    EXPECT_EQ(recorder.calls.size(), 1);

    // The bubble's padding is outside the content: the popover closes, will first.
    b->tapped(b->boxFrame().topLeft() + QPointF(2, 2));
    // Gives the closing a turn of the event loop before both callbacks are counted.
    test::runPending();
    ASSERT_EQ(recorder.calls.size(), 3);
    EXPECT_EQ(recorder.calls[1], "will");
    EXPECT_EQ(recorder.calls[2], "did");
}

TEST_F(Popover, StringButtonsReportTheirTitleAndNeverAnIndex)
{
    parent.show();
    // A QPointer turns null when its object is destroyed, which the last check relies on.
    QPointer<Balloonet> b = Balloonet::showPopoverAtPoint(QPointF(200, 250), &parent,
                                                          QStringList{"Copy", "Paste"}, QList<int>{}, &recorder);
    auto* paste = qobject_cast<QPushButton*>(b->subviewsArray()[1]);
    ASSERT_TRUE(paste);
    const QPoint at = paste->rect().center();
    // A push button clicks only on a press followed by a release inside it. The release lists no
    // held buttons because the left one has just gone up.
    QMouseEvent press(QEvent::MouseButtonPress, at, paste->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, paste->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(paste, &press);
    QApplication::sendEvent(paste, &release);
    // A tap at the button's place must add nothing; otherwise one touch would be reported twice,
    // as a title and as an index.
    b->tapped(QRectF(paste->geometry()).translated(b->contentView()->geometry().topLeft()).center());
    EXPECT_EQ(recorder.calls, QStringList{"item Paste"});

    b->dismiss(false);
    EXPECT_EQ(recorder.calls, (QStringList{"item Paste", "will", "did"}));
    test::runPending();
    // Deferred deletions are not carried out by ordinary event processing at this level, so they
    // are sent explicitly before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
}

TEST_F(Popover, StringsWithImagesMakeItemsOfImageOverText)
{
    auto image = platform::Image::fromQImage([] {
        QImage i(30, 20, QImage::Format_ARGB32_Premultiplied);
        i.fill(Qt::red);
        return i;
    }());
    // Never shown; it only serves to build the item views.
    Balloonet b;
    QList<QWidget*> items = b.makeTempViewsWithStrings({"A", "Wide caption"}, {image, image});
    ASSERT_EQ(items.size(), 2);
    for (QWidget* item : items) {
        const QList<QLabel*> kids = item->findChildren<QLabel*>();
        ASSERT_EQ(kids.size(), 2);
        // Children are found in the order they were added, so the text label comes before the
        // picture although it is drawn under it.
        QLabel* text = kids[0];
        QLabel* picture = kids[1];
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        // Centred at the image's own size, 3 from the top: an item 80 wide would put it at x 25.
        EXPECT_EQ(picture->geometry(), QRect((item->width() - 30) / 2, 3, 30, 20));
        // 3 above the image, 20 for the image and 3 below it make 26; the text then runs to the
        // bottom edge.
        EXPECT_EQ(text->y(), 26);
        EXPECT_EQ(item->height(), text->height() + 6 + 20);
        EXPECT_EQ(item->width(), std::max(30, text->width()));
    }
    // The items were never put into a shown popover, so the test deletes them itself.
    qDeleteAll(items);
}

TEST_F(Popover, TheBubbleIsFilledWithThePopupColourAndTheArrowReachesThePoint)
{
    SetInkoraTheme(kThemeLight);
    Balloonet* b = Balloonet::showPopoverAtPoint(QPointF(200, 100), &parent, box(100, 40), nullptr);
    // Prefers 3: right of the point.
    ASSERT_EQ(b->arrow(), 3);
    // The image covers the whole parent, so parent coordinates can be used directly as pixel
    // positions.
    const QImage& img = b->bubbleImage();
    ASSERT_EQ(img.size(), QSize(400, 300));
    EXPECT_EQ(b->contentViewColor(), GetThemePopupBackgroundColor());
    // This is {212, 76, 108, 48}: between x 200 and 212 there is only the arrow and the shadow,
    // which is where the probes at 206 and 203 look.
    const QRectF box = b->boxFrame();
    // Inside: the light theme's popup colour (white at 0.9) over its own shadow
    // (black at 0.4 × 0.9): alpha 0.9 + 0.1 × 0.36, premultiplied red 0.9.
    const QRgb inside = img.pixel(box.center().toPoint());
    // 0.936 × 255 is 238.7 and 0.9 × 255 is 229.5; one level either way is left for rounding.
    EXPECT_NEAR(qAlpha(inside), 239, 1);
    EXPECT_NEAR(qRed(inside), 230, 1);
    // The arrow's tip region, just right of the point.
    EXPECT_GT(qAlpha(img.pixel(QPoint(206, 100))), 100);
    // Above and below the arrow, outside the bubble: only a faint shadow.
    EXPECT_LT(qAlpha(img.pixel(QPoint(203, 80))), 40);
    // Corners are rounded: the very corner pixel is not filled.
    EXPECT_LT(qAlpha(img.pixel(box.topLeft().toPoint())), 200);
    b->dismiss(false);
}

TEST_F(Popover, ABusyDisplayReplacesTheItemsAndAResultImageFollows)
{
    // Widgets under a hidden parent count as invisible, so without this the check that the items
    // are hidden would pass in any case.
    parent.show();
    Balloonet* b = Balloonet::showPopoverAtPoint(QPointF(200, 250), &parent, QStringLiteral("Upload"),
                                                 QStringList{"Send", "Keep"}, QList<int>{2}, nullptr);
    b->showActivityIndicatorWithMessage(QStringLiteral("Sending"));
    EXPECT_EQ(b->titleLabel()->text(), "Sending");
    EXPECT_FALSE(b->showDividerRects());
    for (QWidget* item : b->subviewsArray())
        EXPECT_FALSE(item->isVisible());
    QWidget* indicator = b->activityIndicator();
    ASSERT_TRUE(indicator);
    const QSize c = b->contentView()->size();
    // Centred across, with its top 10 below the middle: content of 120 × 80 would give (50, 50,
    // 20, 20).
    EXPECT_EQ(indicator->geometry(), QRect(c.width() / 2 - 10, c.height() / 2 + 10, 20, 20));

    b->hideActivityIndicatorWithMessage(QStringLiteral("Sent"));
    EXPECT_EQ(b->titleLabel()->text(), "Sent");
    // The indicator is dropped and not just hidden, so callers have to expect null once the busy
    // display ends.
    EXPECT_EQ(b->activityIndicator(), nullptr);

    QImage tick(16, 16, QImage::Format_ARGB32_Premultiplied);
    tick.fill(Qt::green);
    b->showImage(platform::Image::fromQImage(tick), QStringLiteral("Done"));
    test::runFor(0.5);
    EXPECT_EQ(b->titleLabel()->text(), "Done");
    b->dismiss(false);
}
