/*
 * Drives a font picker inside a window and navigation controller, against a fonts folder holding
 * one copied font file beside the installed fonts. The fixture prepares the folder, the settings
 * and the registry; a test then calls show() with a variant, taps rows or buttons and reads the
 * table back. Rows are looked up by font name, because their position depends on the variant and
 * on the fonts present. Picker and tests share one registry, so a deletion made in the table can
 * be checked in both places.
 */
#include "TestSupport.h"

#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "platform/keychain/KeyStore.h"
#include "platform/net/Reachability.h"
#include "base/Analytics.h"
#include "services/DropboxService.h"
#include "text/FontsTableViewController.h"
#include "settings/UserSettings.h"
#include "ui/BaseLabel.h"
#include "text/FontHelper.h"
#include "text/FontPickerViewController.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

using Variant = FontPickerViewController::Variant;

// Each test runs on a new instance, so folder, registry and picker start afresh, while the
// settings, the analytics file and the service singletons are shared by the whole process.
class FontPickerTest : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, so the tests can rely on the
    // folder and the copied font being there.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fonts = dir.filePath(QStringLiteral("fonts"));
        QDir().mkpath(fonts);
        // Recent names live in a singleton; emptying them means that a name found there later
        // comes from the test's own tap.
        UserSettings::sharedInstance().setRecentFontNames({});
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"),
                                QDir(fonts).filePath(QStringLiteral("mono.ttf"))));
        // Built after the copy, so mono.ttf is already in the folder whenever the registry reads
        // it.
        registry = std::make_unique<FontHelper>(fonts, QString());
    }
    void TearDown() override
    {
        // Released from the outside in: the window, the controller it shows, then the picker. The
        // registry is still alive at this point, which matters because the picker was given a
        // plain pointer to it.
        window.reset();
        nav.reset();
        picker.reset();
    }
    void show(Variant variant)
    {
        picker = ViewController::create<FontPickerViewController>(variant);
        // The picker does not own the registry, and it gets it before the window is shown, so the
        // first table load already has fonts to list.
        picker->setFontHelper(registry.get());
        nav = ViewController::create<platform::NavigationController>(picker);
        window = std::make_unique<platform::Window>();
        window->resize(320, 640);
        window->setRootViewController(nav);
        window->show();
        test::runFor(0.3);
    }
    // The index in the registry's list becomes a row by adding 1 in the Application variant, where
    // row 0 offers more fonts: index 2 is row 3 there and row 2 in the photo variant. An unknown
    // name gives -1, which the deletion test uses as proof that the font is gone.
    int rowOf(const QString& name) const
    {
        const auto& list = registry->fontInfo();
        for (int i = 0; i < list.size(); ++i)
            if (list[i].fontName == name)
                return i + (picker->variant() == Variant::Application ? 1 : 0);
        return -1;
    }
    // Font rows are read through their named label; other rows, such as the one offering more
    // fonts, fall back to the first BaseLabel with text. A row without a cell gives an empty
    // string.
    QString rowText(int row) const
    {
        TableViewCell* cell = picker->tableView()->cellForRowAtIndexPath(IndexPath{0, row});
        if (!cell)
            return {};
        if (auto* l = cell->findChild<QLabel*>(QStringLiteral("fontNameLabel")))
            return l->text();
        for (BaseLabel* l : cell->findChildren<BaseLabel*>())
            if (!l->text().isEmpty())
                return l->text();
        return {};
    }
    // Searches the whole analytics file for the event name, not just its newest entries. A file
    // that cannot be opened counts as nothing logged.
    bool loggedFontPicked() const
    {
        QFile f(Analytics::filePath());
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("FontPicked");
    }

    QTemporaryDir dir;
    QString fonts;
    std::unique_ptr<FontHelper> registry;
    std::shared_ptr<FontPickerViewController> picker;
    std::shared_ptr<platform::NavigationController> nav;
    std::unique_ptr<platform::Window> window;
};

TEST_F(FontPickerTest, FileFontsAreDeletedThroughTheEditingModeOnly)
{
    show(Variant::Application);
    TableView* table = picker->tableView();
    const int rows = table->numberOfRowsInSection(0);
    EXPECT_EQ(rows, registry->fontInfo().size() + 1);
    EXPECT_EQ(rowText(0), platform::localized(QStringLiteral("Text_MoreFonts")));
    // The list holds pointers to the button items, so the title read again after editTapped()
    // shows the change from Edit to Done.
    const auto items = picker->navigationItem().rightBarButtonItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->title(), platform::localized(QStringLiteral("Edit")));
    EXPECT_TRUE(window->findChildren<QToolButton*>(QStringLiteral("fontDeleteButton")).isEmpty())
        << "no per-row button";

    const int mono = rowOf(QStringLiteral("LiberationMono"));
    const int sans = rowOf(QStringLiteral("LiberationSans"));
    // Strictly above 0, since row 0 is taken by the offer of more fonts and a missing font would
    // give -1.
    ASSERT_GT(mono, 0);
    ASSERT_GT(sans, 0);
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath{0, mono})->deleteControlRect().isEmpty());

    picker->editTapped();
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(items[1]->title(), platform::localized(QStringLiteral("Done")));
    for (int r = 0; r < rows; ++r)
        EXPECT_EQ(!table->cellForRowAtIndexPath(IndexPath{0, r})->deleteControlRect().isEmpty(), r == mono)
            << "only the font from a file offers deletion, row " << r;

    // A tap on an installed font's row in editing mode picks nothing.
    bool reported = false;
    picker->setDismissed([&reported](BaseTableViewController&, bool) { reported = true; });
    table->tapRowAtIndexPath(IndexPath{0, sans});
    EXPECT_FALSE(reported);

    // The delete control removes the file, the font and its row at once.
    TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath{0, mono});
    // The control is part of the cell and not a widget of its own, so the click goes to the cell
    // at the centre of the control's rectangle.
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->deleteControlRect().center());
    EXPECT_FALSE(QFile::exists(QDir(fonts).filePath(QStringLiteral("mono.ttf"))));
    EXPECT_EQ(rowOf(QStringLiteral("LiberationMono")), -1);
    EXPECT_EQ(table->numberOfRowsInSection(0), rows - 1);
    EXPECT_FALSE(registry->fontWithName(QStringLiteral("LiberationMono"), 12).has_value());

    // Out of editing mode a tap picks again.
    picker->editTapped();
    EXPECT_FALSE(table->isEditing());
    // The row is looked up again because the deletion moves every row below the removed one up by
    // one; the earlier value of sans may be out of date.
    table->tapRowAtIndexPath(IndexPath{0, rowOf(QStringLiteral("LiberationSans"))});
    EXPECT_TRUE(reported);
    EXPECT_EQ(picker->selectedFontName(), QStringLiteral("LiberationSans"));
    EXPECT_TRUE(loggedFontPicked());
}

// With an account linked, the file-hosting button opens that folder's font files
// with the instructions naming the folder.
TEST_F(FontPickerTest, TheFileHostingButtonListsTheLinkedFolder)
{
    auto session = std::make_shared<DropboxSession>(QStringLiteral("k"), QStringLiteral("s"), QStringLiteral("sandbox"));
    DropboxSession::Configuration c;
    c.redirectURL = QStringLiteral("inkora://dropbox-login");
    // Nobody listens there: the list's load fails at once, on this machine.
    c.apiHost = c.contentHost = QStringLiteral("http://127.0.0.1:9");
    session->configure(c);
    session->setKeyStore(std::make_shared<platform::MemoryKeyStore>());
    // The link begins with the redirect URL configured above and carries token and user id in its
    // fragment. Configuration and key store are set before it is handled, so the login has both at
    // hand.
    ASSERT_TRUE(session->handleOpenURL(QUrl(QStringLiteral("inkora://dropbox-login#access_token=T&uid=3"))));
    DropboxService& dropbox = DropboxService::sharedInstance();
    // The service is a singleton, so its former session is kept and put back at the end for the
    // tests that follow.
    const auto before = dropbox.session();
    dropbox.setSession(session);
    // Fixes the reported network state, so the outcome does not depend on the machine's own
    // connection.
    platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::ReachableViaWiFi);

    show(Variant::Application);
    picker->setFontsPath(QStringLiteral("/Apps/Inkora/Fonts"));
    picker->dropboxTapped();
    test::runFor(0.5);
    // The cast gives null when the top controller is still the picker, so the assertion below also
    // proves that a new screen was pushed.
    auto* list = dynamic_cast<FontsTableViewController*>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), platform::localized(QStringLiteral("Dropbox")));
    EXPECT_TRUE(list->emptyInstructions().contains(QStringLiteral("/Apps/Inkora/Fonts")));

    platform::Reachability::sharedInstance().clearStatusOverride();
    dropbox.setSession(before);
}

// Deletion is ruled out at three levels: the row says it cannot be deleted, editing mode shows no
// control, and a direct commit leaves the file in place.
TEST_F(FontPickerTest, ThePhotoEditingVariantListsFontsOnly)
{
    show(Variant::PhotoEdit);
    TableView* table = picker->tableView();
    const auto& list = registry->fontInfo();
    ASSERT_GE(list.size(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), list.size()) << "no row offering more fonts";
    EXPECT_EQ(rowText(0), list[0].fontName);
    EXPECT_TRUE(picker->navigationItem().rightBarButtonItems().isEmpty());

    const int mono = rowOf(QStringLiteral("LiberationMono"));
    ASSERT_GE(mono, 0);
    EXPECT_FALSE(picker->canDeleteRow(mono));
    // Editing is switched on at the table itself, because this variant has no Edit button to do
    // it.
    table->setEditing(true);
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath{0, mono})->deleteControlRect().isEmpty());
    picker->commitDeleteRow(mono);
    EXPECT_TRUE(QFile::exists(QDir(fonts).filePath(QStringLiteral("mono.ttf")))) << "a commit does nothing";
    table->setEditing(false);

    bool reported = false;
    picker->setDismissed([&reported](BaseTableViewController&, bool cancelled) { reported = !cancelled; });
    // A copy taken before the tap, so the expected name cannot change with the registry's list.
    const QString first = list[0].fontName;
    table->tapRowAtIndexPath(IndexPath{0, 0});
    EXPECT_TRUE(reported);
    EXPECT_EQ(picker->selectedFontName(), first);
    EXPECT_EQ(UserSettings::sharedInstance().recentFontNames().value(0), first);
    EXPECT_FALSE(loggedFontPicked()) << "no analytics event";
}

} // namespace

// Checks the label at a wide and a narrow window, taking the expected result from the measured
// text width and not from the window width, since font metrics differ between machines.
TEST_F(FontPickerTest, ANameTooLongForItsRowIsCutAtTheTail)
{
    show(Variant::PhotoEdit);
    const int mono = rowOf(QStringLiteral("LiberationMono"));
    ASSERT_GE(mono, 0);
    for (int width : {320, 150}) {
        SCOPED_TRACE(width);
        window->resize(width, 640);
        // The new width reaches the label only through queued events and pending work, so both are
        // run before its text is read.
        QCoreApplication::processEvents();
        test::runPending();
        TableViewCell* cell = picker->tableView()->cellForRowAtIndexPath(IndexPath{0, mono});
        ASSERT_TRUE(cell);
        auto* label = cell->findChild<QLabel*>(QStringLiteral("fontNameLabel"));
        ASSERT_TRUE(label);
        const QString shown = label->text();
        const int room = label->contentsRect().width();
        // Guards the narrow case: if the whole name fitted at 150, the cut would never be tested.
        if (width == 150) {
            ASSERT_GT(label->fontMetrics().horizontalAdvance(QStringLiteral("LiberationMono")), room);
        }
        if (label->fontMetrics().horizontalAdvance(QStringLiteral("LiberationMono")) <= room) {
            EXPECT_EQ(shown, QStringLiteral("LiberationMono"));
        } else {
            // The start of the name stays readable; the cut is at the end.
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Lib"))) << shown.toStdString();
            // 0x2026 is the ellipsis character, and the width check below counts it as part of the
            // shown text.
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), room);
        }
    }
}
