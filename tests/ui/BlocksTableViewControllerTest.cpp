/*
 * Checks how BlocksTableViewController turns registered cell, header and footer blocks into the
 * sections, rows, heights and taps of a table view. A test stores its registrations in setup and
 * then calls show(), in that order, because showing the screen is what makes the blocks. Blocks
 * from fill() add their name to filled when a cell is built, which tells registered cells from
 * those really asked for. Reloading or turning the view runs createBlocks(), and with it setup,
 * again.
 */
#include "TestSupport.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/ViewAutoresizing.h"
#include "platform/uikit/Window.h"
#include "ui/BlocksTableViewController.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

// Registers what the test puts into `setup` each time the blocks are made.
class Screen : public BlocksTableViewController {
public:
    std::function<void(Screen&)> setup;
    // Counts each registration round, also when setup is empty.
    int creates = 0;
    void createBlocks() override
    {
        ++creates;
        if (setup)
            setup(*this);
    }
};

struct Blocks : ::testing::Test {
    platform::Animation::ImmediateScope immediate;
    std::shared_ptr<Screen> screen = ViewController::create<Screen>();
    platform::Window window;
    QStringList filled;

    // The name is copied into the block, but screen and filled are reached through the fixture
    // when the table asks for the cell, which is after registration.
    BlocksTableViewController::CellBlock fill(const QString& name)
    {
        return [this, name](TableViewCell* cell, const IndexPath&) {
            filled << name;
            screen->labelForCell(cell, name);
        };
    }
    // The width of 320 returns in the header and footer rectangles checked below.
    void show()
    {
        window.resize(320, 480);
        window.setRootViewController(screen);
        window.show();
    }
};

} // namespace

TEST_F(Blocks, SectionsCountTheDistinctRegisteredOnesAndRowsTheirCells)
{
    screen->setup = [this](Screen& s) {
        s.addCell(fill("a0"), 0, 0);
        // The last argument is this row's own height; a row registered without one gets 44.
        s.addCell(fill("a1"), 0, 1, 60);
        s.addCell(fill("c0"), 2, 0);
        s.addCell(nullptr, 1, 0); // no block: nothing registered
    };
    show();
    EXPECT_EQ(screen->creates, 1);
    TableView* t = screen->tableView();
    // Sections {0, 2}: two sections, 0 and 1; section 1 has no cells, 2 is never shown.
    EXPECT_EQ(t->numberOfSections(), 2);
    EXPECT_EQ(t->numberOfRowsInSection(0), 2);
    EXPECT_EQ(t->numberOfRowsInSection(1), 0);
    EXPECT_EQ(filled, (QStringList{"a0", "a1"}));
    // The highest registered index, not the number of sections. Here both are 2, since sections 0
    // and 2 are registered.
    EXPECT_EQ(screen->lastSection(), 2);
    EXPECT_DOUBLE_EQ(screen->heightForRowAtIndexPath(*t, {0, 0}), 44);
    EXPECT_DOUBLE_EQ(screen->heightForRowAtIndexPath(*t, {0, 1}), 60);
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 1}).height(), 60);
    // Without header blocks the sections have no header or footer.
    EXPECT_DOUBLE_EQ(screen->heightForHeaderInSection(*t, 0), 0);
    EXPECT_EQ(screen->viewForFooterInSection(*t, 0), nullptr);
}

TEST_F(Blocks, HeadersAndFootersTakeTheHeightOfTheirViews)
{
    screen->setup = [](Screen& s) {
        s.addCell([](TableViewCell*, const IndexPath&) {}, 0, 0);
        s.addHeader(
            [](int) {
                auto* v = new QWidget;
                v->resize(100, 52);
                return v;
            },
            0);
        // The cast makes the lambda return QWidget* instead of SectionView*.
        s.addFooter([](int) { return static_cast<QWidget*>(new SectionView(18, 320, 4, -1, 10, 10)); }, 0);
        s.addHeader(nullptr, 1);
    };
    show();
    TableView* t = screen->tableView();
    EXPECT_EQ(t->rectForHeaderInSection(0), QRectF(0, 0, 320, 52));
    // The footer starts below the header and one row of default height: 52 + 44 = 96. Its own
    // height of 18 is the first argument given to SectionView.
    EXPECT_EQ(t->rectForFooterInSection(0), QRectF(0, 96, 320, 18));
    EXPECT_EQ(ViewAutoresizing::mask(t->headerViewForSection(0)),
              ViewAutoresizing::FlexibleWidth | ViewAutoresizing::FlexibleHeight);
}

TEST_F(Blocks, ATapIsHandedToItsBlockLaterAndOnlyOnceWhileItWaits)
{
    QList<IndexPath> selected;
    screen->setup = [&](Screen& s) {
        s.addCell(fill("one"), [&](const IndexPath& ip) { selected << ip; }, 0, 0);
        s.addCell(fill("two"), 0, 1); // no selection block
    };
    show();
    TableView* t = screen->tableView();
    // The first tap sets selectingCell() and leaves the block waiting. The second comes while the
    // flag is still set and is dropped, so one index path arrives instead of two.
    t->tapRowAtIndexPath({0, 0});
    t->tapRowAtIndexPath({0, 0});
    EXPECT_TRUE(selected.isEmpty()); // not during the tap itself
    EXPECT_TRUE(screen->selectingCell());
    EXPECT_FALSE(t->indexPathForSelectedRow()); // the base deselects at once
    // The waiting selection is delivered here, and the flag is cleared with it.
    test::runPending();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0], (IndexPath{0, 0}));
    EXPECT_FALSE(screen->selectingCell());

    // A row without a block still clears the flag; later taps are handed on again.
    t->tapRowAtIndexPath({0, 1});
    test::runPending();
    EXPECT_FALSE(screen->selectingCell());
    t->tapRowAtIndexPath({0, 0});
    test::runPending();
    EXPECT_EQ(selected.size(), 2);
}

TEST_F(Blocks, AReloadRegistersAgainButKeepsEarlierHeights)
{
    int round = 0;
    screen->setup = [&](Screen& s) {
        if (round == 0)
            s.addCell(fill("tall"), 0, 0, 80);
        else
            s.addCell(fill("plain"), 0, 0);
        s.addCell(fill("other"), 0, 1);
    };
    show();
    // The block holds round by reference, so the next registration takes the other branch. Row 0
    // then comes back without a height but keeps the 80 from the first round.
    ++round;
    screen->reloadData();
    EXPECT_EQ(screen->creates, 2);
    EXPECT_EQ(filled.last(), "other");
    EXPECT_TRUE(filled.contains("plain"));
    EXPECT_DOUBLE_EQ(screen->tableView()->rectForRowAtIndexPath({0, 0}).height(), 80);
}

TEST_F(Blocks, TurningTheViewRegistersTheBlocksAgain)
{
    screen->setup = [this](Screen& s) { s.addCell(fill("row"), 0, 0); };
    show();
    // Showing the screen has already registered the blocks, so the turn is measured as a
    // difference.
    const int before = screen->creates;
    // Swapping width and height turns the view from portrait to landscape. The layout pass and the
    // pending events must run before the count is read.
    window.resize(480, 320);
    window.layoutHost();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->creates, before + 1);
}
