/*
 * Tests the common table screen: the geometry of cell labels, icons, section titles and static
 * headers, how a screen reports its result, and what happens when it appears. Layout tests either
 * call the screen's table callbacks directly on a sized view or show it in a window so that the
 * table places its own rows. Many of the expected numbers come from a width of 320, rows 44 high
 * and margins of 10. The result tests depend on object lifetime, since releasing a screen can
 * itself trigger the report.
 */
#include "TestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Window.h"
#include "ui/BaseTableViewController.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

// Gives its section a title above and a footer below, using the base class helpers, so the margins
// around both can be measured.
class GroupedScreen : public BaseTableViewController {
public:
    TableViewStyle style() const override { return TableViewStyle::Grouped; }
    QWidget* viewForHeaderInSection(TableView& t, int s) override
    {
        SectionView* v = viewForHeader();
        labelForSectionHeader(v, QStringLiteral("Brushes"));
        Q_UNUSED(t);
        Q_UNUSED(s);
        return v;
    }
    QWidget* viewForFooterInSection(TableView&, int) override
    {
        SectionView* v = viewForFooter();
        labelForSectionFooter(v, QStringLiteral("Applies to new strokes."));
        return v;
    }
};

// Leaving this screen without a choice counts as a cancel. It also counts the didDismiss hook,
// which is separate from the callback given to setDismissed.
class CancelByDefaultScreen : public BaseTableViewController {
public:
    bool cancelByDefault() const override { return true; }
    int didDismissCalls = 0;
    void didDismiss() override { ++didDismissCalls; }
};

// Larger than the 24 × 24 icon square, so the frames checked below cannot come from the image's
// own size.
platform::ImagePtr icon()
{
    QImage i(64, 64, QImage::Format_ARGB32_Premultiplied);
    i.fill(Qt::blue);
    return platform::Image::fromQImage(i);
}

} // namespace

TEST(TableScreen, CellLabelsSpanTheItemFrameAndIconsTakeTheirSquareOnTheLeft)
{
    auto screen = ViewController::create<BaseTableViewController>(TableViewStyle::Plain);
    screen->view()->resize(320, 480);
    TableView* table = screen->tableView();
    table->resize(320, 480);
    // Requested directly and not through the table's layout, so the cell still sits at the origin.
    TableViewCell* cell = screen->cellForRowAtIndexPath(*table, {0, 0});
    EXPECT_EQ(cell->geometry(), QRect(0, 0, 320, 44));
    BaseLabel* label = screen->labelForCell(cell, QStringLiteral("Pen"));
    // Margins of 10 on both sides leave 320 - 20 = 300.
    EXPECT_EQ(label->geometry(), QRect(10, 0, 300, 44));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::None);

    TableViewCell* withIcon = screen->cellForRowAtIndexPath(*table, {0, 1});
    CellImageView* iconView = nullptr;
    BaseLabel* named = screen->labelForCell(withIcon, QStringLiteral("Spray"), TableViewCellAccessoryType::Checkmark,
                                            icon(), &iconView);
    ASSERT_TRUE(iconView);
    // The square is the row height less 10 above and below, 44 - 20 = 24. The image view fills a
    // holder view, so the offset is found on its parent.
    EXPECT_EQ(iconView->parentWidget()->geometry(), QRect(10, 10, 24, 24));
    EXPECT_EQ(iconView->geometry(), QRect(0, 0, 24, 24));
    // 10 of margin, 24 of icon and 10 of gap make 44; the width shrinks by the same 44, so the
    // label ends at x 300.
    EXPECT_EQ(named->x(), 44);
    EXPECT_EQ(named->width(), 300 - 44);

    // A non-null marker that is never dereferenced: it shows that the out parameter is overwritten
    // with null when there is no icon.
    CellImageView* none = reinterpret_cast<CellImageView*>(1);
    screen->labelForCell(withIcon, QStringLiteral("x"), TableViewCellAccessoryType::None, nullptr, &none);
    EXPECT_EQ(none, nullptr);

    // The label follows the cell when the accessory takes its room.
    QWidget host;
    cell->setParent(&host);
    // Qt holds back resize events for hidden widgets, so the host is shown first and the resize
    // below lays out the label at once.
    host.show();
    cell->resize(400, 44);
    EXPECT_EQ(cell->contentView()->width(), 400 - TableViewCell::kAccessoryWidth);
    EXPECT_EQ(label->geometry(), QRect(10, 0, 400 - TableViewCell::kAccessoryWidth - 20, 44));
    // The other cell belongs to the host and goes with it; this one is deleted by hand.
    delete withIcon;
}

TEST(TableScreen, PlainTablesHaveOnePointSectionsAndGroupedOnesTitlesByTheirMargins)
{
    platform::Animation::ImmediateScope immediate;
    auto plain = ViewController::create<BaseTableViewController>(TableViewStyle::Plain);
    plain->view()->resize(320, 480);
    TableView* pt = plain->tableView();
    EXPECT_EQ(pt->separatorStyle(), TableViewCellSeparatorStyle::None);
    EXPECT_DOUBLE_EQ(plain->heightForHeaderInSection(*pt, 0), 1);
    EXPECT_DOUBLE_EQ(plain->heightForFooterInSection(*pt, 0), 1);
    QWidget* empty = plain->viewForHeaderInSection(*pt, 0);
    EXPECT_EQ(qobject_cast<SectionView*>(empty), nullptr);
    EXPECT_TRUE(empty->children().isEmpty());
    // The view was requested directly and never handed to a table, so the test has to delete it.
    delete empty;

    auto grouped = ViewController::create<GroupedScreen>();
    EXPECT_TRUE(grouped->isGrouped());
    platform::Window window;
    window.resize(320, 480);
    window.setRootViewController(grouped);
    window.show();
    TableView* gt = grouped->tableView();
    gt->reloadData();
    EXPECT_EQ(gt->numberOfSections(), 1);
    // The parts stack without gaps: header 0 to 40, row 40 to 84, footer 84 to 114.
    EXPECT_EQ(gt->rectForHeaderInSection(0), QRectF(0, 0, 320, 40));
    EXPECT_EQ(gt->rectForRowAtIndexPath({0, 0}), QRectF(0, 40, 320, 44));
    EXPECT_EQ(gt->rectForFooterInSection(0), QRectF(0, 84, 320, 30));

    auto* header = qobject_cast<SectionView*>(gt->headerViewForSection(0));
    ASSERT_TRUE(header);
    // The title is nested inside the section view, so its position is mapped to the header before
    // it is measured.
    QWidget* title = header->containedView();
    // 8 points above the first row, 10 in from the left.
    const QRect inHeader(title->mapTo(header, QPoint(0, 0)), title->size());
    EXPECT_EQ(inHeader.bottom() + 1, 40 - 8);
    EXPECT_EQ(inHeader.x(), 10);
    auto* footer = qobject_cast<SectionView*>(gt->footerViewForSection(0));
    ASSERT_TRUE(footer);
    EXPECT_TRUE(footer->isFooter());
    const QRect inFooter(footer->containedView()->mapTo(footer, QPoint(0, 0)), footer->containedView()->size());
    EXPECT_EQ(inFooter.y(), 8);
    // The footer text has the same side margins of 10, and 320 - 20 = 300.
    EXPECT_EQ(inFooter.width(), 300);
}

TEST(TableScreen, AStaticHeaderSitsAboveOrBesideTheTableNegativeHeightsCountFromTheFarSide)
{
    struct Case {
        const char* name;
        QSize view;
        // Measured along the split: the header's width when it is beside the table, its height
        // when above. A negative value is the table's share, so -320 on 1024 leaves 1024 - 320 =
        // 704 for the header, and -600 on 768 leaves 168.
        double height;
        int mode; // 0 above only, 1 landscape side allowed, 2 forced beside
        QRect header;
        QRect table;
    };
    const Case cases[] = {
        {"forced beside, -320 on 1024", {1024, 768}, -320, 2, {0, 0, 704, 768}, {704, 0, 320, 768}},
        {"forced beside even in portrait", {768, 1024}, 200, 2, {0, 0, 200, 1024}, {200, 0, 568, 1024}},
        {"landscape side allowed, landscape", {1024, 768}, 300, 1, {0, 0, 300, 768}, {300, 0, 724, 768}},
        {"landscape side allowed, portrait", {768, 1024}, 300, 1, {0, 0, 768, 300}, {0, 300, 768, 724}},
        {"above, negative", {1024, 768}, -600, 0, {0, 0, 1024, 168}, {0, 168, 1024, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = ViewController::create<BaseTableViewController>(TableViewStyle::Plain);
        // Sized before the header is created, because the split and the choice of side are worked
        // out from the view's size.
        screen->view()->resize(c.view);
        if (c.mode == 2)
            screen->createStaticHeaderWithHeightForcingLandscapeSide(c.height, true);
        else
            screen->createStaticHeaderWithHeight(c.height, c.mode == 1);
        EXPECT_EQ(screen->staticHeader()->geometry(), c.header);
        EXPECT_EQ(screen->tableView()->geometry(), c.table);
    }
}

TEST(TableScreen, TheResultIsReportedExactlyOnceAndLeavingCountsAsTheScreensDefault)
{
    struct Case {
        const char* name;
        int action; // 0 Done, 1 Cancel, 2 released, 3 released before its view loaded
        int expectedCalls;
        bool expectedCancelled;
    };
    const Case cases[] = {
        {"Done", 0, 1, false},
        {"Cancel", 1, 1, true},
        {"released without either", 2, 1, true},
        {"released before its view was loaded", 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        bool cancelled = false;
        auto screen = ViewController::create<CancelByDefaultScreen>();
        // The callback writes to locals by reference and may run while the screen is being
        // released. Both are declared before the screen, so they are still alive then.
        screen->setDismissed([&](BaseTableViewController&, bool cancel) {
            ++calls;
            cancelled = cancel;
        });
        // Without a loaded view the screen was never in use, and releasing it must report nothing.
        if (c.action != 3)
            screen->loadViewIfNeeded();
        if (c.action == 0)
            screen->doneTapped();
        if (c.action == 1)
            screen->cancelTapped();
        // The hook runs for the two buttons only; a release reaches the callback without it.
        EXPECT_EQ(screen->didDismissCalls, c.action < 2 ? 1 : 0);
        // After Done or Cancel this must not report a second time, so the count is read only once
        // the screen has been released.
        screen.reset();
        EXPECT_EQ(calls, c.expectedCalls);
        // Without a call the flag still holds its initial value and says nothing.
        if (c.expectedCalls) {
            EXPECT_EQ(cancelled, c.expectedCancelled);
        }
    }
}

TEST(TableScreen, AppearanceRunsTheOneTimeHooksAndPostsAPageViewEachTime)
{
    platform::Animation::ImmediateScope immediate;
    auto screen = ViewController::create<BaseTableViewController>(TableViewStyle::Plain);
    int pageViews = 0;
    // The address of the counter serves as the observer's identity and is used again to remove it.
    platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ViewControllerExtensions::kPageViewNotification), &pageViews,
        [&](const platform::Notification&) { ++pageViews; });
    platform::Window window;
    window.resize(320, 480);
    window.setRootViewController(screen);
    window.show();
    EXPECT_TRUE(screen->appeared());
    EXPECT_FALSE(screen->tableView()->bounces());
    // Attaching the screen and showing the window must count as one appearance, not two.
    EXPECT_EQ(pageViews, 1);
    EXPECT_EQ(screen->tableView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The plain table's empty footer from the theme set-up.
    ASSERT_TRUE(screen->tableView()->tableFooterView());
    EXPECT_EQ(screen->tableView()->tableFooterView()->size(), QSize(320, 20));
    // The centre is shared and the callback refers to a local counter, so leaving it registered
    // would let a later page view write to a dead variable.
    platform::NotificationCenter::defaultCenter().removeObserver(&pageViews);
}
