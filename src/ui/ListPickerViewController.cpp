/*
 * Fills a table with text rows and optional icons and remembers the tapped row. setItems stores
 * the list at once and queues a reload on the main thread, after which the table asks for its rows
 * through cellForRowAtIndexPath. A tap records the index and then calls doneTapped, unless the
 * screen is to stay open.
 */
#include "ui/ListPickerViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/NavigationController.h"

namespace inkora {

int ListPickerItem::localizedCaseInsensitiveCompare(const ListPickerItem& other) const
{
    return QString::localeAwareCompare(m_text.toCaseFolded(), other.m_text.toCaseFolded());
}

ListPickerViewController::ListPickerViewController() : BaseTableViewController(TableViewStyle::Plain) {}

void ListPickerViewController::viewDidLoad()
{
    BaseTableViewController::viewDidLoad();
    m_selectedIndex = -1;
    if (platform::NavigationController* nav = navigationController())
        nav->setToolbarHidden(true);
    tableView()->setSeparatorStyle(TableViewCellSeparatorStyle::None);
}

void ListPickerViewController::setItems(const QList<ListPickerItem>& items)
{
    m_items = items;
    // Keeps the queued block from touching a controller destroyed in the meantime.
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    platform::Dispatch::main([weak, this] {
        if (auto self = weak.lock())
            if (isViewLoaded())
                tableView()->reloadData();
    });
}

TableViewCell* ListPickerViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    cell->setSelectionStyle(TableViewCellSelectionStyle::Gray);
    // The list changes before the queued reload runs, so the table may ask for a row that is gone;
    // it gets the bare cell.
    if (indexPath.row < 0 || indexPath.row >= m_items.size())
        return cell;
    const ListPickerItem& item = m_items[indexPath.row];
    if (item.image()) {
        CellImageView* iconView = nullptr;
        labelForCell(cell, item.text(), TableViewCellAccessoryType::DisclosureIndicator, item.image(), &iconView);
        if (m_imageBackground && iconView) {
            // Leaves a rim of 2 on each side for the backing colour: an icon of 40 by 40 becomes
            // 36 by 36.
            iconView->setGeometry(iconView->geometry().adjusted(2, 2, -2, -2));
            if (auto* box = qobject_cast<CellIconContainer*>(iconView->parentWidget()))
                box->setBacking(m_imageBackground->toQColor(), 8);
        }
    } else {
        labelForCell(cell, item.text());
    }
    return cell;
}

void ListPickerViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    BaseTableViewController::didSelectRowAtIndexPath(table, indexPath);
    // Stored first, so that code run by doneTapped can read the picked row.
    m_selectedIndex = indexPath.row;
    if (!m_stayOpen)
        doneTapped();
}

} // namespace inkora
