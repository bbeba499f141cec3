// Table screens as people see them, in the light and the dark theme: a grouped
// settings table with titles, icons and a footer, and the list picker.
#include "TestSupport.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "ui/BlocksTableViewController.h"
#include "ui/ListPickerViewController.h"

#include <QSlider>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

// Describes its table as blocks keyed by section and row instead of overriding the table's
// callbacks. Section 0 has a title, four rows and a footer; section 1 has a title and one row.
class BrushSettings : public BlocksTableViewController {
public:
    TableViewStyle style() const override { return TableViewStyle::Grouped; }
    void createBlocks() override
    {
        addHeader([this](int) {
            SectionView* v = viewForHeader();
            labelForSectionHeader(v, QStringLiteral("Brush"));
            return static_cast<QWidget*>(v);
        }, 0);
        const int icons[] = {60, 51, 61};
        const char* names[] = {"Pen", "Soft brush", "Calligraphy pen"};
        // The blocks run later, when the table asks for its cells, so they capture the row number
        // and both local arrays by value. References would point to variables that are gone by
        // then.
        for (int i = 0; i < 3; ++i)
            addCell([this, i, icons, names](TableViewCell* cell, const IndexPath&) {
                labelForCell(cell, QString::fromLatin1(names[i]), TableViewCellAccessoryType::DisclosureIndicator,
                             GetThemeImage(icons[i]));
            }, 0, i);
        // Row 3 continues after the rows 0 to 2 added by the loop.
        addCell([this](TableViewCell* cell, const IndexPath&) {
            BaseLabel* l = labelForCell(cell, QStringLiteral("Width"), TableViewCellAccessoryType::None);
            // Narrowed from the full width to make room for the slider, which starts at x 130.
            l->resize(120, l->height());
            auto* s = new QSlider(Qt::Horizontal, cell->contentView());
            // Leaves 20 free on the right: content 420 wide gives a slider from 130 to 400. It is
            // sized once from the width the cell has now.
            s->setGeometry(130, 8, cell->contentView()->width() - 150, 28);
            s->setValue(40);
        }, 0, 3);
        addFooter([this](int) {
            SectionView* v = viewForFooter();
            labelForSectionFooter(v, QStringLiteral("Applies to the next stroke."));
            return static_cast<QWidget*>(v);
        }, 0);
        // Using section index 1 here and for the row below is what gives the table its second
        // section.
        addHeader([this](int) {
            SectionView* v = viewForHeader();
            labelForSectionHeader(v, QStringLiteral("Stylus"));
            return static_cast<QWidget*>(v);
        }, 1);
        addCell([this](TableViewCell* cell, const IndexPath&) {
            labelForCell(cell, QStringLiteral("Pressure changes the width"), TableViewCellAccessoryType::Checkmark);
        }, 1, 0);
    }
};

// Sets the theme before the test body runs, because the bodies and blocks fetch theme images while
// they build the screens.
struct TableScreenshots : ::testing::TestWithParam<qint64> {
    platform::Animation::ImmediateScope immediate;
    void SetUp() override { SetInkoraTheme(GetParam()); }
    // Gives "uikit1-table-" or "uikit1-list-picker-" followed by the theme's folder name, so the
    // two themes write separate files.
    QString name(const char* what) const
    {
        return QStringLiteral("uikit1-%1-%2").arg(QString::fromLatin1(what), ThemeFolderName(GetParam()));
    }
};

} // namespace

TEST_P(TableScreenshots, GroupedSettingsTable)
{
    auto screen = ViewController::create<BrushSettings>();
    screen->setTitle(QStringLiteral("Brush settings"));
    ViewControllerExtensions::addDoneButton(*screen);
    auto nav = ViewController::create<platform::NavigationController>(screen);
    platform::Window window;
    window.resize(420, 520);
    window.setRootViewController(nav);
    window.show();
    // Checks that the blocks were created and counted before a picture is taken; an empty table
    // would still produce an image.
    ASSERT_EQ(screen->tableView()->numberOfSections(), 2);
    const QImage shot = test::grabAndSave(&window, name("table"));
    // Ties the picture to the full window, one pixel per point, so a grab of the table alone would
    // fail.
    EXPECT_EQ(shot.size(), QSize(420, 520));
}

TEST_P(TableScreenshots, ListPicker)
{
    auto picker = ViewController::create<ListPickerViewController>();
    picker->setTitle(QStringLiteral("Aspect ratio"));
    picker->setImageBackgroundColor(platform::Color::white(0.5, 0.35));
    // The last item has no image on purpose, so the picture also shows how a text-only row lines
    // up with the others.
    picker->setItems({ListPickerItem(QStringLiteral("Free"), GetThemeImage(28)),
                      ListPickerItem(QStringLiteral("Square"), GetThemeImage(60)),
                      ListPickerItem(QStringLiteral("4:3"), GetThemeImage(51)),
                      ListPickerItem(QStringLiteral("16:9"), GetThemeImage(61)),
                      ListPickerItem(QStringLiteral("Original"))});
    ViewControllerExtensions::addCancelButton(*picker);
    auto nav = ViewController::create<platform::NavigationController>(picker);
    platform::Window window;
    window.resize(360, 400);
    window.setRootViewController(nav);
    window.show();
    // Lets queued work finish, so the rows are counted and grabbed in their final state.
    test::runPending();
    ASSERT_EQ(picker->tableView()->numberOfRowsInSection(0), 5);
    test::grabAndSave(&window, name("list-picker"));
}

// Two tests in two themes make four pictures.
INSTANTIATE_TEST_SUITE_P(LightAndDark, TableScreenshots, ::testing::Values(qint64(kThemeLight), qint64(kThemeDark)));
