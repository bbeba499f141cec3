#pragma once
// The application's settings screen: a grouped table of three sections that
// edits the application options of UserSettings, switches the theme, opens the
// accounts screen, the product's web pages and social pages, a friend
// invitation, a suggestion mail and the rating link, and shows the version and
// the disk space in its footer. Settings change in memory only; they reach
// storage with the settings store's next save.
//
// The class also offers what other screens call: the three social-page
// openers, the friend invitation and the launch hook for the status bar.
// The application only; main thread only.
#include "platform/foundation/Error.h"
#include "platform/media/MailComposer.h"
#include "platform/uikit/ViewController.h"
#include "ui/BlocksTableViewController.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>

class QWidget;

namespace inkora {

struct SettingsToggleRow; // one option shown as a row with a checkmark

class BaseLabel;
class ScrollViewController;

class SettingsViewController : public BlocksTableViewController {
    Q_OBJECT
public:
    using InvitationBlock = std::function<void(const platform::OptionalError& error)>;
    using URLOpener = std::function<bool(const QUrl& url)>;
    using ScreenFactory = std::function<platform::ViewController::Ptr()>;
    using WebScreenFactory =
        std::function<platform::ViewController::Ptr(const QUrl& url, const QString& title, const QString& analyticsKey)>;
    using DrawingScreenProvider = std::function<ScrollViewController*()>;

    SettingsViewController();
    ~SettingsViewController() override;

    TableViewStyle style() const override { return TableViewStyle::Grouped; }
    void createBlocks() override;
    void firstWillAppear() override;

    void aboutTapped();
    void changeTheme();
    void updateFromTheme();

    double heightForFooterInSection(TableView& table, int section) override;
    void mailComposeControllerDidFinish(platform::MailComposer& composer, platform::MailComposer::Result result,
                                        const platform::OptionalError& error);

    // The base label with its font shrunk until the text fits the label.
    BaseLabel* labelForCell(TableViewCell* cell, const QString& text, TableViewCellAccessoryType accessory,
                            const platform::ImagePtr& icon);

    // The cell of the theme row (the anchor of the theme choice).
    TableViewCell* themeCell() const { return m_themeCell; }
    // The label of the grid row, kept so that a grid choice can retitle it.
    BaseLabel* gridLabel() const { return m_gridLabel; }
    // The text key of each row registered by the last createBlocks, by section
    // and row ("Accounts", "ChangeTheme", "Label_GridMode", ..., "Rate").
    QString rowKeyAt(int section, int row) const;
    int rowCountInSection(int section) const;

    // --- the rows' builders ---
    void addSettingsHeaderInSection(int section);
    void addActionsHeaderInSection(int section);
    void addVersionFooterInSection(int section);
    void addAccountsRowInSection(int section, int row);
    void addThemeRowInSection(int section, int row);
    void addGridModeRowInSection(int section, int row);
    void addMoreAppsRowInSection(int section, int row);
    void addInstagramRowInSection(int section, int row);
    void addTwitterRowInSection(int section, int row);
    void addFacebookRowInSection(int section, int row);
    void addInviteFriendsRowInSection(int section, int row);
    void addFAQRowInSection(int section, int row);
    void addContactRowInSection(int section, int row);
    void addPrivacyRowInSection(int section, int row);
    void addTermsRowInSection(int section, int row);
    void addAttributionRowInSection(int section, int row);
    void addRatingRowInSection(int section, int row);

    // The grid choice on the kept grid label (what a tap on the grid row does).
    void showGridChoice();
    // The suggestion mail (what a tap on the contact row does).
    void sendSuggestion();

    // --- texts and addresses the rows use ---
    // The localized title of a grid mode: "None", "Small", "Medium" for 0, 1, 2,
    // and "Large" for 3 and any other stored value (the canvas draws any other
    // value as the coarse grid).
    static QString gridModeTitle(qint64 mode);
    // 500 on a pad, 0 on other devices.
    static int webPageWidth();
    // "<web root>/<page>?app=1&width=<width>" (page "about" adds "&bundle=<id>").
    static QUrl webPageURL(const QString& page);
    // The maker's page of its other programs: "<maker site>/custom/ios-apps.html
    // ?width=<width>&app_id=<bundle id>". The maker site is the edition setting
    // "makerWebSite"; without it the product's web root.
    static QUrl moreAppsURL();
    // Five line breaks, 24 hyphens, a line break and the diagnostics, with every
    // line break then written as "<br/>".
    static QString suggestionMailBody();
    // "Text_Version" and "Text_DiskSpaceInfo" on two lines.
    static QString versionFooterText();
    // Fills each "%@" of `format` with the next argument, in order.
    static QString formatText(const QString& format, const QStringList& arguments);

    // --- class methods other screens call ---
    // Applies the stored hide-status-bar setting (run first at launch). A
    // desktop window has no status bar: the state is kept for the screens that
    // ask for it, and nothing visible changes.
    static void swizzleMethods();
    static void followTwitter();
    static void openFacebookPage();
    static void openInstagramPage();
    // The friend invitation over the social network: a confirmation, two log-ins
    // and the post, then a toast in `view` at `position`. `block` (may be empty)
    // hears the error, or nothing on success; a cancel reports the URL error
    // domain's code -999.
    static void inviteFacebookFriendsWithBlock(InvitationBlock block, QWidget* view, const QString& position);

    // Opens the app address when the desktop can open it, else the web address.
    static void openAppPage(const QString& appPage, const QString& webPage);

    // --- hooks of the program's other parts (empty: the defaults) ---
    // Whether an address can be opened (default: http, https and mailto always;
    // other schemes when the desktop has a handler registered for them).
    static void setCanOpenURL(URLOpener canOpen);
    // Opens an address through the desktop: web addresses, and the app schemes
    // named (a social service's app page) besides.
    static bool openURL(const QUrl& url, const QStringList& appSchemes = {});
    static bool canOpenURL(const QUrl& url);
    // The accounts screen pushed by the accounts row (default: a screen saying
    // the online services are not available in this build).
    static void setAccountsScreenFactory(ScreenFactory factory);
    // The web screen pushed for the web pages (default: a WebViewViewController
    // with the analytics key; a factory answering null sends the page to the
    // desktop browser instead).
    static void setWebScreenFactory(WebScreenFactory factory);
    static platform::ViewController::Ptr makeWebScreen(const QUrl& url, const QString& title,
                                                       const QString& analyticsKey);
    // The drawing screen told at once about the double-tap-to-zoom choice.
    static void setDrawingScreenProvider(DrawingScreenProvider provider);

protected:
    void willRelease() override;

private:
    // Registers a row and remembers its key for rowKeyAt.
    void addRow(int section, int row, const QString& key, CellBlock cell, SelectBlock onSelect);
    // A section header (or footer) showing text() in the section look.
    void addSectionText(int section, bool footer, std::function<QString()> text);
    // A row with a checkmark that turns one option on and off.
    void addToggleRow(int section, int row, const SettingsToggleRow& toggle);
    void addDisclosureRow(int section, int row, const QString& key, const QString& text, qint64 iconId,
                          std::function<void(SettingsViewController&)> onTap);
    void pushScreen(const platform::ViewController::Ptr& screen);
    void pushWebPage(const QUrl& url, const QString& title, const QString& analyticsKey);

    QPointer<TableViewCell> m_themeCell;
    QPointer<BaseLabel> m_gridLabel;
    std::map<std::pair<int, int>, QString> m_rowKeys;
    platform::MailComposer::Ptr m_mail;
};

} // namespace inkora
