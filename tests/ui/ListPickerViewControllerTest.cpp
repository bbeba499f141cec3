/*
 * Drives a list picker in a window by tapping rows or by letting go of the picker, and checks what
 * its dismissed callback reports: the chosen row, or cancelled with -1. A fixture builds three
 * items, only the middle one with an icon, and stores what the callback reports in its own fields
 * for the tests to read. The last test needs no picker and sorts the items alone.
 */
#include "TestSupport.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/Window.h"
#include "ui/ListPickerViewController.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

platform::ImagePtr swatch()
{
    QImage i(40, 40, QImage::Format_ARGB32_Premultiplied);
    i.fill(Qt::darkGreen);
    return platform::Image::fromQImage(i);
}

struct Picker : ::testing::Test {
    platform::Animation::ImmediateScope immediate;
    std::shared_ptr<ListPickerViewController> picker = ViewController::create<ListPickerViewController>();
    platform::Window window;
    int calls = 0;
    bool cancelled = false;
    // -2 means the callback has not run; -1 is what the picker gives for no selection, so the two
    // can be told apart.
    int reportedIndex = -2;

    Picker()
    {
        picker->setItems({ListPickerItem("Free"), ListPickerItem("Square", swatch()), ListPickerItem("4:3")});
        picker->setDismissed([this](BaseTableViewController& s, bool c) {
            ++calls;
            cancelled = c;
            // The callback gets the base type; the cast holds because the only sender here is the
            // fixture's own picker.
            reportedIndex = static_cast<ListPickerViewController&>(s).selectedIndex();
        });
        window.resize(320, 480);
        window.setRootViewController(picker);
        window.show();
        test::runPending();
    }
};

} // namespace

TEST_F(Picker, RowsShowTheItemsWithIconsWhereGiven)
{
    TableView* t = picker->tableView();
    ASSERT_EQ(t->numberOfRowsInSection(0), 3);
    EXPECT_EQ(picker->selectedIndex(), -1);
    EXPECT_DOUBLE_EQ(picker->heightForHeaderInSection(*t, 0), 0);
    EXPECT_DOUBLE_EQ(picker->heightForFooterInSection(*t, 0), 10);
    TableViewCell* plain = t->cellForRowAtIndexPath({0, 0});
    EXPECT_EQ(plain->selectionStyle(), TableViewCellSelectionStyle::Gray);
    EXPECT_TRUE(plain->findChildren<CellImageView*>().isEmpty());
    TableViewCell* withIcon = t->cellForRowAtIndexPath({0, 1});
    EXPECT_EQ(withIcon->findChildren<CellImageView*>().size(), 1);
    EXPECT_EQ(withIcon->accessoryType(), TableViewCellAccessoryType::DisclosureIndicator);
}

TEST_F(Picker, IconsGetAnInsetRoundedBackingWhenAColourIsSet)
{
    picker->setImageBackgroundColor(platform::Color::rgb(1, 0.8, 0));
    // The fixture has already shown the table, so its cells are rebuilt after the colour is set
    // and only then looked up.
    picker->tableView()->reloadData();
    auto icons = picker->tableView()->cellForRowAtIndexPath({0, 1})->findChildren<CellImageView*>();
    ASSERT_EQ(icons.size(), 1);
    EXPECT_EQ(icons[0]->geometry(), QRect(2, 2, 20, 20));
    auto* box = qobject_cast<CellIconContainer*>(icons[0]->parentWidget());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->backingColor(), platform::Color::rgb(1, 0.8, 0).toQColor());
    EXPECT_DOUBLE_EQ(box->cornerRadius(), 8);
}

TEST_F(Picker, APickClosesWithTheRowUnlessTheListStaysOpen)
{
    picker->tableView()->tapRowAtIndexPath({0, 2});
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(reportedIndex, 2);
    // Both references held here are dropped; since the pick was already reported, no second,
    // cancelled report may follow.
    picker.reset();
    window.setRootViewController(nullptr);
    EXPECT_EQ(calls, 1);
}

TEST_F(Picker, StayingOpenOnlyUpdatesTheSelection)
{
    picker->setStayOpenWhenItemSelected(true);
    picker->tableView()->tapRowAtIndexPath({0, 1});
    EXPECT_EQ(picker->selectedIndex(), 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(Picker, ClosingWithoutAPickReportsCancelledWithNoRow)
{
    window.setRootViewController(nullptr);
    // No row was tapped, so letting go of the picker is what must bring the single cancelled
    // report.
    picker.reset();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(reportedIndex, -1);
}

TEST(ListPickerItems, SortByTextIgnoringCase)
{
    QList<ListPickerItem> items{ListPickerItem("banana"), ListPickerItem("Apple"), ListPickerItem("cherry")};
    std::sort(items.begin(), items.end(), [](const ListPickerItem& a, const ListPickerItem& b) {
        // std::sort needs a strict order, so texts equal but for case must give 0 and thus false
        // in both directions.
        return a.localizedCaseInsensitiveCompare(b) < 0;
    });
    EXPECT_EQ(items[0].text(), "Apple");
    EXPECT_EQ(items[1].text(), "banana");
    EXPECT_EQ(items[2].text(), "cherry");
    EXPECT_EQ(ListPickerItem("ABC").localizedCaseInsensitiveCompare(ListPickerItem("abc")), 0);
    ListPickerItem copy = items[0];
    EXPECT_EQ(copy.text(), "Apple");
}
