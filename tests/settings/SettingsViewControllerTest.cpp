// The settings screen in a real window: its rows for each device and edition,
// the toggles, the theme and grid choices, the web pages it opens, the
// suggestion mail handed to the mail client, the social pages and the friend
// invitation, and how it looks in each theme.
#include "LaunchRecorder.h"
#include "TestSupport.h"
#include "platform/uikit/UikitTestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Strings.h"
#include "platform/media/ExternalOpener.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "shell/AccountsViewController.h"
#include "services/AppStartup.h"
#include "settings/AppConstants.h"
#include "settings/EditionSettings.h"
#include "settings/Kudoset.h"
#include "shell/SettingsViewController.h"
#include "settings/SocialInvitationService.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/ScrollViewController.h"
#include "ui/ToastView.h"
#include "ui/ViewControllerExtensions.h"
#include "ui/WebViewViewController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ActionSheet;
using platform::AlertView;
using platform::DeviceProfile;
using platform::ViewController;

namespace {

// Expected texts take the same lookup as the screen, so the checks do not depend on the language
// in use.
QString L(const char* k)
{
    return platform::localized(QString::fromLatin1(k));
}

// The two editions the tests switch between. The bundle identifier decides which rows the screen
// offers and which set of links applies.
const QString kProduct = QStringLiteral("com.inkora.app");
const QString kSibling = QStringLiteral("com.pictavo.apppro");

// Installs the program as `bundle` and runs the start-up set-up of a new
// process; install conversions go to a closed port on the loopback.
void useEdition(const QString& bundle, QVariantMap more = {})
{
    // These two entries replace any the caller passed under the same names; the caller's other
    // entries go into the file unchanged. The user file is merged by member, so giving just a host
    // leaves the shipped conversion labels in place.
    more.insert(QStringLiteral("bundleIdentifier"), bundle);
    more.insert(QStringLiteral("installConversion"),
                QVariantMap{{QStringLiteral("host"), QStringLiteral("http://127.0.0.1:9")}});
    const QString path = EditionSettings::userFilePath();
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(*platform::Json::write(more));
    // The order matters from here on: the text must be on disk before the reload, and the
    // constants are reset once the new settings are in, so that set-up starts from the new
    // edition.
    f.close();
    EditionSettings::reload();
    AppConstants::resetForTesting();
    AppStartup::setup();
}

// Builds on the desktop profile and overrides what the settings screen varies by. The memory is
// given in mebibytes and shifted to bytes in 64 bits: 2048 becomes 2147483648, which a signed
// 32-bit number could not hold.
DeviceProfile device(bool phone, quint64 memoryMB = 2048)
{
    DeviceProfile p = DeviceProfile::desktop();
    p.idiom = phone ? DeviceProfile::Idiom::Phone : DeviceProfile::Idiom::Pad;
    p.screenBounds = phone ? QSizeF(375, 667) : QSizeF(1024, 768);
    p.machine = QString::fromLatin1(phone ? "iPhone8,1" : "iPad5,3");
    p.systemVersion = QStringLiteral("9.0");
    p.physicalMemory = memoryMB << 20;
    return p;
}

// The names of the page views reported so far, in order.
QStringList pageViews()
{
    QStringList names;
    QFile f(Analytics::filePath());
    // Without a file there are no page views yet. Callers use last() on the result, which needs a
    // non-empty list, so they do it after an action that reports one.
    if (!f.open(QIODevice::ReadOnly))
        return names;
    // One JSON object stands on each line. The empty piece after a final newline has no event name
    // and is passed over.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QVariantMap event = platform::Json::read(line).toMap();
        if (event.value("event").toString() == "PageView")
            names << event.value("parameters").toMap().value("Name").toString();
    }
    return names;
}

// Keeps an entry for every piece of the file, so a blank last line adds an empty name. Search the
// result with contains or filter and do not rely on its size.
QStringList events()
{
    QStringList names;
    QFile f(Analytics::filePath());
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            names << platform::Json::read(line).toMap().value("event").toString();
    return names;
}

// Passes a missing cell on as a null label, so callers test one pointer for both.
BaseLabel* labelOf(TableViewCell* cell)
{
    return cell ? cell->findChild<BaseLabel*>() : nullptr;
}

// The action sheet or alert the popup manager shows now.
ActionSheet* openSheet()
{
    // The first container with a sheet wins. The container keeps ownership, so the pointer must
    // not be used after the sheet is dismissed.
    for (const auto& c : PopupManager::sharedInstance().containers())
        if (c->actionSheet)
            return c->actionSheet.get();
    return nullptr;
}

// Shows the settings screen inside a navigation controller in a real window. A test calls open()
// to build all three, then finds rows by key and taps them. Members are destroyed in reverse
// order, so the window goes before the controllers it shows, and the launch recorder outlives them
// all.
struct Settings : ::testing::Test {
    test::LaunchRecorder launches;
    platform::Animation::ImmediateScope immediate;
    std::shared_ptr<SettingsViewController> screen;
    std::shared_ptr<platform::NavigationController> nav;
    std::unique_ptr<platform::Window> window;

    // Runs before any open(), so the screen is created in an active application and its delays
    // follow the virtual clock.
    Settings()
    {
        test::useVirtualClock();
        platform::Application::sharedApplication().becomeActive();
    }
    ~Settings() override
    {
        // The hooks, the service and the device profile are static and would leak into the next
        // test. Some hooks also capture locals of a test body, which are gone by now, so they must
        // not be called again.
        SettingsViewController::setCanOpenURL({});
        SettingsViewController::setWebScreenFactory({});
        SocialInvitationService::install(nullptr);
        DeviceProfile::resetToDesktop();
    }

    void open(const QString& bundle = kProduct, const DeviceProfile& profile = device(false))
    {
        // The device comes first because both the start-up and the screen are to see it. The
        // stored theme is applied before the screen is created, so the first rows are already
        // built in it.
        DeviceProfile::setCurrent(profile);
        useEdition(bundle);
        SetInkoraTheme(UserSettings::sharedInstance().currentTheme());
        test::runPending();
        screen = ViewController::create<SettingsViewController>();
        screen->setTitle(L("Settings"));
        nav = ViewController::create<platform::NavigationController>(screen);
        window = test::shownWindow(nav);
        const QSizeF size = profile.screenBounds;
        // A pad's 1024 is cut to 540, while a phone keeps its own width of 375.
        window->resize(int(size.width() > 600 ? 540 : size.width()), 620);
        // Sheets and alerts raised by a tap need this root to appear on; it has to be set again
        // for each new navigation controller.
        PopupManager::sharedInstance().setRootViewController(nav);
        test::runPending();
    }

    TableView* table() { return screen->savedTableView(); }
    TableViewCell* cell(int section, int row) { return table()->cellForRowAtIndexPath({section, row}); }
    // A missing cell or label gives "?", so a wrong row fails as a text comparison and not as a
    // null pointer.
    QString text(int section, int row) { return labelOf(cell(section, row)) ? labelOf(cell(section, row))->text() : "?"; }
    void tap(int section, int row)
    {
        table()->tapRowAtIndexPath({section, row});
        // Lets the work a tap sets off finish before the caller looks at the result.
        test::runFor(0.2);
    }
    // Rows are found by key because their numbers shift: the grid row is 2 in the product edition
    // and 1 in the sibling, which has no theme row. A row that is not offered gives -1, which
    // tests also use to prove its absence.
    int rowOf(int section, const QString& key)
    {
        for (int r = 0; r < screen->rowCountInSection(section); ++r)
            if (screen->rowKeyAt(section, r) == key)
                return r;
        return -1;
    }
    QStringList keys(int section)
    {
        QStringList out;
        for (int r = 0; r < screen->rowCountInSection(section); ++r)
            out << screen->rowKeyAt(section, r);
        return out;
    }
};

const QStringList kActions{"Text_FollowUsOnInstagram", "Text_FollowUsOnTwitter", "Text_LikeUsOnFacebook",
                           "Text_InviteYourFriends",   "FAQ",                    "Label_ContactUs",
                           "Label_PrivacyPolicy",      "Label_TermsOfUse",       "Attribution",
                           "Rate"};

} // namespace

TEST_F(Settings, RowsAreNumberedWithoutGapsForEachDeviceAndEdition)
{
    // Each case opens its own screen, since the rows depend on the device and edition at that
    // time.
    struct Case {
        const char* name;
        QString bundle;
        DeviceProfile profile;
        QStringList options;
        QStringList actions;
    };
    const QStringList toggles{"Label_EnableDoubleTapToZoom", "Text_AdjustBrushSizeWithZoom", "Text_AllowZoomingOut",
                              "Text_ShowConfirmationDialogs", "Text_SwipeUpToShowDrawTools"};
    const QStringList head{"Accounts", "ChangeTheme", "Label_GridMode"};
    // The photo network's row comes first in kActions, so dropping one entry gives the sibling's
    // list. A new row placed before it would break this.
    const QStringList siblingActions = kActions.mid(1);
    // The options come to 9 rows on the pad, 10 on the phone, 8 with 512 MB and 8 in the sibling
    // edition. The last two lose different rows, so the keys are compared and not just the counts.
    const std::vector<Case> cases{
        {"pad: no image info", kProduct, device(false), head + QStringList{"Label_HighResolution"} + toggles, kActions},
        {"phone: image info last", kProduct, device(true),
         head + QStringList{"Label_HighResolution"} + toggles + QStringList{"Text_ShowImageInfo"}, kActions},
        {"no high resolution: the toggles move up", kProduct, device(false, 512), head + toggles, kActions},
        {"sibling: no theme change, no photo network", kSibling, device(false),
         QStringList{"Accounts", "Label_GridMode", "Label_HighResolution"} + toggles, siblingActions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.bundle, c.profile);
        EXPECT_EQ(keys(0), c.options);
        EXPECT_EQ(keys(1), QStringList{"Label_MoreAppsByMe"});
        EXPECT_EQ(keys(2), c.actions);
        // The table shows exactly these rows, in this order.
        ASSERT_EQ(table()->numberOfSections(), 3);
        // The keys come from the screen and these counts from the table itself; a difference means
        // the two no longer agree.
        ASSERT_EQ(table()->numberOfRowsInSection(0), c.options.size());
        ASSERT_EQ(table()->numberOfRowsInSection(2), c.actions.size());
        EXPECT_EQ(text(0, 0), L("Accounts"));
        EXPECT_EQ(text(0, rowOf(0, "Label_GridMode")), L("Label_GridMode").replace("%@", L("None")));
        // A desktop window has no status bar: no row offers to hide it.
        EXPECT_EQ(rowOf(0, "Label_HideStatusBar"), -1);
        EXPECT_EQ(text(2, 0), c.bundle == kSibling ? L("Text_FollowUsOnTwitter").replace("%@", "Pictavo")
                                                   : L("Text_FollowUsOnInstagram").replace("%@", "Inkora"));
        // The window lets go of the views before the controllers are released, so the next case
        // starts without anything of this one.
        window.reset();
        screen.reset();
        nav.reset();
    }
}

TEST_F(Settings, TogglesFlipTheirSettingMoveTheCheckmarkAndReportTheNewValue)
{
    // A phone is used because the image info row appears there alone, which puts all seven toggles
    // on one screen.
    open(kProduct, device(true));
    struct Case {
        const char* key;
        std::function<bool()> value;
        const char* pageView;
    };
    // The getters below read through this reference at each call, so they see the value after a
    // tap and not the one at the start.
    UserSettings& s = UserSettings::sharedInstance();
    const std::vector<Case> cases{
        {"Label_HighResolution", [&] { return s.allowHighResPhotos(); }, "AllowHighResPhotos-%1"},
        {"Label_EnableDoubleTapToZoom", [&] { return s.enableDoubleTapToZoom(); }, "EnableDoubleTapToZoomTappedTo-%1"},
        {"Text_AdjustBrushSizeWithZoom", [&] { return s.adjustBrushSizeWithZoom(); }, "AdjustBrushSizeWithZoomTappedTo-%1"},
        {"Text_AllowZoomingOut", [&] { return s.allowZoomingOut(); }, "AllowZoomingOutTappedTo-%1"},
        {"Text_ShowConfirmationDialogs", [&] { return s.showConfirmationDialogs(); }, "ShowConfirmationDialogsTappedTo-%1"},
        {"Text_SwipeUpToShowDrawTools", [&] { return s.swipeUpToShowDrawTools(); }, "SwipeUpToShowDrawToolsTappedTo-%1"},
        {"Text_ShowImageInfo", [&] { return s.showImageInfo(); }, "ShowImageInfoTappedTo-%1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const int row = rowOf(0, c.key);
        ASSERT_GE(row, 0);
        // Two rounds cover both directions and leave the setting as it was found.
        for (int round = 0; round < 2; ++round) {
            // Read and not assumed, so the loop works whatever the default of a setting is.
            const bool before = c.value();
            EXPECT_EQ(cell(0, row)->accessoryType(),
                      before ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
            tap(0, row);
            EXPECT_EQ(c.value(), !before);
            EXPECT_EQ(cell(0, row)->accessoryType(),
                      !before ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
            // The report carries the new value as a digit: a setting that was on and is tapped off
            // ends in "-0".
            EXPECT_EQ(pageViews().last(), QString::fromLatin1(c.pageView).arg(before ? 0 : 1));
        }
    }
    // The drawing screen hears of the double-tap choice at once.
    auto drawing = ViewController::create<ScrollViewController>();
    SettingsViewController::setDrawingScreenProvider([&] { return drawing.get(); });
    const int doubleTap = rowOf(0, "Label_EnableDoubleTapToZoom");
    for (int round = 0; round < 2; ++round) {
        tap(0, doubleTap);
        EXPECT_EQ(drawing->multipleTapGesturesEnabled(), s.enableDoubleTapToZoom());
    }
    // The provider refers to a local screen, so it is cleared before that screen goes away.
    SettingsViewController::setDrawingScreenProvider({});
}

TEST_F(Settings, ChoosingLightAppliesTheme3AndCancelOnlyRebuilds)
{
    open();
    // Starting from the dark theme makes the choice of Light a real change.
    SetInkoraTheme(kThemeDark);
    test::runPending();
    const int row = rowOf(0, "ChangeTheme");
    tap(0, row);
    ActionSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), L("ChangeTheme"));
    QStringList titles;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        titles << sheet->buttonTitleAtIndex(i);
    EXPECT_EQ(titles, (QStringList{L("Dark"), L("Light"), L("Linen"), L("Cancel")}));
    EXPECT_EQ(pageViews().last(), "ChangeTheme");

    // Kept to compare addresses and not to be used: the rebuild may delete this cell.
    TableViewCell* before = cell(0, row);
    // Position 1 in the title list above is Light, and position 3, used further down, is Cancel.
    sheet->dismissWithClickedButtonIndex(1, false);
    test::runFor(0.5);
    EXPECT_EQ(InkoraTheme(), kThemeLight);
    EXPECT_EQ(UserSettings::sharedInstance().currentTheme(), kThemeLight);
    EXPECT_EQ(ThemeStatusBarStyle(), StatusBarStyle::Default) << "dark content under the light theme";
    EXPECT_NE(cell(0, row), before) << "the rows are built again";
    // The screen's own reference has to follow the rebuild, or it would point to the old cell.
    EXPECT_EQ(screen->themeCell(), cell(0, row));

    // Cancel applies nothing, but the screen is still rebuilt.
    tap(0, row);
    // Asked for again because the first sheet is gone after its dismissal.
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    before = cell(0, row);
    sheet->dismissWithClickedButtonIndex(3, false);
    test::runFor(0.5);
    EXPECT_EQ(InkoraTheme(), kThemeLight);
    EXPECT_NE(cell(0, row), before);
}

TEST_F(Settings, TheGridSheetStoresTheChoiceAndRetitlesTheRow)
{
    open();
    const int row = rowOf(0, "Label_GridMode");
    tap(0, row);
    ActionSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    QStringList titles;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        titles << sheet->buttonTitleAtIndex(i);
    // The popup manager adds its cancel button after the four modes.
    EXPECT_EQ(titles.mid(0, 4), (QStringList{L("None"), L("Small"), L("Medium"), L("Large")}));
    EXPECT_EQ(sheet->cancelButtonIndex(), titles.size() - 1);
    // Held on to so that the check below can tell a label retitled in place from a new one; a
    // theme change, by contrast, replaces the cells.
    BaseLabel* label = screen->gridLabel();
    // The position in the sheet is also the stored mode: button 2 is Medium and 2 is what gets
    // stored.
    sheet->dismissWithClickedButtonIndex(2, false);
    test::runFor(0.5);
    EXPECT_EQ(UserSettings::sharedInstance().gridMode(), 2);
    EXPECT_EQ(pageViews().last(), "GridMode-2");
    EXPECT_EQ(screen->gridLabel(), label) << "the table is not reloaded";
    EXPECT_EQ(label->text(), L("Label_GridMode").replace("%@", L("Medium")));

    // The cancel button changes nothing.
    tap(0, row);
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    // The sheet is asked for the position of its cancel button, so this step does not depend on
    // the number of modes.
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    test::runFor(0.5);
    EXPECT_EQ(UserSettings::sharedInstance().gridMode(), 2);
    EXPECT_EQ(label->text(), L("Label_GridMode").replace("%@", L("Medium")));
}

TEST_F(Settings, RowTextsShrinkToFitTheirCell)
{
    open(kProduct, device(true));
    window->resize(320, 620);
    test::runPending();
    BaseLabel* shortLabel = labelOf(cell(0, 0));
    ASSERT_TRUE(shortLabel);
    // The sentence has 41 characters, so four of them make 164, far too long for one line of a 320
    // pixel row.
    const QString longText = QString("Ask before changes that cannot be undone ").repeated(4);
    // The cell belongs to no row; its parent widget owns and deletes it. It is sized and laid out
    // before the label is requested, because the label's width is used below as it comes.
    auto* spare = new TableViewCell(table()->contentWidget());
    spare->setGeometry(0, 0, 320, 44);
    spare->layoutContent();
    BaseLabel* label = screen->labelForCell(spare, longText, TableViewCellAccessoryType::None, nullptr);
    ASSERT_TRUE(label);
    // The width stays and the height is set to that of the cell, so the text has to wrap and
    // shrink within 44 pixels.
    label->resize(label->width(), 44);
    EXPECT_TRUE(label->adjustFontSizeSmallerToFitFrame());
    // QFontInfo gives the size really in use; the font itself would answer -1 for a pixel size if
    // it was set in points.
    EXPECT_LT(QFontInfo(label->font()).pixelSize(), QFontInfo(shortLabel->font()).pixelSize());
    // Measures the wrapped text apart from the label's own logic. The height of 10000 leaves room
    // for every line, so the result is what the text needs and not what it was given.
    const QRect needed = QFontMetrics(label->font()).boundingRect(QRect(0, 0, label->width(), 10000),
                                                                  Qt::TextWordWrap, longText);
    EXPECT_LE(needed.height(), label->height());
}

TEST_F(Settings, AStoredGridModeOutsideTheListShowsAsLarge)
{
    // Large is the title of mode 3 and also the answer for numbers past the list and below zero.
    for (qint64 mode : {3, 4, 7, -1}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(SettingsViewController::gridModeTitle(mode), L("Large"));
    }
    UserSettings::sharedInstance().setGridMode(7);
    open();
    // Opening runs the start-up set-up, so the mode is stored once more in case that touched it.
    // The row text is made when the row is built, hence the reload after it.
    UserSettings::sharedInstance().setGridMode(7);
    screen->reloadData();
    EXPECT_EQ(text(0, rowOf(0, "Label_GridMode")), L("Label_GridMode").replace("%@", L("Large")));
}

TEST_F(Settings, WebPagesAreRequestedWithWidth500OnAPadAnd0Elsewhere)
{
    struct Pushed {
        QUrl url;
        QString title, key;
    };
    QList<Pushed> pushed;
    // Records what would be shown and returns a plain controller, so no page is loaded. The title
    // is set because the navigation check below reads it.
    SettingsViewController::setWebScreenFactory([&](const QUrl& u, const QString& t, const QString& k) {
        pushed.append({u, t, k});
        auto vc = ViewController::create<ViewController>();
        vc->setTitle(t);
        return vc;
    });
    for (bool phone : {false, true}) {
        SCOPED_TRACE(phone ? "phone" : "pad");
        open(kProduct, device(phone));
        const QString width = phone ? "0" : "500";
        // Emptied for each device, so position 0 is the FAQ again.
        pushed.clear();
        tap(2, rowOf(2, "FAQ"));
        ASSERT_EQ(pushed.size(), 1);
        EXPECT_EQ(pushed[0].url.toString(), "http://www.inkora.example/faq?app=1&width=" + width);
        EXPECT_EQ(pushed[0].title, L("FAQ"));
        EXPECT_EQ(pushed[0].key, "FAQ");
        EXPECT_EQ(nav->topViewController()->title(), L("FAQ")) << "pushed on the screen's navigation";
        // Takes the page off so that the settings screen is on top before the next row is tapped.
        nav->popViewController(false);

        tap(2, rowOf(2, "Label_PrivacyPolicy"));
        tap(2, rowOf(2, "Label_TermsOfUse"));
        tap(2, rowOf(2, "Attribution"));
        tap(1, 0);
        // About has no row but a button in the bar, so it is called directly. It makes the sixth
        // request after the FAQ and the four taps, and the positions below follow this order.
        screen->aboutTapped();
        ASSERT_EQ(pushed.size(), 6);
        EXPECT_EQ(pushed[1].url.toString(), "http://www.inkora.example/privacy-policy?app=1&width=" + width);
        EXPECT_EQ(pushed[1].key, "Privacy");
        EXPECT_EQ(pushed[2].url.toString(), "http://www.inkora.example/terms?app=1&width=" + width);
        EXPECT_EQ(pushed[2].key, "Terms");
        EXPECT_EQ(pushed[3].url.toString(), "http://www.inkora.example/attribution?app=1&width=" + width);
        EXPECT_EQ(pushed[3].key, "Attribution");
        // This address names the program in app_id and has no app=1, whereas About carries both
        // app=1 and the bundle.
        EXPECT_EQ(pushed[4].url.toString(),
                  "http://www.inkora.example/custom/ios-apps.html?width=" + width + "&app_id=com.inkora.app");
        EXPECT_EQ(pushed[4].key, "GetMoreApps");
        EXPECT_EQ(pushed[5].url.toString(), "http://www.inkora.example/about?app=1&width=" + width +
                                                "&bundle=com.inkora.app");
        EXPECT_EQ(pushed[5].key, "About");
        window.reset();
        screen.reset();
        nav.reset();
    }
    // The maker's site is an edition setting when given.
    useEdition(kProduct, {{"makerWebSite", "https://maker.example/"}});
    // The site is given with a trailing slash and the address still has a single one before
    // "custom".
    EXPECT_TRUE(SettingsViewController::moreAppsURL().toString().startsWith("https://maker.example/custom/ios-apps.html?"));
}

TEST_F(Settings, WebPagesOpenInTheProgramsWebScreenUnderTheirAnalyticsKey)
{
    // No window is opened: the address and the screen come from static functions that need just
    // the edition. With no factory set here, the real web screen is made.
    useEdition(kProduct);
    struct Case {
        QString page, title, key;
    };
    for (const Case& c : std::vector<Case>{{"faq", L("FAQ"), "FAQ"},
                                           {"privacy-policy", L("Label_PrivacyPolicy"), "Privacy"},
                                           {"about", L("About"), "About"}}) {
        SCOPED_TRACE(c.page.toStdString());
        const QUrl url = SettingsViewController::webPageURL(c.page);
        ViewController::Ptr vc = SettingsViewController::makeWebScreen(url, c.title, c.key);
        // The cast proves that the page opens in the program's own web screen; a plain controller
        // would give null.
        auto* web = dynamic_cast<WebViewViewController*>(vc.get());
        ASSERT_TRUE(web);
        EXPECT_EQ(web->url(), url);
        EXPECT_EQ(web->title(), c.title);
        // The page view a web screen reports names its key and its class.
        EXPECT_EQ(ViewControllerExtensions::analyticsDescription(*web), c.key + ":WebViewViewController");
    }
}

TEST_F(Settings, TheSuggestionMailGoesToTheMailClientWithTheDiagnostics)
{
    // A reference to the recorder's list, so launches made later show up in it.
    const auto& launched = launches.launched;
    open();
    const QString body = SettingsViewController::suggestionMailBody();
    EXPECT_TRUE(body.startsWith("<br/><br/><br/><br/><br/>" + QString(24, '-') + "<br/>App: ")) << body.toStdString();
    // Together with the check above, this fixes the rule at exactly 24 dashes. The body is HTML
    // here, so its breaks are tags and not newlines.
    EXPECT_FALSE(body.contains(QString(25, '-')));
    EXPECT_FALSE(body.contains('\n'));

    tap(2, rowOf(2, "Label_ContactUs"));
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].first, "xdg-email");
    const QStringList args = launched[0].second;
    EXPECT_EQ(args.last(), "support@inkora.example");
    // A value follows its option in the argument list. If the option were missing, indexOf would
    // give -1 and the first argument would be compared, which fails without reading out of range.
    EXPECT_EQ(args[args.indexOf("--subject") + 1], L("Title_EmailFeedback").replace("%@", "Inkora"));
    const QString sent = args[args.indexOf("--body") + 1];
    // The mail client receives plain text: the five leading break tags have become five newlines.
    EXPECT_TRUE(sent.startsWith("\n\n\n\n\n" + QString(24, '-') + "\nApp: ")) << sent.toStdString();
    EXPECT_EQ(pageViews().last(), "SendSuggestion");
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

TEST_F(Settings, FooterAccountsAndRatingRows)
{
    open();
    EXPECT_EQ(screen->heightForFooterInSection(*table(), 2), 80);
    // The other sections have no footer: the blocks table answers 0 for them.
    EXPECT_EQ(screen->heightForFooterInSection(*table(), 0),
              screen->BlocksTableViewController::heightForFooterInSection(*table(), 0));
    EXPECT_EQ(screen->heightForFooterInSection(*table(), 1),
              screen->BlocksTableViewController::heightForFooterInSection(*table(), 1));
    const QString footer = SettingsViewController::versionFooterText();
    EXPECT_TRUE(footer.startsWith(L("Text_Version").replace("%@", "5.0") + "\n")) << footer.toStdString();
    // A leftover placeholder would mean that some part of the text was not filled in.
    EXPECT_FALSE(footer.contains("%@"));

    // The About button on the left, Done on the right.
    EXPECT_TRUE(screen->navigationItem().leftBarButtonItem());
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItem());

    tap(0, 0);
    auto* accounts = dynamic_cast<AccountsViewController*>(nav->topViewController());
    ASSERT_TRUE(accounts);
    EXPECT_EQ(accounts->title(), L("Accounts"));
    nav->popViewController(false);

    EXPECT_EQ(text(2, rowOf(2, "Rate")), Kudoset::rateText());
    // Drops launches recorded so far, so the one expected below can only come from the tap.
    launches.clear();
    tap(2, rowOf(2, "Rate"));
    const QList<QUrl> rated = launches.opened();
    ASSERT_EQ(rated.size(), 1);
    EXPECT_EQ(rated[0], Kudoset::ratingURL());
    EXPECT_EQ(pageViews().last(), "iTunesLink");
}

TEST_F(Settings, SocialPagesOpenInTheirAppWhenItCanBeOpenedElseOnTheWeb)
{
    useEdition(kProduct);
    struct Case {
        void (*open)();
        QString app, web, pageView;
    };
    // An empty page view means that the opener reports none. The list of page views is then
    // compared with the one taken before the call.
    const std::vector<Case> cases{
        {&SettingsViewController::followTwitter, AppConstants::appTwitterAppPage(), AppConstants::appTwitterWebPage(), ""},
        {&SettingsViewController::openFacebookPage, AppConstants::appFacebookAppPage(),
         AppConstants::appFacebookWebPage(), "Facebook"},
        {&SettingsViewController::openInstagramPage, AppConstants::appInstagramAppPage(),
         AppConstants::appInstagramWebPage(), "Instagram"},
    };
    for (bool appInstalled : {false, true}) {
        // Web addresses count as openable in both rounds and app addresses in the second alone,
        // which steers the openers to the web page first and to the app page next.
        SettingsViewController::setCanOpenURL([&](const QUrl& u) { return u.scheme().startsWith("http") || appInstalled; });
        for (const Case& c : cases) {
            launches.clear();
            const QStringList before = pageViews();
            c.open();
            ASSERT_EQ(launches.opened().size(), 1);
            EXPECT_EQ(launches.opened()[0], QUrl(appInstalled ? c.app : c.web));
            if (!c.pageView.isEmpty())
                EXPECT_EQ(pageViews().last(), c.pageView);
            else
                EXPECT_EQ(pageViews(), before);
        }
    }
    // An app page opens in its own scheme only through the social-page openers; an
    // app page the filter refuses falls back to the web page.
    SettingsViewController::setCanOpenURL([](const QUrl&) { return true; });
    launches.clear();
    // The hook says yes to everything here, so the refusal comes from the filter on addresses,
    // which applies in addition to it.
    EXPECT_FALSE(SettingsViewController::openURL(QUrl(AppConstants::appTwitterAppPage())));
    for (const QString& refused : test::refusedAddresses())
        EXPECT_FALSE(SettingsViewController::openURL(QUrl(refused))) << refused.toStdString();
    // Refused addresses must not reach the desktop at all, which a false result alone would not
    // show.
    EXPECT_TRUE(launches.launched.isEmpty());
    for (const QString& refused : test::refusedAddresses()) {
        launches.clear();
        SettingsViewController::openAppPage(refused, AppConstants::appTwitterWebPage());
        // The comparison is with the whole list, so the refused address was not tried before the
        // web page was opened.
        EXPECT_EQ(launches.opened(), QList<QUrl>{QUrl(AppConstants::appTwitterWebPage())}) << refused.toStdString();
    }
    launches.clear();
    EXPECT_TRUE(SettingsViewController::openURL(QUrl("mailto:friend@example.org")));
    EXPECT_EQ(launches.launched.size(), 1);

    // Without a hook, web addresses count as openable.
    SettingsViewController::setCanOpenURL({});
    // Clearing the hook brings back the built-in check, which still turns down a scheme without a
    // handler.
    EXPECT_TRUE(SettingsViewController::canOpenURL(QUrl("https://example.org/")));
    EXPECT_FALSE(SettingsViewController::canOpenURL(QUrl("inkora-test-nohandler://x")));
}

TEST_F(Settings, TheStoredHideStatusBarSettingIsAppliedAtLaunch)
{
    // Going on, off and on again moves the flag both ways; one that could be set but not cleared
    // would fail in the second round.
    for (bool hidden : {true, false, true}) {
        UserSettings::sharedInstance().setHideStatusBar(hidden);
        SettingsViewController::swizzleMethods();
        EXPECT_EQ(ThemeStatusBarHidden(), hidden);
    }
}

namespace {

// Stands in for the social network's client, which this build does not have.
class RecordingService : public SocialInvitationService {
public:
    // One entry for each log-in in the order of the calls, with the permissions asked for and
    // whether they were for writing.
    QList<QPair<QStringList, bool>> logins;
    QStringList invitation;
    // An empty error stands for success, so by default both the log-in and the post succeed.
    platform::OptionalError failLogin;
    platform::OptionalError failPost;
    void loginWithPermissions(const QStringList& permissions, bool write, Block block) override
    {
        logins.append({permissions, write});
        // Answers before returning, so the next step of the flow runs inside this call and no
        // waiting is needed between the steps.
        block(failLogin);
    }
    void inviteFriendsWithTitle(const QString& title, const QString& text, const QString& image, const QString& link,
                                Block block) override
    {
        invitation = {title, text, image, link};
        block(failPost);
    }
};

} // namespace

TEST_F(Settings, InvitingFriends)
{
    open();
    // Two levels of optional: the outer one is empty until the block is called, the inner one is
    // empty when the call brought no error. So "heard && *heard" means that an error arrived.
    std::optional<platform::OptionalError> heard;
    auto block = [&](const platform::OptionalError& e) { heard = e; };
    // Presses a button of the invitation alert by its title. It expects exactly one alert on
    // screen, so any earlier one must be dismissed before. A failed ASSERT leaves the lambda and
    // not the test.
    auto answer = [](const QString& button) {
        ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
        AlertView* alert = AlertView::visibleAlerts().first();
        EXPECT_EQ(alert->title(), L("Friends"));
        EXPECT_EQ(alert->message(), L("Text_InviteYourFriends").replace("%@", "Inkora"));
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            if (alert->buttonTitleAtIndex(i) == button) {
                alert->dismissWithClickedButtonIndex(i, false); // the alert is gone afterwards
                break;
            }
        test::runFor(0.5);
    };

    // Cancel: the block hears a cancellation, nothing else shows.
    SettingsViewController::inviteFacebookFriendsWithBlock(block, nav->view(), "center");
    answer(L("Cancel"));
    ASSERT_TRUE(heard && *heard);
    EXPECT_EQ((*heard)->domain, platform::kURLErrorDomain);
    // This is the URL error code for a cancelled request, so the caller can tell a cancellation
    // from a failure.
    EXPECT_EQ((*heard)->code, -999);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // The start is reported as soon as the alert is offered, so it counts even though the user
    // cancelled.
    EXPECT_EQ(events().filter("InviteFacebookFriendsStarted").size(), 1);

    // Share without a social-network client: the error is shown and reported.
    SocialInvitationService::install(nullptr);
    // Forgets the cancellation, so the next check cannot pass on the old answer.
    heard.reset();
    SettingsViewController::inviteFacebookFriendsWithBlock(block, nav->view(), "center");
    answer(L("Share"));
    ASSERT_TRUE(heard && *heard);
    EXPECT_EQ(**heard, SocialInvitationService::notAvailableError());
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(AlertView::visibleAlerts().first()->title(), L("Error"));
    // The error alert has to go before the next invitation, since answer() accepts no second
    // alert. The two seconds after it let the progress display disappear.
    AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0, false);
    test::runFor(2);
    for (ProgressHud* hud : window->findChildren<ProgressHud*>())
        EXPECT_FALSE(hud->isShowing());

    // With a client: read log-in, publish log-in, the post, then the toast.
    auto service = std::make_shared<RecordingService>();
    // The test keeps its own reference, so the recorded calls can be read after the flow has
    // ended.
    SocialInvitationService::install(service);
    heard.reset();
    SettingsViewController::inviteFacebookFriendsWithBlock(block, nav->view(), "center");
    answer(L("Share"));
    ASSERT_EQ(service->logins.size(), 2);
    EXPECT_EQ(service->logins[0], qMakePair(QStringList(), false));
    EXPECT_EQ(service->logins[1], qMakePair(QStringList{"publish_actions"}, true));
    EXPECT_EQ(service->invitation,
              (QStringList{"Inkora",
                           SettingsViewController::formatText(L("Text_ShareSMSBody"), {"Inkora", AppConstants::appLinkShort()}),
                           AppConstants::appIconLink(), AppConstants::appLinkShort()}));
    // Written out in full because the comparison above builds its text with the screen's own
    // formatter and would repeat a mistake in it.
    EXPECT_EQ(service->invitation[1], "Look what I drew with Inkora: https://inkora.example/get");
    ASSERT_TRUE(heard);
    // The block was called and the inner value is empty, which is how success is told.
    EXPECT_FALSE(*heard);
    EXPECT_TRUE(events().contains("InviteFacebookFriendsComplete"));
    const QList<ToastView*> toasts = nav->view()->findChildren<ToastView*>();
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_EQ(toasts.last()->text(), L("Text_ShareToFacebookFriendsComplete"));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());

    // The settings row starts the same flow without a block.
    tap(2, rowOf(2, "Text_InviteYourFriends"));
    EXPECT_EQ(pageViews().last(), "InviteYourFriends");
    // Ends the flow and leaves no alert behind. The row passes no block, so this also covers a
    // cancellation that nobody listens to.
    answer(L("Cancel"));
}

TEST_F(Settings, ScreenshotsInEachTheme)
{
    open();
    // Tall enough for every row and the footer.
    window->resize(540, 1260);
    test::runPending();
    for (qint64 theme : {kThemeLinen, kThemeModern, kThemeDark, kThemeLight}) {
        SetInkoraTheme(theme);
        // The rows were built in the earlier theme, so the screen is told to take on the new one
        // before the picture is made.
        screen->updateFromTheme();
        test::runFor(0.5);
        const QString name = QStringLiteral("settings-%1.png").arg(ThemeFolderName(theme));
        const QImage shot = test::grabAndSave(window->host(), name);
        ASSERT_FALSE(shot.isNull());
        // Every row is on the picture, the footer below the last one.
        const QRectF footer = table()->rectForFooterInSection(2);
        EXPECT_EQ(footer.height(), 80);
        // A footer that ends inside the viewport means that nothing has to be scrolled, so all
        // rows above it are on the picture too.
        EXPECT_LE(footer.bottom(), table()->viewport()->height());
        EXPECT_EQ(screen->themeCell(), cell(0, rowOf(0, "ChangeTheme")));
        // Separators: grey 0.1 in the dark theme, grey 0.9 in the others.
        ASSERT_TRUE(table()->separatorColor());
        // The shares come to 25.5 and 229.5 of 255, rounded here to 26 and 230. The tolerance of 1
        // also accepts a colour that was cut off to 25 or 229.
        const int grey = theme == kThemeDark ? qRound(0.1 * 255) : qRound(0.9 * 255);
        EXPECT_NEAR(table()->separatorColor()->red(), grey, 1);
    }
}
