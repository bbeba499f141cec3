/*
 * Builds a table page whose single row shows a help text, centred in the row height given at
 * construction and looked up by its key whenever the row is made.
 */
#include "tools/ScissorsSettingsViewController.h"

#include "platform/foundation/Strings.h"

namespace inkora {

ToolHelpViewController::ToolHelpViewController(QString textKey, double rowHeight)
    : BaseTableViewController(TableViewStyle::Plain), m_textKey(std::move(textKey)), m_rowHeight(rowHeight)
{
}

QString ToolHelpViewController::helpText() const
{
    return platform::localized(m_textKey);
}

TableViewCell* ToolHelpViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    BaseLabel* label = labelForCell(cell, helpText(), TableViewCellAccessoryType::None);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Spans the row the cell will have, inside the cell's paddings.
    cell->contentView()->resize(cell->contentView()->width(), int(m_rowHeight));
    // Comes after the resize, so that the frame is taken from a cell already at its full height.
    label->setGeometry(getCellItemFrame(cell).toRect());
    return cell;
}

} // namespace inkora
