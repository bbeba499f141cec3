/*
 * Builds the settings table and carries out what its rows do. createBlocks registers every row
 * with one block that fills the cell and one that handles the tap; the cell blocks read the stored
 * settings each time they run, so reloading the table is enough to show a new value. Taps change
 * UserSettings, push a screen, or open a page in another program. Replaceable functions shared by
 * the whole program decide which screens are made and which addresses can be opened. The blocks
 * hold the screen weakly, and the friend invitation keeps its own state, so it can finish after
 * the screen is gone.
 */
#include "shell/SettingsViewController.h"

// The application only: the photo-editing program has no settings screen.
#ifndef INKORA_EXTENSION

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Strings.h"
#include "platform/media/ExternalOpener.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "services/HttpRequest.h"
#include "shell/AccountsViewController.h"
#include "settings/AppConstants.h"
#include "settings/EditionSettings.h"
#include "settings/Kudoset.h"
#include "settings/SocialInvitationService.h"
#include "settings/Theme.h"
#include "settings/ThemeAppearance.h"
#include "settings/UserSettings.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"
#include "ui/ScrollViewController.h"
#include "ui/ViewControllerExtensions.h"
#include "ui/WebViewViewController.h"

#include <QEvent>
#include <QProcess>
#include <QStandardPaths>

namespace inkora {

// Describes one on/off option, so that addToggleRow can serve all of them through member pointers.
// The rows are filled by position, so a field moved or inserted here means changing each row of
// kToggleRows. The type stays outside the unnamed namespace because a member function of the
// screen takes it as a parameter.
struct SettingsToggleRow {
    const char* key; // the label's strings-table key, also the row's key
    bool (UserSettings::*get)() const;
    void (UserSettings::*set)(bool);
    // The "%ld" in it is replaced by 1 for on and 0 for off.
    const char* pageViewFormat; // the page view reported with the new value
    bool (*shown)();            // whether the row is on this device (null: always)
    void (*changed)(bool);      // what else follows the new value (null: nothing)
};

using platform::ViewController;

namespace {

// The key is read as Latin-1, and the text is looked up anew on each call.
QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// Works on a copy, because QString::replace changes the string in place. "GridMode-%ld" with 2
// gives "GridMode-2"; a format without "%ld" comes back unchanged.
QString pageViewName(const QString& format, qint64 value)
{
    QString name = format;
    return name.replace(QStringLiteral("%ld"), QString::number(value));
}

// Functions that the program can install in place of the built-in behaviour. Each may be empty:
// addresses are then checked by canOpenURL itself, the accounts and web screens are the standard
// ones, and no drawing screen is told of a changed option.
struct Hooks {
    SettingsViewController::URLOpener canOpen;
    SettingsViewController::ScreenFactory accounts;
    SettingsViewController::WebScreenFactory web;
    SettingsViewController::DrawingScreenProvider drawingScreen;
};

Hooks& hooks()
{
    // Made on first use, so a setter may be called at any point of the start without depending on
    // the order in which static objects are built. All settings screens share this one set.
    static Hooks h;
    return h;
}

// The desktop can open an address of another scheme when a handler is
// registered for that scheme.
bool desktopHasHandlerFor(const QString& scheme)
{
    // findExecutable gives an empty path when the tool is not installed. Without it, or without a
    // scheme, the answer is no.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty() || scheme.isEmpty())
        return false;
    // The scheme becomes part of a MIME type name below, so a character outside those of a scheme
    // name ends the check: "web+app" passes, while "a/b" would name a different type and is
    // refused.
    for (QChar c : scheme)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    QProcess p;
    p.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    // The caller is blocked while the tool runs, for up to 2 seconds. After that the process is
    // killed and given another half second to end, so that it is not still running when p is
    // destroyed.
    if (!p.waitForFinished(2000)) {
        p.kill();
        p.waitForFinished(500);
        return false;
    }
    // The tool prints the name of the default handler and prints nothing when there is none, so
    // the exit code alone would not tell the two apart.
    return p.exitCode() == 0 && !p.readAllStandardOutput().trimmed().isEmpty();
}

// The options shown as rows with a checkmark, in their order on the screen.
const SettingsToggleRow kToggleRows[] = {
    {"Label_HighResolution", &UserSettings::allowHighResPhotos, &UserSettings::setAllowHighResPhotos,
     "AllowHighResPhotos-%ld", [] { return DeviceHardware::supportsHighResImages(); }, nullptr},
    {"Label_EnableDoubleTapToZoom", &UserSettings::enableDoubleTapToZoom, &UserSettings::setEnableDoubleTapToZoom,
     "EnableDoubleTapToZoomTappedTo-%ld", nullptr,
     [](bool v) {
         // The drawing screen hears of it at once.
         if (hooks().drawingScreen)
             if (ScrollViewController* screen = hooks().drawingScreen())
                 screen->setMultipleTapGesturesEnabled(v);
     }},
    {"Text_AdjustBrushSizeWithZoom", &UserSettings::adjustBrushSizeWithZoom, &UserSettings::setAdjustBrushSizeWithZoom,
     "AdjustBrushSizeWithZoomTappedTo-%ld", nullptr, nullptr},
    {"Text_AllowZoomingOut", &UserSettings::allowZoomingOut, &UserSettings::setAllowZoomingOut,
     "AllowZoomingOutTappedTo-%ld", nullptr, nullptr},
    {"Text_ShowConfirmationDialogs", &UserSettings::showConfirmationDialogs, &UserSettings::setShowConfirmationDialogs,
     "ShowConfirmationDialogsTappedTo-%ld", nullptr, nullptr},
    {"Text_SwipeUpToShowDrawTools", &UserSettings::swipeUpToShowDrawTools, &UserSettings::setSwipeUpToShowDrawTools,
     "SwipeUpToShowDrawToolsTappedTo-%ld", nullptr, nullptr},
    // No "hide the status bar" row: a desktop window has no status bar to hide (the
    // stored choice is still applied at launch for the screens that read it).
    {"Text_ShowImageInfo", &UserSettings::showImageInfo, &UserSettings::setShowImageInfo, "ShowImageInfoTappedTo-%ld",
     [] { return DeviceHardware::isPhone(); }, nullptr},
};


} // namespace

// --- the screen ------------------------------------------------------------------

SettingsViewController::SettingsViewController() = default;
SettingsViewController::~SettingsViewController() = default;

// The composer kept by sendSuggestion is let go before the base class does its own release.
void SettingsViewController::willRelease()
{
    m_mail.reset();
    BlocksTableViewController::willRelease();
}

// Fills each "%@" from left to right with the next argument. Missing arguments become empty text
// and surplus ones are ignored: "%@ v%@" with only "A" gives "A v". Callers rely on the second
// rule when they pass a name to a text that may have no place for it.
QString SettingsViewController::formatText(const QString& format, const QStringList& arguments)
{
    QString out;
    qsizetype from = 0;
    int next = 0;
    while (true) {
        const qsizetype at = format.indexOf(QStringLiteral("%@"), from);
        if (at < 0) {
            out += format.mid(from);
            break;
        }
        out += format.mid(from, at - from);
        out += next < arguments.size() ? arguments[next] : QString();
        ++next;
        // The search goes on behind the placeholder in format, not in out, so a "%@" inside an
        // inserted argument is never filled itself.
        from = at + 2;
    }
    return out;
}

// Modes 0 to 2 have titles of their own; 3 and any other value, negative ones too, read as Large.
// showGridChoice uses the same numbers as positions in its sheet.
QString SettingsViewController::gridModeTitle(qint64 mode)
{
    switch (mode) {
    case 0:
        return L("None");
    case 1:
        return L("Small");
    case 2:
        return L("Medium");
    default:
        return L("Large");
    }
}

// Goes into the page addresses as it is: 500 on an iPad, and width=0 elsewhere.
int SettingsViewController::webPageWidth()
{
    return DeviceHardware::isIPad() ? 500 : 0;
}

// For the page "faq" on an iPad the address ends in "/faq?app=1&width=500". Only "about" also
// carries the bundle identifier.
QUrl SettingsViewController::webPageURL(const QString& page)
{
    QString text = QStringLiteral("%1/%2?app=1&width=%3").arg(AppConstants::appWebLink(), page).arg(webPageWidth());
    // The identifier is percent-encoded so that a character such as "&" in it cannot start another
    // parameter. The encoded bytes are plain ASCII, so reading them as Latin-1 loses nothing.
    if (page == QLatin1String("about"))
        text += QStringLiteral("&bundle=")
                + QString::fromLatin1(QUrl::toPercentEncoding(AppConstants::bundleIdentifier()));
    return QUrl(text);
}

QUrl SettingsViewController::moreAppsURL()
{
    // A missing entry reads as empty text, and the program's own web link then takes its place.
    QString site = EditionSettings::readFiles().value(QStringLiteral("makerWebSite")).toString();
    if (site.isEmpty())
        site = AppConstants::appWebLink();
    // The format below brings its own slash, so all slashes at the end are removed first,
    // whichever source the site came from; otherwise the path would start with two.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return QUrl(QStringLiteral("%1/custom/ios-apps.html?width=%2&app_id=%3")
                    .arg(site)
                    .arg(webPageWidth())
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(AppConstants::bundleIdentifier()))));
}

// Leaves empty lines at the top for the user's words, then a line of 24 hyphens, then the device
// details.
QString SettingsViewController::suggestionMailBody()
{
    QString body = QStringLiteral("\n\n\n\n\n") + QString(24, QLatin1Char('-')) + QStringLiteral("\n")
                   + DeviceHardware::diagnosticsInfo();
    // Done last, on the joined text, so that the line breaks inside the diagnostics are turned
    // into markup as well.
    return body.replace(QStringLiteral("\n"), QStringLiteral("<br/>"));
}

// Two lines: the version, then the free and the total disk space in that order. The numbers become
// strings because formatText takes only strings. It is called when the footer view is built, so
// the figures are those of that moment.
QString SettingsViewController::versionFooterText()
{
    return formatText(L("Text_Version"), {platform::DeviceProfile::current().shortVersion}) + QStringLiteral("\n")
           + formatText(L("Text_DiskSpaceInfo"), {QString::number(DeviceHardware::freeDiskSpaceMB()),
                                                  QString::number(DeviceHardware::totalDiskSpaceMB())});
}

QString SettingsViewController::rowKeyAt(int section, int row) const
{
    // Looked up with find, since operator[] would insert an empty key for an unknown position and
    // rowCountInSection would then count it.
    auto it = m_rowKeys.find({section, row});
    return it == m_rowKeys.end() ? QString() : it->second;
}

int SettingsViewController::rowCountInSection(int section) const
{
    int n = 0;
    // The comparison adds 1 for a row of this section and 0 for any other. Only rows registered
    // through addRow have a key and are counted.
    for (const auto& [path, key] : m_rowKeys)
        n += path.first == section;
    return n;
}

// The cell blocks below fill their cells through this version, which is how all rows get the same
// shrinking text. The result may be null, as the test on it allows.
BaseLabel* SettingsViewController::labelForCell(TableViewCell* cell, const QString& text,
                                                TableViewCellAccessoryType accessory, const platform::ImagePtr& icon)
{
    BaseLabel* label = BlocksTableViewController::labelForCell(cell, text, accessory, icon);
    // The text stays within its frame: the font is made smaller from the label's own
    // size whenever the frame or the text changes.
    if (label)
        label->setAdjustFontSizeSmallerToFitFrame(true);
    return label;
}

void SettingsViewController::createBlocks()
{
    // Without this, a second run would keep the keys of rows that are no longer shown.
    m_rowKeys.clear();

    // Section 0: the options.
    int row = 0;
    // row goes up only when a row is really added, so one left out leaves no gap: the grid row is
    // number 2 with the theme row and number 1 without it. A new row should take its number the
    // same way.
    addSettingsHeaderInSection(0);
    addAccountsRowInSection(0, row++);
    if (AppConstants::appAllowThemeChange())
        addThemeRowInSection(0, row++);
    addGridModeRowInSection(0, row++);
    // Rows whose shown test fails on this device are left out altogether, not shown disabled, so
    // the position of a row differs between devices. rowKeyAt tells which option stands at a
    // position.
    for (const SettingsToggleRow& toggle : kToggleRows)
        if (!toggle.shown || toggle.shown())
            addToggleRow(0, row++, toggle);

    // Section 1: the maker's other programs.
    addMoreAppsRowInSection(1, 0);

    // Section 2: the actions, with the version below.
    row = 0;
    addActionsHeaderInSection(2);
    if (!AppConstants::appIsPictavo())
        addInstagramRowInSection(2, row++);
    addTwitterRowInSection(2, row++);
    addFacebookRowInSection(2, row++);
    addInviteFriendsRowInSection(2, row++);
    addFAQRowInSection(2, row++);
    addContactRowInSection(2, row++);
    addPrivacyRowInSection(2, row++);
    addTermsRowInSection(2, row++);
    addAttributionRowInSection(2, row++);
    addRatingRowInSection(2, row++);
    // This belongs in the last section: heightForFooterInSection gives the extra height to
    // whichever section comes last.
    addVersionFooterInSection(2);
}

void SettingsViewController::firstWillAppear()
{
    BlocksTableViewController::firstWillAppear();
    if (AppConstants::appShowAboutLink()) {
        // The screen holds its navigation item and with it this block, so the block keeps only a
        // weak pointer; an owning one would be a circle that keeps the screen alive.
        QPointer<SettingsViewController> weak(this);
        navigationItem().setLeftBarButtonItem(Helpers::barItemWithTitle(L("About"), [weak](platform::BarButtonItem&) {
            if (weak)
                weak->aboutTapped();
        }));
    }
    ViewControllerExtensions::addDoneButton(*this);
}

double SettingsViewController::heightForFooterInSection(TableView& table, int section)
{
    // The last footer holds the two lines of versionFooterText. With three sections the height of
    // 80 goes to section 2; a section added after it would take that height over.
    if (section == numberOfSectionsInTableView(table) - 1)
        return 80;
    return BlocksTableViewController::heightForFooterInSection(table, section);
}

void SettingsViewController::mailComposeControllerDidFinish(platform::MailComposer& composer,
                                                            platform::MailComposer::Result,
                                                            const platform::OptionalError&)
{
    // The desktop's mail client took the mail over: nothing is left on screen.
    if (m_mail.get() == &composer)
        m_mail.reset();
}

// --- registering rows ------------------------------------------------------------

void SettingsViewController::addRow(int section, int row, const QString& key, CellBlock cell, SelectBlock onSelect)
{
    // The key is kept beside the table's own blocks so that a row can be found by name.
    // Registering the same position again replaces its key.
    m_rowKeys[{section, row}] = key;
    addCell(std::move(cell), std::move(onSelect), section, row);
}

void SettingsViewController::addToggleRow(int section, int row, const SettingsToggleRow& toggle)
{
    // The blocks outlive this call, so they copy what they need: the cell block takes the getter,
    // the tap block the whole description. Neither holds the toggle reference.
    QPointer<SettingsViewController> weak(this);
    const QString key = QString::fromLatin1(toggle.key);
    addRow(
        section, row, key,
        [weak, key, get = toggle.get](TableViewCell* cell, const IndexPath&) {
            if (weak)
                weak->labelForCell(cell, platform::localized(key),
                                   (UserSettings::sharedInstance().*get)() ? TableViewCellAccessoryType::Checkmark
                                                                          : TableViewCellAccessoryType::None,
                                   nullptr);
        },
        [weak, toggle](const IndexPath&) {
            if (!weak)
                return;
            UserSettings& settings = UserSettings::sharedInstance();
            // The new value is the opposite of what is stored now, not of what the cell shows, so
            // a setting changed elsewhere in the meantime is still flipped correctly.
            const bool value = !(settings.*toggle.get)();
            (settings.*toggle.set)(value);
            // Only the cells are built again, so that the checkmark follows.
            if (TableView* table = weak->savedTableView())
                table->reloadData();
            // Switching zooming out on, for example, reports "AllowZoomingOutTappedTo-1". The
            // row's own follow-up comes after this, when the new value is already stored.
            Analytics::trackPageViewWithName(pageViewName(QString::fromLatin1(toggle.pageViewFormat), value ? 1 : 0));
            if (toggle.changed)
                toggle.changed(value);
        });
}

// The label text is fixed when the row is registered, but the icon is fetched each time the cell
// is built. A negative iconId means no icon, while 0 counts as a real one. onTap is called without
// a test, so it must not be empty.
void SettingsViewController::addDisclosureRow(int section, int row, const QString& key, const QString& text,
                                              qint64 iconId, std::function<void(SettingsViewController&)> onTap)
{
    QPointer<SettingsViewController> weak(this);
    addRow(
        section, row, key,
        [weak, text, iconId](TableViewCell* cell, const IndexPath&) {
            if (weak)
                weak->labelForCell(cell, text, TableViewCellAccessoryType::DisclosureIndicator,
                                   iconId >= 0 ? GetThemeImage(iconId) : nullptr);
        },
        [weak, onTap](const IndexPath&) {
            if (weak)
                onTap(*weak);
        });
}

// Takes a function rather than a finished text, so that the words are made when the view is built.
// The function is called without a test and must not be empty.
void SettingsViewController::addSectionText(int section, bool footer, std::function<QString()> text)
{
    QPointer<SettingsViewController> weak(this);
    // The return type has to be written out: the block returns both nullptr and a SectionView
    // pointer, from which the compiler cannot deduce one type.
    auto view = [weak, footer, text](int) -> QWidget* {
        if (!weak)
            return nullptr;
        SectionView* v = footer ? weak->viewForFooter() : weak->viewForHeader();
        if (footer)
            weak->labelForSectionFooter(v, text());
        else
            weak->labelForSectionHeader(v, text());
        return v;
    };
    if (footer)
        addFooter(view, section);
    else
        addHeader(view, section);
}

void SettingsViewController::addSettingsHeaderInSection(int section)
{
    addSectionText(section, false, [] { return L("Settings"); });
}

void SettingsViewController::addActionsHeaderInSection(int section)
{
    addSectionText(section, false, [] { return L("Actions"); });
}

void SettingsViewController::addVersionFooterInSection(int section)
{
    addSectionText(section, true, [] { return versionFooterText(); });
}

void SettingsViewController::addAccountsRowInSection(int section, int row)
{
    addDisclosureRow(section, row, QStringLiteral("Accounts"), L("Accounts"), -1, [](SettingsViewController& s) {
        // A missing factory and one that returns null are treated alike: both lead to the standard
        // accounts screen.
        ViewController::Ptr screen = hooks().accounts ? hooks().accounts() : nullptr;
        if (!screen)
            screen = ViewController::create<AccountsViewController>();
        s.pushScreen(screen);
    });
}

void SettingsViewController::addThemeRowInSection(int section, int row)
{
    QPointer<SettingsViewController> weak(this);
    addRow(
        section, row, QStringLiteral("ChangeTheme"),
        [weak](TableViewCell* cell, const IndexPath&) {
            if (!weak)
                return;
            weak->labelForCell(cell, L("ChangeTheme"), TableViewCellAccessoryType::DisclosureIndicator, nullptr);
            // changeTheme places its sheet over this cell, so the one built last has to be
            // remembered here.
            weak->m_themeCell = cell;
        },
        [weak](const IndexPath&) {
            if (!weak)
                return;
            weak->changeTheme();
            Analytics::trackPageViewWithName(QStringLiteral("ChangeTheme"));
        });
}

void SettingsViewController::addGridModeRowInSection(int section, int row)
{
    QPointer<SettingsViewController> weak(this);
    addRow(
        section, row, QStringLiteral("Label_GridMode"),
        [weak](TableViewCell* cell, const IndexPath&) {
            if (!weak)
                return;
            const QString title = gridModeTitle(UserSettings::sharedInstance().gridMode());
            // The label is kept for two uses in showGridChoice: the sheet is anchored to it, and
            // its text is changed there after a choice.
            weak->m_gridLabel = weak->labelForCell(cell, formatText(L("Label_GridMode"), {title}),
                                                   TableViewCellAccessoryType::DisclosureIndicator, nullptr);
        },
        [weak](const IndexPath&) {
            if (weak)
                weak->showGridChoice();
        });
}

void SettingsViewController::showGridChoice()
{
    // Until the row's cell has been built there is no label to anchor the sheet to, and the tap
    // does nothing.
    if (!m_gridLabel)
        return;
    // The position in this list is the mode that gets stored, so the order must stay that of
    // gridModeTitle: choosing the third entry, index 2, stores 2 for Medium.
    const QStringList titles{gridModeTitle(0), gridModeTitle(1), gridModeTitle(2), gridModeTitle(3)};
    QPointer<SettingsViewController> weak(this);
    PopupManager::sharedInstance().showActionSheet(
        platform::Anchor(static_cast<QWidget*>(m_gridLabel.data())), titles,
        [weak, titles](platform::ActionSheet& sheet, int index) {
            // Closing the sheet without a choice or through its cancel button changes nothing. The
            // upper bound keeps a button beyond the four titles from being stored or used as an
            // index.
            if (index < 0 || index == sheet.cancelButtonIndex() || index >= titles.size())
                return;
            UserSettings& settings = UserSettings::sharedInstance();
            settings.setGridMode(index);
            // Reports the mode read back from the settings, which is the stored value even if the
            // setter adjusts the one it is given.
            Analytics::trackPageViewWithName(pageViewName(QStringLiteral("GridMode-%ld"), settings.gridMode()));
            // The choice is stored even if the screen has gone; only the label needs it. Setting
            // its text directly saves a reload of the table.
            if (weak && weak->m_gridLabel) {
                weak->m_gridLabel->setText(formatText(L("Label_GridMode"), {titles[index]}));
            }
        },
        true);
}

void SettingsViewController::addMoreAppsRowInSection(int section, int row)
{
    addDisclosureRow(section, row, QStringLiteral("Label_MoreAppsByMe"), L("Label_MoreAppsByMe"), -1,
                     [](SettingsViewController& s) {
                         s.pushWebPage(moreAppsURL(), L("Label_MoreAppsByMe"), QStringLiteral("GetMoreApps"));
                     });
}

void SettingsViewController::addInstagramRowInSection(int section, int row)
{
    addDisclosureRow(section, row, QStringLiteral("Text_FollowUsOnInstagram"),
                     formatText(L("Text_FollowUsOnInstagram"), {AppConstants::appName()}), 94,
                     [](SettingsViewController&) {
                         // One tap reports two page views: this one, then "Instagram" from
                         // openInstagramPage.
                         Analytics::trackPageViewWithName(QStringLiteral("FollowUsOnInstagram"));
                         openInstagramPage();
                     });
}

void SettingsViewController::addTwitterRowInSection(int section, int row)
{
    addDisclosureRow(section, row, QStringLiteral("Text_FollowUsOnTwitter"),
                     formatText(L("Text_FollowUsOnTwitter"), {AppConstants::appName()}), 85,
                     [](SettingsViewController&) {
                         // followTwitter reports nothing itself, so this is the only page view for
                         // the tap.
                         Analytics::trackPageViewWithName(QStringLiteral("FollowUsOnTwitter"));
                         followTwitter();
                     });
}

void SettingsViewController::addFacebookRowInSection(int section, int row)
{
    addDisclosureRow(section, row, QStringLiteral("Text_LikeUsOnFacebook"),
                     formatText(L("Text_LikeUsOnFacebook"), {AppConstants::appName()}), 77,
                     [](SettingsViewController&) {
                         // openFacebookPage reports "Facebook" first, and the row's own page view
                         // follows.
                         openFacebookPage();
                         Analytics::trackPageViewWithName(QStringLiteral("LikeUsOnFacebook"));
                     });
}

void SettingsViewController::addInviteFriendsRowInSection(int section, int row)
{
    addDisclosureRow(section, row, QStringLiteral("Text_InviteYourFriends"),
                     formatText(L("Text_InviteYourFriends"), {AppConstants::appName()}), 77,
                     [](SettingsViewController& s) {
                         Analytics::trackPageViewWithName(QStringLiteral("InviteYourFriends"));
                         // The closing message is shown on the navigation controller's view where
                         // there is one, so it does not depend on this screen still being in
                         // front. The empty block means that nobody here waits for the result.
                         platform::NavigationController* nav = s.navigationController();
                         inviteFacebookFriendsWithBlock({}, nav ? nav->view() : s.view(), QStringLiteral("center"));
                     });
}

void SettingsViewController::addFAQRowInSection(int section, int row)
{
    addDisclosureRow(section, row, QStringLiteral("FAQ"), L("FAQ"), 78, [](SettingsViewController& s) {
        s.pushWebPage(webPageURL(QStringLiteral("faq")), L("FAQ"), QStringLiteral("FAQ"));
    });
}

void SettingsViewController::addContactRowInSection(int section, int row)
{
    addDisclosureRow(section, row, QStringLiteral("Label_ContactUs"), L("Label_ContactUs"), 81,
                     [](SettingsViewController& s) { s.sendSuggestion(); });
}

void SettingsViewController::sendSuggestion()
{
    // Offline, the reachability test tells the user itself.
    if (IsInternetAvailable()) {
        QPointer<SettingsViewController> weak(this);
        // The finish block leads to mailComposeControllerDidFinish, which lets go of m_mail only
        // if it is still this composer and not a later one.
        platform::MailComposer::Ptr mail = PopupManager::sharedInstance().newEmailController(
            AppConstants::appSupportEmail(), formatText(L("Title_EmailFeedback"), {AppConstants::appName()}),
            suggestionMailBody(), {}, {}, {},
            [weak](platform::MailComposer& c, platform::MailComposer::Result r, const platform::OptionalError& e) {
                if (weak)
                    weak->mailComposeControllerDidFinish(c, r, e);
            });
        // Without a composer the popup manager has already said that mail cannot be sent.
        if (mail) {
            // Stored before send: the finish block may run during that call and compares the
            // composer with m_mail, so storing it afterwards could keep a finished one. The local
            // mail keeps the composer alive until send returns.
            m_mail = mail;
            mail->send(); // the desktop's mail client is the composer
        }
    }
    // Reported for every tap, also when offline or when no mail could be made.
    Analytics::trackPageViewWithName(QStringLiteral("SendSuggestion"));
}

void SettingsViewController::addPrivacyRowInSection(int section, int row)
{
    addDisclosureRow(section, row, QStringLiteral("Label_PrivacyPolicy"), L("Label_PrivacyPolicy"), -1,
                     [](SettingsViewController& s) {
                         // The name fills a "%@" in the title if there is one; a title without it
                         // is used unchanged.
                         s.pushWebPage(webPageURL(QStringLiteral("privacy-policy")),
                                       formatText(L("Label_PrivacyPolicy"), {AppConstants::appName()}),
                                       QStringLiteral("Privacy"));
                     });
}

void SettingsViewController::addTermsRowInSection(int section, int row)
{
    addDisclosureRow(section, row, QStringLiteral("Label_TermsOfUse"), L("Label_TermsOfUse"), -1,
                     [](SettingsViewController& s) {
                         s.pushWebPage(webPageURL(QStringLiteral("terms")),
                                       formatText(L("Label_TermsOfUse"), {AppConstants::appName()}),
                                       QStringLiteral("Terms"));
                     });
}

void SettingsViewController::addAttributionRowInSection(int section, int row)
{
    addDisclosureRow(section, row, QStringLiteral("Attribution"), L("Attribution"), -1, [](SettingsViewController& s) {
        s.pushWebPage(webPageURL(QStringLiteral("attribution")), L("Attribution"), QStringLiteral("Attribution"));
    });
}

void SettingsViewController::addRatingRowInSection(int section, int row)
{
    QPointer<SettingsViewController> weak(this);
    // Registered directly and not through addDisclosureRow, because the label is asked for again
    // each time the cell is built instead of being fixed once.
    addRow(
        section, row, QStringLiteral("Rate"),
        [weak](TableViewCell* cell, const IndexPath&) {
            if (weak)
                weak->labelForCell(cell, Kudoset::rateText(), TableViewCellAccessoryType::DisclosureIndicator, nullptr);
        },
        [weak](const IndexPath&) {
            // Opening the rating does not need the screen, so it runs without a test of weak. The
            // table is reloaded afterwards so that the label shows what rateText returns by then.
            Kudoset::rateApp();
            Analytics::trackPageViewWithName(QStringLiteral("iTunesLink"));
            if (weak)
                if (TableView* table = weak->savedTableView())
                    table->reloadData();
        });
}

// --- screens pushed --------------------------------------------------------------

void SettingsViewController::pushScreen(const ViewController::Ptr& screen)
{
    if (!screen)
        return;
    // Without a navigation controller the screen is dropped and nothing is shown.
    if (platform::NavigationController* nav = navigationController())
        nav->pushViewController(screen, true);
}

void SettingsViewController::pushWebPage(const QUrl& url, const QString& title, const QString& analyticsKey)
{
    // The result is null only when an installed web factory returns null, which is how a program
    // can send these pages to the browser.
    ViewController::Ptr screen = makeWebScreen(url, title, analyticsKey);
    if (screen)
        pushScreen(screen);
    else
        openURL(url); // no screen made for it: the desktop's browser shows the page
}

ViewController::Ptr SettingsViewController::makeWebScreen(const QUrl& url, const QString& title,
                                                          const QString& analyticsKey)
{
    // An installed factory has the last word: its null is passed on and not replaced by the
    // standard screen, unlike the accounts factory's.
    if (hooks().web)
        return hooks().web(url, title, analyticsKey);
    auto screen = ViewController::create<WebViewViewController>(url, title);
    screen->setAnalyticsKey(analyticsKey);
    return screen;
}

void SettingsViewController::aboutTapped()
{
    pushWebPage(webPageURL(QStringLiteral("about")), L("About"), QStringLiteral("About"));
}

// --- themes ----------------------------------------------------------------------

void SettingsViewController::changeTheme()
{
    QWidget* host = view();
    QRectF rect;
    // The cell's corner is converted to the coordinates of the screen's view, which the sheet
    // expects; mapTo requires that view to be an ancestor of the cell. Without a cell, a rectangle
    // of 1 by 1 in the middle stands in: at (200, 300) for a view of 400 by 600.
    if (m_themeCell)
        rect = QRectF(QPointF(m_themeCell->mapTo(host, QPoint(0, 0))), QSizeF(m_themeCell->size()));
    else
        rect = QRectF(QPointF(host->width() / 2.0, host->height() / 2.0), QSizeF(1, 1));
    QPointer<SettingsViewController> weak(this);
    PopupManager::sharedInstance().showActionSheetFromRect(
        rect, host, L("ChangeTheme"), {L("Dark"), L("Light"), L("Linen"), L("Cancel")},
        [weak](platform::ActionSheet& sheet, int index) {
            // The choice is matched by title, so the order of the buttons can change freely. The
            // titles must be the same translated texts that were given to the sheet.
            const QString title = sheet.buttonTitleAtIndex(index);
            // Stays -1 for Cancel and for a sheet closed without a button, which leaves the stored
            // theme alone. This needs theme numbers that are zero or more.
            qint64 theme = -1;
            if (title == L("Linen"))
                theme = kThemeLinen;
            else if (title == L("Light"))
                theme = kThemeLight;
            else if (title == L("Dark"))
                theme = kThemeDark;
            if (theme >= 0) {
                // Kept with the settings too, so that the choice outlives the run
                // and the return to the foreground does not put the old one back.
                UserSettings::sharedInstance().setCurrentTheme(theme);
                SetInkoraTheme(theme);
            }
            // Also reached after Cancel; the screen is then styled again with the theme it already
            // has.
            if (weak)
                weak->updateFromTheme();
        },
        true);
}

void SettingsViewController::updateFromTheme()
{
    // The new theme must be set before this point, because the cells, the separator colour and the
    // bars take their look from the current one. This is the controller's own reload, not the
    // table's as in the toggle rows.
    reloadData();
    ViewControllerExtensions::setupTheme(*this);
    if (TableView* table = savedTableView())
        table->setSeparatorColor(CurrentThemeAppearance().tableSeparatorColor.toQColor());
    if (platform::NavigationController* nav = navigationController())
        RestyleBarsUnder(nav->view());
}

// --- class methods ---------------------------------------------------------------

void SettingsViewController::swizzleMethods()
{
    // Only hands the stored status bar choice to the theme; no methods are exchanged here.
    SetThemeStatusBarHidden(UserSettings::sharedInstance().hideStatusBar());
}

void SettingsViewController::setCanOpenURL(URLOpener canOpen)
{
    // An empty function brings the built-in check back.
    hooks().canOpen = std::move(canOpen);
}

bool SettingsViewController::openURL(const QUrl& url, const QStringList& appSchemes)
{
    // The schemes in appSchemes are added to the web ones for this call only, so allowing a
    // service's scheme here has no effect on later calls.
    return platform::ExternalOpener::openUrl(url, platform::UrlSchemeFilter::webAnd(appSchemes));
}

bool SettingsViewController::canOpenURL(const QUrl& url)
{
    // Tested first, so an installed check is never asked about an empty or invalid address.
    if (!url.isValid() || url.isEmpty())
        return false;
    if (hooks().canOpen)
        return hooks().canOpen(url);
    const QString scheme = url.scheme().toLower();
    // Answered without asking the desktop. Any other scheme starts a process in
    // desktopHasHandlerFor and can hold the caller up for a moment.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        return true;
    return desktopHasHandlerFor(scheme);
}

void SettingsViewController::openAppPage(const QString& appPage, const QString& webPage)
{
    // The app page opens in the service's own scheme, and only that page does;
    // one the filter refuses falls back to the web page.
    const QUrl app(appPage);
    const QStringList appScheme{app.scheme()};
    // canOpenURL comes last because it is the slow test; an empty app page or one the filter
    // refuses goes to the web page without it.
    if (!appPage.isEmpty() && platform::UrlSchemeFilter::webAnd(appScheme).allows(app) && canOpenURL(app))
        openURL(app, appScheme);
    else
        openURL(QUrl(webPage));
}

void SettingsViewController::followTwitter()
{
    // Reports no page view, unlike the Facebook and Instagram versions, so a caller that wants one
    // has to send it.
    openAppPage(AppConstants::appTwitterAppPage(), AppConstants::appTwitterWebPage());
}

void SettingsViewController::openFacebookPage()
{
    openAppPage(AppConstants::appFacebookAppPage(), AppConstants::appFacebookWebPage());
    Analytics::trackPageViewWithName(QStringLiteral("Facebook"));
}

void SettingsViewController::openInstagramPage()
{
    openAppPage(AppConstants::appInstagramAppPage(), AppConstants::appInstagramWebPage());
    Analytics::trackPageViewWithName(QStringLiteral("Instagram"));
}

void SettingsViewController::setAccountsScreenFactory(ScreenFactory factory)
{
    hooks().accounts = std::move(factory);
}

void SettingsViewController::setWebScreenFactory(WebScreenFactory factory)
{
    hooks().web = std::move(factory);
}

void SettingsViewController::setDrawingScreenProvider(DrawingScreenProvider provider)
{
    // A function is kept and not the screen itself: it is asked at each change, so it can name the
    // current drawing screen or return null when there is none.
    hooks().drawingScreen = std::move(provider);
}

namespace {

// One run of the invitation: the HUD and the caller's view and block.
struct Invitation {
    SettingsViewController::InvitationBlock block;
    // Held weakly, since the view may be closed while the logins are running; the message is then
    // given a null view.
    QPointer<QWidget> view;
    QString position;
    QPointer<ProgressHud> hud;

    // Ends a run that failed at one of the two logins: the HUD goes first, then the caller hears
    // the error. The last step does the same work itself, because it shows a message in between.
    void finish(const platform::OptionalError& error)
    {
        if (hud)
            hud->hide(true);
        if (block)
            block(error);
    }
};

// A missing service is reported through the block like any other failure, before this function
// returns. After a login without an error the service is therefore known to exist. The block must
// not be empty.
void login(const SocialInvitationService::Ptr& service, const QStringList& permissions, bool write,
           SocialInvitationService::Block block)
{
    if (service)
        service->loginWithPermissions(permissions, write, std::move(block));
    else
        block(SocialInvitationService::notAvailableError());
}

} // namespace

// Asks the user first, then logs in twice, one login after the other, and only then sends the
// invitation. Each step starts in the result block of the one before, and an error at any of them
// ends the run. A block that was given hears of cancelling, failure or success.
void SettingsViewController::inviteFacebookFriendsWithBlock(InvitationBlock block, QWidget* view,
                                                            const QString& position)
{
    Analytics::logEventNoParameters(QStringLiteral("InviteFacebookFriendsStarted"));
    // Shared by all the nested blocks, which run after this function has returned; the last of
    // them to go frees it. No settings screen is held here.
    auto run = std::make_shared<Invitation>();
    run->block = std::move(block);
    run->view = view;
    run->position = position;

    const QString name = AppConstants::appName();
    PopupManager::sharedInstance().showAlert(
        L("Friends"), formatText(L("Text_InviteYourFriends"), {name}), {L("Cancel"), L("Share")},
        [run, name](platform::AlertView& alert, int index) {
            // Anything but Share counts as cancelling, including closing the alert in another way.
            if (alert.buttonTitleAtIndex(index) != L("Share")) {
                if (run->block) {
                    // -999 is the URL error domain's code for a cancelled request, so the caller
                    // can tell a refusal from a real failure. No HUD is up yet, so there is
                    // nothing to hide.
                    platform::Error cancelled;
                    cancelled.domain = platform::kURLErrorDomain;
                    cancelled.code = -999;
                    run->block(cancelled);
                }
                return;
            }
            run->hud = ProgressHudExtension::showHUDAnimated(true, 1.0);
            const SocialInvitationService::Ptr service = SocialInvitationService::installed();
            // The first login asks for no extra permissions. The one that may publish is asked for
            // only after this has succeeded.
            login(service, {}, false, [run, service, name](const platform::OptionalError& error) {
                if (error) {
                    PopupManager::sharedInstance().showError(error);
                    run->finish(error);
                    return;
                }
                login(service, {QStringLiteral("publish_actions")}, true,
                      [run, service, name](const platform::OptionalError& error) {
                          if (error) {
                              PopupManager::sharedInstance().showError(error);
                              run->finish(error);
                              return;
                          }
                          const QString link = AppConstants::appLinkShort();
                          // Used without a test for null: login reports an error when there is no
                          // service, so this line is reached only with one. In the message the
                          // name fills the first "%@" and the link the second.
                          service->inviteFriendsWithTitle(
                              name, formatText(L("Text_ShareSMSBody"), {name, link}), AppConstants::appIconLink(), link,
                              [run](const platform::OptionalError& error) {
                                  // The HUD is taken away before the error or the closing message
                                  // appears, so that they do not overlap. The test is needed
                                  // because the HUD may already have been destroyed.
                                  if (run->hud)
                                      run->hud->hide(true);
                                  run->hud = nullptr;
                                  if (error) {
                                      PopupManager::sharedInstance().showError(error);
                                  } else {
                                      Analytics::logEventNoParameters(QStringLiteral("InviteFacebookFriendsComplete"));
                                      PopupManager::sharedInstance().showToast(
                                          L("Text_ShareToFacebookFriendsComplete"), false, 3.0, run->position,
                                          run->view);
                                  }
                                  // Runs on success too, with an empty error, and after the user
                                  // has been told.
                                  if (run->block)
                                      run->block(error);
                              });
                      });
            });
        },
        true);
}

} // namespace inkora

#endif // INKORA_EXTENSION
