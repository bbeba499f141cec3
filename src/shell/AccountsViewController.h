#pragma once
// The online accounts: one row per service that keeps a login, green while
// logged in and red while not; a tap logs in, or asks and logs out.
#ifndef INKORA_EXTENSION
#include "platform/foundation/Error.h"
#include "ui/BlocksTableViewController.h"

#include <functional>

namespace inkora {

class AccountsViewController : public BlocksTableViewController {
    Q_OBJECT
public:
    // The rows, in the order shown.
    enum Row { DropboxRow = 0, InstagramRow, TumblrRow, FacebookRow, FlickrRow, kRowCount };

    AccountsViewController();
    TableViewStyle style() const override { return TableViewStyle::Grouped; }
    void createBlocks() override;

    // "Logout" with the message, "Cancel" and "OK"; the block runs on OK.
    void confirmLogoutWithMessage(const QString& message, std::function<void()> block);
    void showError(const platform::OptionalError& error);

    // Whether the row's service is logged in now.
    static bool isRowLoggedIn(int row);
    static QString rowCaptionKey(int row);

private:
    void addServiceRow(int row);
    void loginRow(int row);
    static void logoutRow(int row);
};

} // namespace inkora
#endif
