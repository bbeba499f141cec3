/*
 * Checks how the grid turns item counts and sizes into pages of cells, and how touches on those
 * cells become taps, long presses or page scrolls. Setting a delegate makes the grid ask it for a
 * count and for a content view per item; each is wrapped in a cell with a caption and a button.
 * The frame decides columns, rows and pages, and a new size moves the existing cells unless the
 * delegate asks for a reload. The last test puts the same grid in a screen and follows it through
 * appearance, a pick and resizing.
 */
#include "TestSupport.h"

#include "platform/graphics/Color.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/ViewHelpers.h"
#include "settings/Theme.h"
#include "base/FreeFunctions.h"
#include "ui/GridViewController.h"
#include "ui/PagingGridView.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// A delegate with a number of plain items; metrics default unless overridden.
class Items : public PagingGridViewDelegate {
public:
    explicit Items(int count) : count(count) {}
    int numberOfViewsForPagingGridView(PagingGridView&) override
    {
        // The grid asks for the count once per reload, so this counts reloads.
        ++reloads;
        return count;
    }
    PagingGridViewContentView* contentViewForPagingGridView(PagingGridView&, int index) override
    {
        // A new view is made on each call and handed to the grid; no pointer is kept here.
        auto* c = new PagingGridViewContentView();
        // Starting at 100 keeps tags apart from plain indexes: 104 in a callback is the cell at
        // index 4.
        c->setTag(100 + index);
        c->setCaption(index < static_cast<int>(captions.size()) ? captions[index] : QStringLiteral("Item %1").arg(index));
        if (index == disabledIndex)
            platform::view::setUserInteractionEnabled(c, false);
        return c;
    }
    double itemWidth() override { return width; }
    bool forceReloadDataOnSizeChange() override { return forceReload; }

    int count;
    int reloads = 0;
    int disabledIndex = -1;
    double width = 100;
    bool forceReload = false;
    std::vector<QString> captions;
};

QRect frameOf(const PagingGridView& grid, int i)
{
    // Positions are in the scrolled content, not on the visible page: with pages 320 wide, a cell
    // on page 1 has an x of 320 or more.
    return grid.views().at(i)->geometry();
}

} // namespace

TEST(PagingGridView, DefaultMetricsOnA320By400GridPlaceCellsPageByPage)
{
    // Both rectangles follow from the block of cells. It is 3·100 + 2·2 = 304 wide, so x0 = (320 -
    // 304) / 2 = 8 and columns start at 8, 110 and 212. Three rows are 3·108 + 2·3 = 330 high, so
    // y0 is 35 in 400 points, or 24 in the 378 left above the indicator, and rows are 111 apart.
    struct Case {
        int items;
        int pages;
        int scrollHeight;
        QRect first;
        QRect last;
    };
    // 3 columns (3·100 + 4·2 = 308 <= 320) and 3 rows (3·108 + 4·3 = 336 <= 400).
    const Case cases[] = {
        // A short row stays left-aligned in the block of 3 columns.
        {1, 1, 400, QRect(8, 146, 100, 108), QRect(8, 146, 100, 108)},
        // 5 items use 2 rows; the block is centred: x0 = 8, y0 = 90.5 placed at 90.
        {5, 1, 400, QRect(8, 90, 100, 108), QRect(110, 201, 100, 108)},
        {9, 1, 400, QRect(8, 35, 100, 108), QRect(212, 257, 100, 108)},
        // 10 items: 9 on page 0, the 10th at the block's top-left of page 1, with
        // the scroll view 22 points shorter for the indicator (rows stay 3).
        {10, 2, 378, QRect(8, 24, 100, 108), QRect(328, 24, 100, 108)},
        {19, 3, 378, QRect(8, 24, 100, 108), QRect(648, 24, 100, 108)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        PagingGridView grid;
        // The size is set first, so that the load started by setDelegate() can lay out at once.
        grid.setFrame(QRect(0, 0, 320, 400));
        Items items(c.items);
        grid.setDelegate(&items);
        ASSERT_EQ(grid.views().size(), c.items);
        EXPECT_EQ(grid.pager()->numberOfPages(), c.pages);
        EXPECT_EQ(grid.pager()->isHidden(), c.pages < 2);
        EXPECT_EQ(grid.gridView()->height(), c.scrollHeight);
        // The content is one grid width per page: 19 items need 9 + 9 + 1, so 3 pages and 960
        // points.
        EXPECT_EQ(grid.gridView()->contentSize(), QSizeF(320.0 * c.pages, c.scrollHeight));
        EXPECT_EQ(frameOf(grid, 0), c.first);
        EXPECT_EQ(frameOf(grid, c.items - 1), c.last);
        // The indicator is the 22-point strip at the bottom.
        EXPECT_EQ(grid.pager()->geometry(), QRect(0, 378, 320, 22));
        // Each cell: picture above, caption strip of 36 below, button over the picture.
        const PagingGridViewView* cell = grid.views().at(0);
        EXPECT_EQ(cell->contentView()->geometry(), QRect(0, 0, 100, 72));
        EXPECT_EQ(cell->label()->geometry(), QRect(0, 72, 100, 36));
        EXPECT_EQ(cell->clicker()->geometry(), QRect(0, 0, 100, 72));
        // The cell takes over the tag of its content view, here 100 + 0.
        EXPECT_EQ(cell->tag(), 100);
    }
}

TEST(PagingGridView, MetricsThatFitNoCellOrAreNegativeLeaveCellsInPlaceWithOnePage)
{
    // 400 is wider than the 320 of the grid, so not even one column fits, and -1 is no usable
    // width. Both leave the cells unplaced at (0, 0), while 0 is a width that is still laid out.
    for (double width : {-1.0, 400.0, 0.0}) {
        SCOPED_TRACE(width);
        PagingGridView grid;
        grid.setFrame(QRect(0, 0, 320, 400));
        Items items(4);
        items.width = width;
        grid.setDelegate(&items);
        EXPECT_EQ(grid.pager()->numberOfPages(), width == 0.0 ? 1 : 1);
        if (width != 0.0) {
            EXPECT_EQ(frameOf(grid, 3).topLeft(), QPoint(0, 0));
        }
    }
    // Cells of no width still lay out: as many columns as there are items.
    PagingGridView grid;
    grid.setFrame(QRect(0, 0, 320, 400));
    Items items(4);
    items.width = 0;
    grid.setDelegate(&items);
    EXPECT_EQ(grid.pager()->numberOfPages(), 1);
}

TEST(PagingGridView, SameDelegateOrFrameChangesNothingAndSizeChangesLayOutOrReload)
{
    PagingGridView grid;
    grid.setFrame(QRect(0, 0, 320, 400));
    Items items(10);
    grid.setDelegate(&items);
    EXPECT_EQ(items.reloads, 1);
    grid.setDelegate(&items);
    EXPECT_EQ(items.reloads, 1);
    grid.setFrame(QRect(0, 0, 320, 400));
    EXPECT_EQ(items.reloads, 1);
    // Kept to show that the wider layout moves this very cell instead of making a new one.
    PagingGridViewView* first = grid.views().at(0);

    // Wider: 4 columns on one page, the same cells moved.
    grid.setFrame(QRect(0, 0, 640, 400));
    EXPECT_EQ(items.reloads, 1);
    EXPECT_EQ(grid.views().at(0), first);
    EXPECT_EQ(grid.pager()->numberOfPages(), 1);
    EXPECT_EQ(grid.pager()->geometry(), QRect(0, 378, 640, 22));

    // A zero height is applied but not laid out.
    grid.setFrame(QRect(0, 0, 640, 0));
    EXPECT_EQ(grid.height(), 0);
    EXPECT_EQ(items.reloads, 1);

    items.forceReload = true;
    // Coming back from a zero height is a size change, so the reload asked for above happens here,
    // and at 320 wide the 10 items need two pages again.
    grid.setFrame(QRect(0, 0, 320, 400));
    EXPECT_EQ(items.reloads, 2);
    EXPECT_EQ(grid.pager()->numberOfPages(), 2);
}

TEST(PagingGridView, CaptionFontShrinksToFitButNotBelowEightPoints)
{
    PagingGridView grid;
    grid.setFrame(QRect(0, 0, 320, 400));
    Items items(3);
    items.captions = {QStringLiteral("Pen"),
                      QStringLiteral("A rather long caption that needs two lines"),
                      QString(40, QLatin1Char('W')) + QStringLiteral(" ") + QString(40, QLatin1Char('W')) +
                          QStringLiteral(" and more words than any strip can hold at all, ever, even small")};
    grid.setDelegate(&items);
    const auto sizeOf = [&](int i) { return grid.views().at(i)->label()->font().pixelSize(); };
    EXPECT_EQ(sizeOf(0), 14);
    EXPECT_LT(sizeOf(1), 14);
    EXPECT_GE(sizeOf(1), 8);
    // The third caption has words of 40 letters, far wider than the 100-point strip, so shrinking
    // cannot make it fit and must stop at 8.
    EXPECT_EQ(sizeOf(2), 8);
    EXPECT_EQ(grid.views().at(2)->label()->width(), 100);
    EXPECT_EQ(grid.views().at(2)->label()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(grid.views().at(2)->label()->wordWrap());
}

TEST(PagingGridView, TapsLongPressesAndDragsOnCells)
{
    test::useVirtualClock();
    platform::Animation::ImmediateScope immediate;
    PagingGridView grid;
    grid.setFrame(QRect(0, 0, 320, 400));
    Items items(10);
    items.disabledIndex = 2;
    grid.setDelegate(&items);
    grid.show();
    std::vector<int> taps, longTaps;
    grid.setSelectedBlock([&](PagingGridViewContentView* c) { taps.push_back(c->tag()); });
    grid.setLongTapBlock([&](PagingGridViewContentView* c) { longTaps.push_back(c->tag()); });

    // The picture takes taps; the caption strip does not.
    QTest::mouseClick(grid.views().at(1)->clicker(), Qt::LeftButton);
    QTest::mouseClick(grid.views().at(1)->label(), Qt::LeftButton);
    EXPECT_EQ(taps, std::vector<int>{101});

    // A cell whose content view takes no touches: neither block, the press
    // goes to what lies under it.
    PagingGridViewView* disabled = grid.views().at(2);
    EXPECT_FALSE(platform::view::isUserInteractionEnabled(disabled));
    // The centre is 54 points down a cell of 108, inside the 72 points of the picture button, so
    // the button would be found here if it took touches.
    const QPoint inDisabled = disabled->geometry().center();
    EXPECT_NE(grid.gridView()->contentWidget()->childAt(inDisabled), disabled->clicker());

    // A long press reports once, when it begins, and the press gives no tap.
    QTest::mousePress(grid.views().at(4)->clicker(), Qt::LeftButton);
    // The press is held for 0.3, then 0.6 seconds in all: the first is too short, the second long
    // enough. Holding on for 2 more seconds must not report again.
    test::runFor(0.3);
    EXPECT_TRUE(longTaps.empty());
    test::runFor(0.3);
    EXPECT_EQ(longTaps, std::vector<int>{104});
    test::runFor(2);
    QTest::mouseRelease(grid.views().at(4)->clicker(), Qt::LeftButton);
    EXPECT_EQ(longTaps, std::vector<int>{104});
    EXPECT_EQ(taps, std::vector<int>{101});
    // Also on the caption strip.
    QTest::mousePress(grid.views().at(5)->label(), Qt::LeftButton);
    test::runFor(0.6);
    QTest::mouseRelease(grid.views().at(5)->label(), Qt::LeftButton);
    EXPECT_EQ(longTaps, (std::vector<int>{104, 105}));

    // A drag that starts on a picture cancels the tap and the long press, and
    // scrolls to the next page; the indicator follows.
    QWidget* button = grid.views().at(0)->clicker();
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(80, 40));
    // The button first takes the press and shows as down. Twelve moves from x = 70 to -150 then
    // turn the press into a scroll, which lets go of the button without a click.
    EXPECT_TRUE(static_cast<QAbstractButton*>(button)->isDown());
    for (int x = 70; x >= -150; x -= 20)
        QTest::mouseMove(button, QPoint(x, 40));
    EXPECT_FALSE(static_cast<QAbstractButton*>(button)->isDown());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-150, 40));
    // Time has to pass for the scroll to settle on a whole page before the offset is read.
    test::runFor(1);
    EXPECT_EQ(taps, std::vector<int>{101});
    EXPECT_EQ(longTaps, (std::vector<int>{104, 105}));
    EXPECT_EQ(grid.gridView()->contentOffset(), QPointF(320, 0));
    EXPECT_EQ(grid.pager()->currentPage(), 1);

    // The indicator scrolls back when clicked left of its current dot.
    QTest::mouseClick(grid.pager(), Qt::LeftButton, {}, QPoint(10, 11));
    test::runFor(1);
    EXPECT_EQ(grid.pager()->currentPage(), 0);
    EXPECT_EQ(grid.gridView()->contentOffset(), QPointF(0, 0));
}

TEST(GridViewController, FillsItsScreenAndShowsPicturesWithCaptions)
{
    platform::Animation::ImmediateScope immediate;
    SetInkoraTheme(kThemeDark);
    test::runPending();

    // The screen is its own grid delegate, and the grid's selected block writes into its selection
    // fields, which the test reads.
    class Tools : public GridViewController, public PagingGridViewDelegate {
    public:
        void firstWillAppear() override
        {
            GridViewController::firstWillAppear();
            gridView()->setDelegate(this);
            gridView()->setSelectedBlock([this](PagingGridViewContentView* c) {
                setSelectedTag(c->tag());
                setSelectedText(c->caption());
            });
        }
        int numberOfViewsForPagingGridView(PagingGridView&) override { return 10; }
        PagingGridViewContentView* contentViewForPagingGridView(PagingGridView&, int i) override
        {
            // Both lists have ten entries, matching the count above, because the index is used on
            // them unchecked.
            static const char* names[] = {"Pen", "Eraser", "Spray", "Chalk", "Fill", "Blur", "Smudge", "Scissors",
                                          "Clone Stamp", "Calligraphy Pen"};
            static const char* images[] = {"brush", "eraser", "spray", "chalk", "bucket", "blur", "smudge",
                                           "scissors", "clone_stamp", "calligraphy_pen"};
            platform::ConstImagePtr image = KRIMG(QStringLiteral("images/theme/dark/theme_dark_%1.png").arg(QLatin1String(images[i])));
            // When no themed picture is found, a plain swatch takes its place, so layout and picks
            // can be tested all the same.
            if (!image)
                image = ImageFromColorAndSize(platform::Color::rgb(0.9, 0.5, 0.2, 1), QSizeF(48, 48));
            return contentViewForImage(image, QString::fromLatin1(names[i]), ViewContentMode::ScaleAspectFit, i);
        }
    };
    auto screen = platform::ViewController::create<Tools>();
    QWidget* view = screen->view();
    view->resize(320, 400);
    // The appearance calls are made by hand since the view is in no window or parent screen here;
    // firstWillAppear() then connects the delegate.
    screen->beginAppearanceTransition(true, false);
    screen->endAppearanceTransition();
    view->show();
    test::runPending();

    ASSERT_TRUE(screen->gridView()->parentWidget() == screen->contentView());
    EXPECT_EQ(screen->contentView()->geometry(), QRect(0, 0, 320, 400));
    EXPECT_EQ(screen->gridView()->geometry(), QRect(0, 0, 320, 400));
    EXPECT_EQ(screen->gridView()->pager()->numberOfPages(), 2);
    PagingGridViewContentView* first = screen->gridView()->views().at(0)->contentView();
    auto* picture = first->findChild<GridImageView*>(QStringLiteral("gridPicture"));
    ASSERT_TRUE(picture);
    // The picture keeps its 8-point margin inside the (caption-shortened) content view.
    EXPECT_EQ(picture->geometry(), QRect(8, 8, 84, 56));

    QTest::mouseClick(screen->gridView()->views().at(3)->clicker(), Qt::LeftButton);
    EXPECT_EQ(screen->selectedTag(), 3);
    EXPECT_EQ(screen->selectedText(), QStringLiteral("Chalk"));

    // The screen follows its view's size.
    view->resize(480, 400);
    test::runPending();
    EXPECT_EQ(screen->gridView()->geometry(), QRect(0, 0, 480, 400));
    EXPECT_EQ(screen->gridView()->pager()->numberOfPages(), 1); // 4 columns: all 10 on one page
    view->resize(320, 400);
    test::runPending();
    EXPECT_EQ(screen->gridView()->pager()->numberOfPages(), 2);

    QImage shot = test::grabAndSave(view, QStringLiteral("grid-screen"));
    EXPECT_EQ(shot.size(), QSize(320, 400));
}
