/*
 * Drives a strip of equally sized cells, each holding one content view, and checks where the cells
 * land, which one is highlighted and when the owner is told. Setting a frame with two non-zero
 * sides lays the cells out and brings an already highlighted one into view. A pick arrives by
 * index, tag, cell or tap, moves the bar and may call the view-changed callback, which the tests
 * record or count. A tap is forced, so it also reports a cell that is already highlighted or
 * otherwise silent. Tests that check positions hold an ImmediateScope, so geometry can be read
 * straight after a call.
 */
#include "TestSupport.h"

#include "platform/uikit/Animation.h"
#include "ui/PickerScrollView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// One call of the view-changed callback. The view is the content view that was added, not the cell
// the strip wraps around it.
struct Pick {
    QWidget* view;
    bool doubleTapped;
};

// A strip of 44 × 44 pages with padding 3 and 5 (cells 50 × 54).
struct Strip : ::testing::Test {
    // Declared first so that it exists before the strip is built and outlives the widgets, since
    // members are destroyed in reverse order.
    platform::Animation::ImmediateScope immediate;
    QWidget parent;
    // The strip starts with an empty frame, so each test sets its own. The parent owns the strip,
    // which is why nothing here deletes it.
    PickerScrollView* strip = new PickerScrollView(QRectF(0, 0, 0, 0), 44, 44, 3, 5, &parent);
    QList<Pick> picks;
    QList<QLabel*> views;

    Strip()
    {
        parent.resize(800, 200);
        strip->setViewChanged([this](PickerScrollView&, QWidget* v, bool d) { picks.append({v, d}); });
    }
    void add(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The label text is the index, and views keeps the same order as the strip, so
            // views[i] is the content of pickerViews()[i].
            auto* l = new QLabel(QString::number(views.size()));
            views.append(l);
            strip->addPickableView(l);
        }
    }
    // Cell geometry matches the viewport's coordinates as long as the strip has not scrolled, as
    // with 4 cells (200 wide) in a width of 300.
    QPointF centreOf(int i) const { return QRectF(strip->pickerViews()[i]->geometry()).center(); }
};

// Refuses cell 1; reports cell 2 only when forced.
class PickyStrip : public PickerScrollView {
public:
    using PickerScrollView::PickerScrollView;
    int scrolls = 0;

protected:
    // Selection is refused even when forced; compare the callback hook below, which a forced pick
    // overrides.
    bool canSelectViewAtIndex(int index) const override { return index != 1; }
    bool canCallbackViewAtIndex(int index) const override { return index != 2; }
    void didScroll() override { ++scrolls; }
};

} // namespace

// A row count of 0 means as many cells per row as the width holds. For 7 cells in 160, 160 / 50
// gives 3 per row and so 3 rows of 54, 162 high; the 150 used leave 10 over, hence the shift of 5.
// That grid is lower than its 400 frame and gets no extra 15.
TEST_F(Strip, LayoutCentresNarrowRowsScrollsWideOnesAndAddsRoomBelowTallGrids)
{
    struct Case {
        int count;
        int rows;
        QSizeF frame;
        double firstX;
        QSizeF content;
    };
    // Cells are 50 × 54.
    const Case cases[] = {
        {4, 1, {300, 60}, 50, {300, 54}},          // 200 wide in 300: shifted by 50
        {10, 1, {300, 60}, 0, {500, 54}},          // wider than the strip: scrolls
        {10, 2, {300, 60}, 25, {300, 108 + 15}},   // two rows of 5, taller than the strip: +15
        {7, 0, {160, 400}, 5, {160, 162}},         // 3 per row fit 160: 3 rows, shifted by 5
        {3, 0, {30, 400}, 0, {50, 162}},           // narrower than a cell: still one per row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " cells, rows " << c.rows << ", width " << c.frame.width());
        strip->removeAllPickableViews();
        // The labels belonged to the cells just removed; stale entries would also make views[0]
        // something other than the first cell.
        views.clear();
        add(c.count);
        strip->setNumberOfRows(c.rows);
        strip->setFrame(QRectF(QPointF(0, 0), c.frame));
        EXPECT_DOUBLE_EQ(strip->pickerViews()[0]->geometry().x(), c.firstX);
        EXPECT_EQ(strip->contentSize(), c.content);
        // Each content view sits centred in its cell at the page size.
        EXPECT_EQ(views[0]->geometry(), QRect(3, 5, 44, 44));
    }
}

TEST_F(Strip, ItemsPerRowAndHeightNeverDivideByZero)
{
    add(5);
    strip->setNumberOfRows(0);
    EXPECT_EQ(strip->itemsPerRowWithWidth(0), 1);
    EXPECT_EQ(strip->itemsPerRowWithWidth(49), 1);
    EXPECT_EQ(strip->itemsPerRowWithWidth(100), 2);
    // A width of 10 is below one cell, so the 5 views stack in 5 rows.
    EXPECT_DOUBLE_EQ(strip->heightForWidth(10), PickerScrollView::heightForRows(5, 44, 5));
    // Two cells of 50 fit in 100, so 5 views need 3 rows: 3 × 44 plus 5 above and below each, 162
    // in all.
    EXPECT_DOUBLE_EQ(strip->heightForWidth(100), 3 * 44 + 2 * 3 * 5);
    strip->setNumberOfRows(2);
    // With a fixed row count the width plays no part: 5 views over 2 rows round up to 3 per row.
    EXPECT_EQ(strip->itemsPerRowWithWidth(0), 3);
    strip->removeAllPickableViews();
    // An empty strip still answers 1, so a caller can divide by the result; the height is then 0
    // because there are no rows.
    EXPECT_EQ(strip->itemsPerRowWithWidth(300), 1);
    EXPECT_DOUBLE_EQ(strip->heightForWidth(300), 0);
}

TEST_F(Strip, AnEmptyStripIgnoresHighlightsAndKeepsItsContentSize)
{
    strip->setFrame(QRectF(0, 0, 300, 60));
    // A size no layout would produce, so that the later check shows whether doLayout() wrote over
    // it.
    strip->setContentSize(QSizeF(123, 45));
    strip->highlightViewAtIndex(0);
    EXPECT_EQ(strip->highlightedViewIndex(), -1);
    EXPECT_EQ(strip->viewAtIndex(0), nullptr);
    strip->doLayout();
    EXPECT_EQ(strip->contentSize(), QSizeF(123, 45));
    EXPECT_TRUE(picks.isEmpty());
}

TEST_F(Strip, IndexesPastEitherEndPickTheLastCell)
{
    add(3);
    strip->setFrame(QRectF(0, 0, 300, 60));
    strip->highlightViewAtIndex(7);
    EXPECT_EQ(strip->highlightedViewIndex(), 2);
    // Moves the highlight away first; otherwise the check after -1 would pass even if the call did
    // nothing.
    strip->highlightViewAtIndex(0);
    strip->highlightViewAtIndex(-1);
    EXPECT_EQ(strip->highlightedViewIndex(), 2);
    EXPECT_EQ(strip->viewAtIndex(99), views[2]);
    EXPECT_EQ(strip->indexOfView(views[1]), 1);
    // The parent is a real widget that was never added, so the lookup fails instead of falling
    // back to the last cell as an index does.
    EXPECT_EQ(strip->indexOfView(&parent), PickerScrollView::kNotFound);
}

TEST_F(Strip, TheBarStraddlesTheBottomOfTheCellAndStaysForARepeatedPick)
{
    add(4);
    strip->setFrame(QRectF(0, 0, 300, 60));
    strip->highlightViewAtIndex(1);
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks[0].view, views[1]);
    EXPECT_FALSE(picks[0].doubleTapped);
    const QRect cell = strip->pickerViews()[1]->geometry();
    const QRect bar = strip->borderView()->geometry();
    EXPECT_EQ(bar.size(), QSize(22, 4));
    EXPECT_EQ(bar.center().x() + 1, cell.center().x() + 1);
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the true edge. The bar is
    // 4 high and starts 2 above that edge, leaving 2 below it.
    EXPECT_EQ(bar.top(), cell.bottom() + 1 - 2);

    // The same cell again, not forced: YES, no report, the flag cleared.
    strip->doubleTappedAt(QPointF(-100, -100)); // a double tap that hits nothing leaves the flag set
    EXPECT_TRUE(strip->doubleTapped());
    // Puts the bar where no highlight would, so that a repeated pick that placed it again would
    // show.
    strip->borderView()->move(0, 0);
    EXPECT_TRUE(strip->highlightView(strip->pickerViews()[1], false));
    EXPECT_EQ(picks.size(), 1);
    EXPECT_FALSE(strip->doubleTapped());
    EXPECT_EQ(strip->borderView()->pos(), QPoint(0, 0));

    // Hiding the bar changes nothing else.
    strip->setHideHighlight(true);
    // The parent is never shown in this test, so isVisible() would be false anyway; isVisibleTo()
    // tells whether the bar itself was hidden.
    EXPECT_FALSE(strip->borderView()->isVisibleTo(strip));
    EXPECT_EQ(strip->highlightedViewIndex(), 1);
}

TEST_F(Strip, TapsReportEveryTimeAndDoubleTapsReportOnceMoreWithTheFlag)
{
    add(4);
    strip->setFrame(QRectF(0, 0, 300, 60));
    parent.show();
    // Events go to the viewport, as real mouse input does, so the strip's own tap recognition is
    // exercised and not just tapped().
    auto send = [&](QEvent::Type type, QPointF at) {
        QMouseEvent e(type, at, strip->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip->viewport(), &e);
    };
    const QPointF at = centreOf(2);
    send(QEvent::MouseButtonPress, at);
    send(QEvent::MouseButtonRelease, at);
    // Qt delivers a double click as press, release, double click, release. The first release gives
    // the plain report and the second half gives just one more, with the flag set.
    send(QEvent::MouseButtonDblClick, at);
    send(QEvent::MouseButtonRelease, at);
    ASSERT_EQ(picks.size(), 2);
    EXPECT_EQ(picks[0].view, views[2]);
    EXPECT_FALSE(picks[0].doubleTapped);
    EXPECT_TRUE(picks[1].doubleTapped);
    EXPECT_FALSE(strip->doubleTapped());

    // A single tap on the highlighted cell reports it again (taps are forced).
    strip->tapped(at);
    EXPECT_EQ(picks.size(), 3);
    // Between the cells nothing happens.
    strip->tapped(QPointF(2, 2));
    // Four cells centred in 300 begin at x = 50, so x = 2 hits none of them.
    EXPECT_EQ(picks.size(), 3);
}

TEST(PickerStripHooks, RefusedCellsStayUnpickedAndSilentCellsReportOnlyWhenTapped)
{
    platform::Animation::ImmediateScope immediate;
    QWidget parent;
    auto* strip = new PickyStrip(QRectF(0, 0, 0, 0), 40, 40, 0, 0, &parent);
    int reports = 0;
    strip->setViewChanged([&](PickerScrollView&, QWidget*, bool) { ++reports; });
    for (int i = 0; i < 3; ++i)
        strip->addPickableView(new QWidget);
    // Drops whatever was counted while the cells were being added.
    strip->scrolls = 0;
    strip->setFrame(QRectF(0, 0, 0, 50));
    EXPECT_EQ(strip->scrolls, 0); // a zero side neither lays out nor scrolls
    strip->setFrame(QRectF(0, 0, 300, 50));
    EXPECT_GE(strip->scrolls, 1);

    strip->highlightViewAtIndex(0);
    EXPECT_EQ(reports, 1);
    // Forcing does not get past a refusal: the call returns false and the highlight stays on cell
    // 0.
    EXPECT_FALSE(strip->highlightView(strip->pickerViews()[1], true));
    strip->tapped(QRectF(strip->pickerViews()[1]->geometry()).center());
    EXPECT_EQ(strip->highlightedViewIndex(), 0);
    EXPECT_EQ(reports, 1);

    strip->highlightViewAtIndex(2);
    // The highlight does move to cell 2; it is just the callback that is held back until the tap
    // below forces it.
    EXPECT_EQ(strip->highlightedViewIndex(), 2);
    EXPECT_EQ(reports, 1);
    strip->tapped(QRectF(strip->pickerViews()[2]->geometry()).center());
    EXPECT_EQ(reports, 2);

    // Coming back to full opacity counts as a scroll.
    const int before = strip->scrolls;
    strip->setAlpha(0.5);
    strip->setAlpha(1);
    // Two alpha changes but one more scroll, so fading down to 0.5 does not count.
    EXPECT_EQ(strip->scrolls, before + 1);
}

TEST(PickerStripHooks, TheFirstFrameScrollsAnEarlierSelectionIntoViewAndTagsFindCells)
{
    platform::Animation::ImmediateScope immediate;
    QWidget parent;
    auto* strip = new PickerScrollView(QRectF(0, 0, 0, 0), 40, 40, 5, 5, &parent);
    for (int i = 0; i < 20; ++i) {
        auto* v = new QWidget;
        PickerScrollView::setTag(v, 100 + i);
        strip->addPickableView(v);
    }
    // No frame yet, so there is nothing to scroll; the strip has to remember the pick until it is
    // laid out.
    strip->highlightViewAtIndex(15);
    strip->setFrame(QRectF(0, 0, 200, 50));
    // Cell 15 spans 750 … 800; the widened rectangle ends at 805, cut at 1000.
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 805 - 200);
    strip->highlightViewWithTag(103);
    EXPECT_EQ(strip->highlightedViewIndex(), 3);
    // Cell 3 starts at 150 and is widened by the padding of 5. Coming from the right, the strip
    // stops as soon as that left edge shows, at 145.
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 145);
    strip->highlightViewWithTag(999);
    // An unknown tag leaves the highlight alone, unlike an index out of range, which picks the
    // last cell.
    EXPECT_EQ(strip->highlightedViewIndex(), 3);
}

TEST(PickerStripHooks, AStripThatWidensAfterItsFirstFrameScrollsOnlyAsFarAsTheFinalWidthNeeds)
{
    // 20 cells of 50; the strip opens at 100 wide and then widens to 400.
    struct Case {
        int index;
        double offset;
    } cases[] = {{0, 0}, {1, 0}, {6, 0}, {7, 405 - 400}, {15, 805 - 400}};
    for (const Case& c : cases) {
        platform::Animation::ImmediateScope immediate;
        QWidget parent;
        auto* strip = new PickerScrollView(QRectF(0, 0, 0, 0), 40, 40, 5, 5, &parent);
        for (int i = 0; i < 20; ++i)
            strip->addPickableView(new QWidget);
        strip->highlightViewAtIndex(c.index);
        strip->setFrame(QRectF(0, 0, 100, 50));
        // The offset must be worked out afresh. Cell 6 ends at 355 when widened, which needs 255
        // at a width of 100 but 0 at 400; keeping the first result would leave the strip scrolled
        // too far.
        strip->setFrame(QRectF(0, 0, 400, 50));
        EXPECT_DOUBLE_EQ(strip->contentOffset().x(), c.offset) << c.index;
    }
}

TEST(PickerStripHooks, TheHighlightColourIsReadWhenABarIsMade)
{
    PickerScrollView before;
    EXPECT_EQ(before.borderView()->borderColor(), QColor(Qt::yellow));
    PickerScrollView::setHighlightColor(platform::Color::rgb(0, 0.5, 1));
    PickerScrollView after;
    EXPECT_EQ(after.borderView()->borderColor(), platform::Color::rgb(0, 0.5, 1).toQColor());
    EXPECT_EQ(before.borderView()->borderColor(), QColor(Qt::yellow));
    // The colour is static and would otherwise carry over into strips made by later tests.
    PickerScrollView::setHighlightColor(std::nullopt);
}
