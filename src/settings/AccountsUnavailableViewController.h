#pragma once
// What the settings screen's accounts row opens while this build has no online
// services: a grouped table titled "Accounts" with one row that says the
// services are not available yet. The online-services layer replaces it with
// its own accounts screen (SettingsViewController::setAccountsScreenFactory).
#include "ui/BlocksTableViewController.h"

namespace inkora {

class AccountsUnavailableViewController : public BlocksTableViewController {
    Q_OBJECT
public:
    AccountsUnavailableViewController();
    TableViewStyle style() const override { return TableViewStyle::Grouped; }
    void createBlocks() override;
};

} // namespace inkora
