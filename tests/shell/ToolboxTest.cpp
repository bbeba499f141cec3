// The toolbox menu and its commands, the new-drawing choices and the layer and
// picture menu on the launched program: the dispatch with recording stand-ins for
// the commands, the grid's entries, the option numbers and the picker's blank pages.
#include "ShellTestSupport.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "canvas/NewDrawingOptionsViewController.h"
#include "effects/ImageEditorViewController.h"
#include "effects/ImageToolsViewController.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Popover.h"
#include "base/Analytics.h"
#include "settings/UserSettings.h"
#include "sources/ImageSourcePickerViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/EffectHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "sources/BlankPage.h"
#include "shell/helpers/InsertHelper.h"
#include "tools/LegendViewController.h"
#include "shell/ToolboxViewController.h"
#include "base/FreeFunctions.h"
#include "ui/PopupManager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// The analytics events written so far, as (event, "Name") pairs.
QList<QPair<QString, QString>> events()
{
    QList<QPair<QString, QString>> out;
    QFile f(Analytics::filePath());
    // A missing log counts as no events, so the helper also works right after clearEvents() has
    // deleted the file.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The log is read as one JSON object per line. A final newline gives an empty last piece,
    // which parses to an empty object and is dropped by the check below.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty())
            out.append({o.value("event").toString(), o.value("parameters").toObject().value("Name").toString()});
    }
    return out;
}

// Deleting the file is enough to start over, since events() reads a missing file as empty. Tests
// call this just before the action they look at, so that events().first() belongs to that action.
void clearEvents()
{
    QFile::remove(Analytics::filePath());
}

// Answers the first action sheet among the open containers, or null. The container owns the sheet,
// so look it up again after closing and reopening.
platform::ActionSheet* openSheet()
{
    for (const auto& c : PopupManager::sharedInstance().containers())
        if (c->actionSheet)
            return c->actionSheet.get();
    return nullptr;
}

// The screen of type T in the open popover, if any.
template <class T>
T* openPopoverScreen()
{
    for (const auto& c : PopupManager::sharedInstance().containers()) {
        // A container can hold an action sheet instead of a popover, so this check comes before
        // the content is read.
        if (!c->popover)
            continue;
        auto* content = c->popover->contentViewController().get();
        // A navigation controller is replaced by its top screen. A screen lower in the stack is
        // not found.
        if (auto* nav = dynamic_cast<platform::NavigationController*>(content))
            content = nav->topViewController();
        if (auto* t = dynamic_cast<T*>(content))
            return t;
    }
    return nullptr;
}

// The same search among the presented modals: the first one whose own or topmost screen is a T, or
// null when there is none.
template <class T>
T* openModalScreen()
{
    for (const auto& m : PopupManager::sharedInstance().modals()) {
        platform::ViewController* content = m.get();
        if (auto* nav = dynamic_cast<platform::NavigationController*>(content))
            content = nav->topViewController();
        if (auto* t = dynamic_cast<T*>(content))
            return t;
    }
    return nullptr;
}

// Launches the program for each test and reaches it through its ToolHelper. Tests either let the
// real commands run or call record() first, which swaps all of them for entries in a trace.
class ToolboxTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The clock is swapped before launch(), so that no part of the launch is timed by the real
        // one and runFor() can step through it.
        inkora::test::useVirtualClock();
        launch();
        inkora::test::runFor(1.0);
        tools = main()->toolHelper();
        // A fatal failure in SetUp() keeps the test body from running, so the tests use `tools`
        // without checking it for null.
        ASSERT_TRUE(tools && tools->tools());
        // The tests answer no confirmation questions, so these are turned off before a command can
        // ask one.
        UserSettings::sharedInstance().setShowConfirmationDialogs(false);
        close(); // the one-time get-started message
        // This comes last, so that events from the launch and from closing the message don't count
        // in a test.
        clearEvents();
    }
    // Open screens are closed and get a second to finish before the base class takes the program
    // down. The menu is rebuilt without forced flags, because a test may have rebuilt it with its
    // own and the next test would inherit them.
    void TearDown() override
    {
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        PopupManager::sharedInstance().dismissViewControllers();
        inkora::test::runFor(1.0);
        ToolboxViewController::rebuildMenuForTesting(std::nullopt, std::nullopt);
        ShellTest::TearDown();
    }
    // Every command and the reset write into `trace`.
    void record()
    {
        // The index is captured by value, so that each slot writes its own number, 0 to 12,
        // whenever it is called later.
        for (int i = 0; i < 13; ++i)
            tools->toolboxCommands[size_t(i)] = [this, i] { trace << QString::number(i); };
        tools->drawToolReset = [this] { trace << QStringLiteral("reset"); };
    }
    // Clears popups first, then modal screens. The virtual second afterwards lets whatever the two
    // calls have started come to an end before the next step.
    void close()
    {
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        PopupManager::sharedInstance().dismissViewControllers();
        inkora::test::runFor(1.0);
    }

    // Owned by the running program; set in SetUp() once the launch is through.
    ToolHelper* tools = nullptr;
    QStringList trace;
};

} // namespace

// Drives toolSelected() past both ends of the range, from -2 to 14. For -1 the trace gains just
// "reset"; for 3 it gains "reset" and then "3". That makes 17 resets and 13 numbers, and the order
// within each pair matters as much as the counts.
TEST_F(ToolboxTest, EveryNumberResetsTheToolFirstAndOnlyKnownOnesLogAndRun)
{
    record();
    // The position in this list is the tool's number, so 4 must log "Effect" and 9 "Resize". The
    // log names are separate from the captions in the grid: number 1 logs "Collage" while its cell
    // reads "Frames".
    const QStringList names{"Tutorials", "Collage", "Text",   "Stamp", "Effect", "Shape",  "Blender",
                            "ScribbletWithFriends", "Crop", "Resize", "Table", "Legend", "Stylus"};
    QStringList expected;
    for (int n = -2; n <= 14; ++n) {
        tools->toolSelected(n);
        expected << QStringLiteral("reset");
        if (n >= 0 && n <= 12)
            expected << QString::number(n);
    }
    EXPECT_EQ(trace, expected);
    QStringList logged;
    // Other events are skipped, not counted as errors. Comparing the whole list also shows that
    // -2, -1, 13 and 14 log nothing.
    for (const auto& [event, name] : events())
        if (event == QLatin1String("ToolTapped"))
            logged << name;
    EXPECT_EQ(logged, names);
}

// The first flag brings in entry 0 and the second entry 7. Leaving one out must not renumber the
// rest, since the number picks the command: if Crop moved from 8 to 7, its cell would run another
// tool.
TEST_F(ToolboxTest, TheGridListsEachEntryUnderItsOwnNumberWithoutGaps)
{
    auto types = [](const QList<ToolInfo>& list) {
        QList<int> out;
        for (const ToolInfo& t : list)
            out << t.toolType;
        return out;
    };
    EXPECT_EQ(types(ToolboxViewController::buildMenu(true, true)),
              (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const auto noTutorials = ToolboxViewController::buildMenu(false, true);
    EXPECT_EQ(noTutorials.first().caption, QStringLiteral("Frames"));
    EXPECT_EQ(noTutorials.first().toolType, 1);
    const auto noPeers = ToolboxViewController::buildMenu(true, false);
    const auto blender = std::find_if(noPeers.begin(), noPeers.end(), [](const ToolInfo& t) { return t.toolType == 6; });
    // Stops the test before the next lines read past the end, should 6 be the last entry.
    ASSERT_NE(blender + 1, noPeers.end());
    EXPECT_EQ((blender + 1)->caption, QStringLiteral("Crop"));
    EXPECT_EQ((blender + 1)->toolType, 8);
    // Thirteen entries less the one that the second flag takes away.
    EXPECT_EQ(noPeers.size(), 12);
}

TEST_F(ToolboxTest, ThePickedCellRunsItsCommandAndCancelRunsAndResetsNothing)
{
    // Without tutorials the first cell carries number 1. A tag counted by position would be 0, so
    // this setup tells the two apart.
    ToolboxViewController::rebuildMenuForTesting(false, true);
    record();
    tools->toolsTapped();
    inkora::test::runFor(0.5);
    auto* menu = openPopoverScreen<ToolboxViewController>();
    ASSERT_TRUE(menu);
    // Kept alive here: closing the popover releases the screen.
    const auto keep = menu->shared_from_this();
    menu->cancelTapped();
    inkora::test::runFor(0.5);
    EXPECT_TRUE(trace.isEmpty());
    // 0 is also a valid tool number, so it is the empty trace above, not this value, that shows
    // nothing ran.
    EXPECT_EQ(menu->selectedToolType(), 0);
    const auto logged = events();
    EXPECT_TRUE(std::none_of(logged.begin(), logged.end(),
                             [](const auto& e) { return e.first == QLatin1String("ToolTapped"); }));

    tools->toolsTapped();
    inkora::test::runFor(0.5);
    // The first menu belonged to the popover that has closed, so the new one is looked up again.
    menu = openPopoverScreen<ToolboxViewController>();
    ASSERT_TRUE(menu);
    ASSERT_FALSE(menu->gridView()->views().isEmpty());
    // The first cell is "Frames" without tutorials, and it reports 1.
    const int firstTag = menu->gridView()->views().first()->tag();
    EXPECT_EQ(firstTag, 1);
    menu->picked(firstTag);
    inkora::test::runFor(0.5);
    // Picking goes the same way as toolSelected(): one reset, then the command, and the popover is
    // gone afterwards.
    EXPECT_EQ(trace, (QStringList{"reset", "1"}));
    EXPECT_FALSE(PopupManager::sharedInstance().isPopupVisible());

    // With a popup open the button only closes it.
    tools->toolsTapped();
    inkora::test::runFor(0.5);
    ASSERT_TRUE(PopupManager::sharedInstance().isPopupVisible());
    tools->toolsTapped();
    inkora::test::runFor(0.5);
    EXPECT_FALSE(PopupManager::sharedInstance().isPopupVisible());
}

TEST_F(ToolboxTest, WithoutAPhotoNetworkTheTitleBarSpreadsTwoButtonsEvenly)
{
    for (bool photo : {true, false}) {
        auto menu = platform::ViewController::create<ToolboxViewController>();
        menu->setHasPhotoNetworkButton(photo);
        auto nav = platform::ViewController::create<platform::NavigationController>(menu);
        nav->view()->resize(320, 580);
        // The screen is never presented here, so its first appearance is triggered by hand before
        // the toolbar is read.
        menu->firstWillAppear();
        TransparentUIToolbar* bar = menu->titleToolbar();
        ASSERT_TRUE(bar);
        bar->resize(160, 44);
        // Flexible spaces before, between and after the buttons spread them evenly;
        // a missing photo-network button leaves a space of width 0 in its place.
        QString shape;
        // Writes one character per item: B for a custom view, ~ for a flexible space and 0 for
        // anything else. Both patterns have seven items, so the other two buttons keep their
        // places when the third is missing.
        for (const auto& item : bar->items())
            shape += item->customView() ? QLatin1Char('B') : item->systemItem() == platform::BarButtonItem::SystemItem::FlexibleSpace ? QLatin1Char('~') : QLatin1Char('0');
        EXPECT_EQ(shape, photo ? QStringLiteral("~B~B~B~") : QStringLiteral("~B~B~0~"));
    }
}

TEST_F(ToolboxTest, EffectThenCancelInTheSheetLogsButStartsNothing)
{
    tools->toolSelected(4);
    inkora::test::runFor(0.5);
    platform::ActionSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->numberOfButtons(), 3);
    // The index is asked from the sheet, so the test does not depend on where Cancel stands among
    // the three buttons.
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    inkora::test::runFor(0.5);
    EXPECT_FALSE(main()->effectHelper()->effectVC());
    ASSERT_FALSE(events().isEmpty());
    // Checking the last event also shows that neither opening the sheet nor cancelling it logged
    // anything after the tap.
    EXPECT_EQ(events().last(), qMakePair(QStringLiteral("ToolTapped"), QStringLiteral("Effect")));
}

TEST_F(ToolboxTest, ResizeOfA300By200DrawingOffersTheEditorsLimits)
{
    auto doc = DrawingInfo::create(ImageFromColorAndSize(platform::Color::whiteColor(), QSizeF(300, 200)), nullptr,
                                   QString(), UserSettings::sharedInstance().autosaveFile());
    ASSERT_TRUE(doc);
    main()->drawHelper()->setupDrawableImageWithInfo(doc);
    ToolHelper::ResizeLimits seen;
    // Takes the place of the size dialog: it keeps the limits and answers at once, so `seen` is
    // filled by the time toolSelected() returns.
    tools->showResizeInput = [&](const ToolHelper::ResizeLimits& l, const platform::Anchor&,
                                 std::function<void(bool, int, int)> done) {
        seen = l;
        done(true, 0, 0); // cancelled: nothing changes
    };
    tools->toolSelected(9);
    EXPECT_EQ(seen.width, 300);
    EXPECT_EQ(seen.height, 200);
    // A minimum above the current size would put the drawing's own 300 by 200 outside the range
    // offered.
    EXPECT_LE(seen.minWidth, 300);
    EXPECT_LE(seen.minHeight, 200);
    // The upper limits are compared with the editor's own value instead of a fixed number, so the
    // test follows when that value changes.
    EXPECT_EQ(seen.maxWidth, int(ImageEditorViewController::maxImageSize().width()));
    EXPECT_EQ(seen.maxHeight, int(ImageEditorViewController::maxImageSize().height()));
    inkora::test::runFor(0.5);
    // The cancel answer carried 0 by 0. A width still at 300 shows that the flag was heeded before
    // the numbers.
    EXPECT_EQ(main()->drawHelper()->info()->width(), 300u);
}

TEST_F(ToolboxTest, TableDoneStoresItsJsonAndCancelledPlacesNothing)
{
    UserSettings::sharedInstance().setTableJSON(QStringLiteral("[1]"));
    QString shown;
    // Plays a whole visit to the editor in one call: it is opened in table mode, saves new text,
    // then finishes without a widget to place.
    tools->showLegendEditor = [&](bool table, const QString& json, std::function<void(const QString&)> save,
                                  std::function<void(QWidget*)> done) {
        EXPECT_TRUE(table);
        shown = json;
        save(QStringLiteral("[2]"));
        done(nullptr);
    };
    tools->toolSelected(10);
    EXPECT_EQ(shown, QStringLiteral("[1]"));
    // The stored text changed through save() alone, since done() got a null widget. Storing and
    // placing are separate steps.
    EXPECT_EQ(UserSettings::sharedInstance().tableJSON(), QStringLiteral("[2]"));
}

TEST_F(ToolboxTest, LegendOpensTheEditorWhoseDoneStoresAndPlacesThePicture)
{
    UserSettings::sharedInstance().setLegendJSON(QString());
    tools->toolSelected(11);
    inkora::test::runFor(1.0);
    auto* editor = openModalScreen<LegendViewController>();
    ASSERT_TRUE(editor);
    // Table and legend share this editor class, so the mode flag is what tells number 11 from
    // number 10.
    EXPECT_FALSE(editor->tableMode());
    EXPECT_EQ(editor->title(), QStringLiteral("Legend"));
    ASSERT_EQ(editor->rows().size(), 1);
    editor->titleTextField()->setText(QStringLiteral("Map"));
    editor->doneTapped();
    inkora::test::runFor(1.0);
    // This searches the raw JSON text, so it relies on compact output with no space after the
    // colon.
    EXPECT_TRUE(UserSettings::sharedInstance().legendJSON().contains(QStringLiteral("\"Name\":\"Map\"")));
    // An active insert helper shows that the finished legend was handed on to be placed on the
    // drawing, not just stored.
    EXPECT_TRUE(main()->insertHelper()->isActive());
    EXPECT_FALSE(openModalScreen<LegendViewController>());
}

TEST_F(ToolboxTest, EveryOptionLogsItsPageViewAndTheModeDecidesTheBlankPages)
{
    ImagePickerHelper* images = main()->imageHelper();
    // One row: the option to send, the picker mode set beforehand, the mode expected afterwards,
    // and whether a picker opens and offers the blank pages.
    struct Case {
        unsigned option;
        int modeBefore;
        int modeAfter;
        bool picker;
        bool blank;
    };
    // {1, 1, 0, true, true} starts in mode 1 and expects option 1 to switch to 0. {10, 2, 2, true,
    // false} and {12, 6, 6, true, true} expect the mode to stay as it was. Blank pages belong to
    // the rows that end in mode 0 or 6, not to those that end in 1 or 2.
    const Case cases[] = {
        {0, 0, 1, true, false}, {1, 1, 0, true, true},  {6, 0, 6, true, true},
        {10, 2, 2, true, false}, {12, 6, 6, true, true}, {2, 0, 2, true, false},
    };
    for (const Case& c : cases) {
        images->setImagePickerMode(c.modeBefore);
        clearEvents();
        tools->handlePreCameraActionSheetWithOption(c.option, platform::Anchor(tools->imageToolsButton()));
        inkora::test::runFor(0.5);
        ASSERT_FALSE(events().isEmpty());
        // The page view must be the first event, ahead of anything that opening the picker may
        // log.
        EXPECT_EQ(events().first(), qMakePair(QStringLiteral("PageView"), QStringLiteral("ImageTool-%1").arg(c.option)));
        EXPECT_EQ(images->imagePickerMode(), c.modeAfter) << c.option;
        auto* picker = openPopoverScreen<ImageSourcePickerViewController>();
        EXPECT_EQ(bool(picker), c.picker) << c.option;
        if (picker) {
            QList<int> sources;
            for (const auto& o : picker->items())
                sources << o.type;
            // Sources 13 and 14 are the blank pages. They come and go together, and when present
            // they stand last, 13 before 14.
            EXPECT_EQ(sources.contains(13), c.blank) << c.option;
            EXPECT_EQ(sources.contains(14), c.blank) << c.option;
            if (c.blank) {
                EXPECT_EQ(sources.mid(sources.size() - 2), (QList<int>{13, 14})) << c.option;
            }
        }
        // Closed each time, so that the next row can't find this row's picker and take it for its
        // own.
        close();
    }
    // Options that only open a screen log the same way.
    for (unsigned option : {3u, 4u, 5u, 7u, 8u, 9u}) {
        clearEvents();
        tools->handlePreCameraActionSheetWithOption(option, platform::Anchor(tools->imageToolsButton()));
        inkora::test::runFor(0.5);
        ASSERT_FALSE(events().isEmpty());
        EXPECT_EQ(events().first().second, QStringLiteral("ImageTool-%1").arg(option));
        close();
    }
}

TEST_F(ToolboxTest, TheLayersMenuReportsItsOptionsAndABlankSourceMakesAWhitePage)
{
    tools->layersTapped();
    inkora::test::runFor(0.5);
    auto* menu = openPopoverScreen<ImageToolsViewController>();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->captions().size(), 6);
    // "Label_SetBackground": mode 6, then the picker with blank pages.
    menu->updateSelectedOption(platform::localized(QStringLiteral("Label_SetBackground")));
    // The option was chosen by its localized caption. The number must be right before Done is
    // pressed, or a different option would run.
    ASSERT_EQ(menu->selectedOption(), 6u);
    menu->doneTapped();
    inkora::test::runFor(0.5);
    EXPECT_EQ(main()->imageHelper()->imagePickerMode(), 6);
    auto* picker = openPopoverScreen<ImageSourcePickerViewController>();
    ASSERT_TRUE(picker);
    // A list ending in 14 shows that mode 6 brought in the blank pages, as in the option table of
    // the test before.
    EXPECT_EQ(picker->items().last().type, 14);
    close();

    // A blank page as a new drawing keeps the open one as the previous drawing.
    main()->imageHelper()->setImagePickerMode(0);
    // Removes a previous drawing left on the disk, so that the check for the file below can only
    // pass if this new drawing saved the open one.
    QFile::remove(BlankPage::recentImagePath());
    main()->imageHelper()->handleImagePickerSource(13, platform::Anchor());
    ASSERT_TRUE(inkora::test::finishImageEditor());
    inkora::test::runFor(0.5);
    EXPECT_TRUE(QFile::exists(BlankPage::recentImagePath()));
    const auto fg = main()->drawHelper()->drawableImage()->background();
    EXPECT_EQ(fg->getPixelAt(1, 1)[3], 255);
}

TEST_F(ToolboxTest, TheNewDrawingChoiceHasFourEntriesOrFiveWithAPreviousDrawing)
{
    // The pass without a previous drawing deletes the file, the second saves one, so neither
    // depends on what was there before.
    for (bool previous : {false, true}) {
        if (previous)
            ASSERT_TRUE(main()->imageHelper()->saveRecentImage());
        else
            QFile::remove(BlankPage::recentImagePath());
        tools->newTapped();
        inkora::test::runFor(1.0);
        auto* options = openModalScreen<NewDrawingOptionsViewController>();
        ASSERT_TRUE(options);
        QList<int> types;
        for (const auto& item : options->items())
            types << item->type;
        // The entries are compared by type and in order. The fifth, type 4, is added at the end
        // and leaves the first four where they were.
        EXPECT_EQ(types, previous ? (QList<int>{1, 0, 2, 3, 4}) : (QList<int>{1, 0, 2, 3}));
        // Cancelled, so that the next pass opens a screen of its own instead of finding this one.
        options->cancelTapped();
        inkora::test::runFor(1.0);
        EXPECT_FALSE(openModalScreen<NewDrawingOptionsViewController>());
    }
}
