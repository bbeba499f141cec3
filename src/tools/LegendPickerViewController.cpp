/*
 * Shows the stored entries by name and changes only its own copy of the list, m_items, which the
 * caller hands over with setItems and reads back with items(). Selecting, deleting and reordering
 * each alter that copy; selecting also ends the screen through doneTapped. The order is the
 * result: the first entry is the one the caller loads.
 */
#include "tools/LegendPickerViewController.h"

#include "platform/uikit/NavigationController.h"

namespace inkora {

LegendPickerViewController::LegendPickerViewController() : BaseTableViewController(TableViewStyle::Plain) {}

void LegendPickerViewController::setItems(const QList<QJsonObject>& items)
{
    m_items = items;
    if (TableView* t = savedTableView())
        t->reloadData();
}

void LegendPickerViewController::firstWillAppear()
{
    BaseTableViewController::firstWillAppear();
    if (TableView* t = tableView())
        t->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    // The button's handler may outlive this screen, so it holds a guarded pointer and does nothing
    // once the screen is gone.
    QPointer<LegendPickerViewController> self(this);
    m_editItem = platform::BarButtonItem::withSystemItem(platform::BarButtonItem::SystemItem::Edit,
                                                         [self](platform::BarButtonItem&) {
                                                             if (self)
                                                                 self->editTapped();
                                                         });
    navigationItem().setRightBarButtonItem(m_editItem);
}

void LegendPickerViewController::viewWillAppear(bool animated)
{
    BaseTableViewController::viewWillAppear(animated);
    if (platform::NavigationController* nav = navigationController())
        nav->setToolbarHidden(true, animated);
}

void LegendPickerViewController::editTapped()
{
    if (TableView* t = tableView())
        t->setEditing(!t->isEditing(), true);
}

TableViewCell* LegendPickerViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    cell->setSelectionStyle(TableViewCellSelectionStyle::Default);
    if (indexPath.row >= 0 && indexPath.row < m_items.size())
        labelForCell(cell, m_items[indexPath.row].value(QStringLiteral("Name")).toString());
    return cell;
}

void LegendPickerViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    if (table.isEditing() || indexPath.row < 0 || indexPath.row >= m_items.size())
        return;
    // The move comes before doneTapped because the caller reads items() when the screen reports
    // its end. Picking row 2 of A, B, C gives C, A, B.
    m_items.move(indexPath.row, 0);
    doneTapped();
}

void LegendPickerViewController::commitDeleteRowAtIndexPath(TableView&, const IndexPath& indexPath)
{
    // Only the list changes here, and the caller takes it over after a cancel as well, so a
    // deletion holds even without a pick.
    if (indexPath.row >= 0 && indexPath.row < m_items.size())
        m_items.removeAt(indexPath.row);
}

void LegendPickerViewController::moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to)
{
    if (from.row < 0 || from.row >= m_items.size() || to.row < 0 || to.row >= m_items.size())
        return;
    m_items.move(from.row, to.row);
}

} // namespace inkora
