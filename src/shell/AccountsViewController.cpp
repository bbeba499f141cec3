/*
 * Shows one table row for each online service, green when logged in and red otherwise, and logs in
 * or out when a row is chosen. The row number ties it together: the switch functions map it to a
 * caption, an icon and a service. The login state is not kept here but asked of the service when a
 * cell is filled, so a finished login or logout only has to reload the table. Callbacks can
 * outlive the screen and therefore hold it through a QPointer.
 */
#include "shell/AccountsViewController.h"

#ifndef INKORA_EXTENSION

#include "platform/foundation/Strings.h"
#include "services/DropboxService.h"
#include "services/FacebookService.h"
#include "services/FlickrService.h"
#include "services/InstagramService.h"
#include "services/TumblrService.h"
#include "settings/Theme.h"
#include "ui/PopupManager.h"

#include <QPointer>

namespace inkora {

namespace {

QString L(const QString& key)
{
    return platform::localized(key);
}

qint64 rowIcon(int row)
{
    switch (row) {
    case AccountsViewController::DropboxRow: return 76;
    case AccountsViewController::InstagramRow: return 94;
    case AccountsViewController::TumblrRow: return 84;
    case AccountsViewController::FacebookRow: return 77;
    case AccountsViewController::FlickrRow: return 79;
    default: return -1;
    }
}

} // namespace

AccountsViewController::AccountsViewController()
{
    setTitle(L(QStringLiteral("Accounts")));
}

// Gives the untranslated key, which the callers here pass through L(). An unknown row gives a null
// text.
QString AccountsViewController::rowCaptionKey(int row)
{
    switch (row) {
    case DropboxRow: return QStringLiteral("Dropbox");
    case InstagramRow: return QStringLiteral("Instagram");
    case TumblrRow: return QStringLiteral("Tumblr");
    case FacebookRow: return QStringLiteral("Facebook");
    case FlickrRow: return QStringLiteral("Flickr");
    default: return QString();
    }
}

bool AccountsViewController::isRowLoggedIn(int row)
{
    switch (row) {
    case DropboxRow: return DropboxService::sharedInstance().isLoggedIn();
    case InstagramRow: return InstagramService::sharedInstance().isLoggedIn();
    case TumblrRow: return TumblrService::sharedInstance().isLoggedIn();
    case FacebookRow: return FacebookService::sharedInstance().isLoggedIn();
    case FlickrRow: return FlickrService::sharedInstance().isLoggedIn();
    default: return false;
    }
}

// Uses no view controller, so a logout confirmed after the screen has gone still takes place; only
// the reload that follows needs the screen.
void AccountsViewController::logoutRow(int row)
{
    switch (row) {
    case DropboxRow: DropboxService::sharedInstance().logout(); break;
    case InstagramRow: InstagramService::sharedInstance().logout(); break;
    case TumblrRow: TumblrService::sharedInstance().logout(); break;
    case FacebookRow: FacebookService::sharedInstance().logout(); break;
    case FlickrRow: FlickrService::sharedInstance().logout(); break;
    default: break;
    }
}

void AccountsViewController::createBlocks()
{
    // The row constants have to cover 0 to kRowCount - 1: a number without a case would show up as
    // a red row with no caption.
    for (int row = 0; row < kRowCount; ++row)
        addServiceRow(row);
}

void AccountsViewController::addServiceRow(int row)
{
    // The blocks may run after this screen is gone, so they capture a weak pointer, and the row by
    // value.
    QPointer<AccountsViewController> weak(this);
    addCell(
        [weak, row](TableViewCell* cell, const IndexPath&) {
            if (!weak)
                return;
            BaseLabel* label = weak->labelForCell(cell, L(rowCaptionKey(row)), TableViewCellAccessoryType::None,
                                                  GetThemeImage(rowIcon(row)));
            // The label may be null, and the cell still gets its state colour below.
            if (label)
                label->setTextColor(Qt::black);
            cell->setBackgroundColor(isRowLoggedIn(row) ? QColor(Qt::green) : QColor(Qt::red));
        },
        [weak, row](const IndexPath&) {
            if (!weak)
                return;
            // Asked again at this moment, as the state may have changed since the cell was
            // coloured.
            if (isRowLoggedIn(row)) {
                weak->confirmLogoutWithMessage(L(rowCaptionKey(row)), [weak, row] {
                    logoutRow(row);
                    if (weak)
                        weak->reloadData();
                });
                return;
            }
            weak->loginRow(row);
        },
        0, row);
}

void AccountsViewController::loginRow(int row)
{
    QPointer<AccountsViewController> weak(this);
    // Serves the two services below whose callback passes no error; it just redraws the rows with
    // the state the service now reports.
    auto reload = [weak] {
        if (weak)
            weak->reloadData();
    };
    switch (row) {
    case DropboxRow: DropboxService::sharedInstance().authenticateWithBlock(reload, this); break;
    case InstagramRow: InstagramService::sharedInstance().loginWithRootViewController(this, reload); break;
    case TumblrRow:
        TumblrService::sharedInstance().loginWithBlock([weak](const platform::OptionalError& error, const QVariant&) {
            if (!weak)
                return;
            // showError() ignores an empty error, so success and failure share this path and both
            // end in a reload.
            weak->showError(error);
            weak->reloadData();
        });
        break;
    case FacebookRow:
        FacebookService::sharedInstance().loginWithPermissions({}, false, [weak](const platform::OptionalError& error) {
            // The error is handled before the screen is tested and goes straight to the popup
            // manager, so a failed login is reported even when the screen has gone.
            if (error) {
                PopupManager::sharedInstance().showError(error);
                return;
            }
            if (weak)
                weak->reloadData();
        });
        break;
    case FlickrRow:
        FlickrService::sharedInstance().loginWithBlock([weak](const platform::OptionalError& error) {
            if (!weak)
                return;
            weak->showError(error);
            weak->reloadData();
        });
        break;
    default: break;
    }
}

void AccountsViewController::confirmLogoutWithMessage(const QString& message, std::function<void()> block)
{
    PopupManager::sharedInstance().showAlert(
        L(QStringLiteral("Logout")), message, {L(QStringLiteral("Cancel")), L(QStringLiteral("OK"))},
        [block](platform::AlertView& alert, int index) {
            // Any button but the cancel one confirms. An empty block is accepted and does nothing.
            if (index != alert.cancelButtonIndex() && block)
                block();
        },
        true);
}

// An empty error stands for success, so login callbacks can hand over their result without testing
// it.
void AccountsViewController::showError(const platform::OptionalError& error)
{
    if (error)
        PopupManager::sharedInstance().showError(error);
}

} // namespace inkora

#endif // INKORA_EXTENSION
