#pragma once
// The list of saved legends or tables, by name. A pick moves that entry to the front
// and reports Done; leaving by the back button reports cancelled. Edit allows deleting
// entries and, with two or more, reordering them.
#include "ui/BaseTableViewController.h"

#include <QJsonObject>
#include <QList>

namespace inkora {

class LegendPickerViewController : public BaseTableViewController {
    Q_OBJECT
public:
    LegendPickerViewController();

    const QList<QJsonObject>& items() const { return m_items; }
    void setItems(const QList<QJsonObject>& items);
    void editTapped();
    platform::BarButtonItem::Ptr editItem() const { return m_editItem; }

    bool cancelByDefault() const override { return true; }
    void firstWillAppear() override;

    int numberOfSectionsInTableView(TableView&) override { return 1; }
    int numberOfRowsInSection(TableView&, int) override { return int(m_items.size()); }
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int) override { return 0; }
    double heightForFooterInSection(TableView&, int) override { return 1; }
    QWidget* viewForHeaderInSection(TableView&, int) override { return nullptr; }
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return true; }
    bool canMoveRowAtIndexPath(TableView&, const IndexPath&) override { return m_items.size() >= 2; }
    void commitDeleteRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) override;

protected:
    void viewWillAppear(bool animated) override;

private:
    QList<QJsonObject> m_items;
    platform::BarButtonItem::Ptr m_editItem;
};

} // namespace inkora
