#pragma once
// The help pages of the tools with nothing to set (scissors, eye dropper): one row
// with the tool's help text.
#include "ui/BaseTableViewController.h"

namespace inkora {

class ToolHelpViewController : public BaseTableViewController {
    Q_OBJECT
public:
    ToolHelpViewController(QString textKey, double rowHeight);
    QString helpText() const;
    int numberOfRowsInSection(TableView&, int) override { return 1; }
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return m_rowHeight; }
    // The row was made before the table had its final width.
    void firstDidAppear() override { tableView()->reloadData(); }

private:
    QString m_textKey;
    double m_rowHeight;
};

class ScissorsSettingsViewController : public ToolHelpViewController {
    Q_OBJECT
public:
    ScissorsSettingsViewController() : ToolHelpViewController(QStringLiteral("Text_ScissorsHelp"), 240) {}
};

} // namespace inkora
