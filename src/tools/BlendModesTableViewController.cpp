/*
 * Shows the blend modes as a list with a checkmark on the current one and hands a pick back to the
 * owner. Row numbers and blend-mode numbers are the same thing throughout, so the selected row is
 * stored unchanged. The header text is built by a free function that other screens can use for
 * their own blend-mode row.
 */
#include "tools/BlendModesTableViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "tools/BlendModeNames.h"

namespace inkora {

QString blendModeLabelText(long long blendMode)
{
    // The range is tested before the cast: 4294967296 would otherwise wrap to 0 and be named as
    // normal.
    const QString name = blendMode >= 0 && blendMode <= 15
                             ? platform::localized(StringFromBlendMode(std::uint32_t(blendMode)))
                             : QString();
    QString format = platform::localized(QStringLiteral("Label_BlendMode"));
    // Only the first placeholder is filled. A translation without one is returned as it stands.
    const qsizetype at = format.indexOf(QStringLiteral("%@"));
    if (at >= 0)
        format.replace(at, 2, name);
    return format;
}

QString BlendModesTableViewController::headerText() const
{
    return blendModeLabelText(m_blendMode);
}

int BlendModesTableViewController::numberOfRowsInSection(TableView&, int)
{
    return int(GetBlendModeStrings().size());
}

TableViewCell* BlendModesTableViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    const QStringList& names = GetBlendModeStrings();
    const int row = indexPath.row;
    const QString text = row >= 0 && row < names.size() ? platform::localized(names[row]) : QString();
    labelForCell(cell, text,
                 row == m_blendMode ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
    return cell;
}

QWidget* BlendModesTableViewController::viewForHeaderInSection(TableView&, int)
{
    SectionView* header = viewForHeader();
    labelForSectionHeader(header, headerText());
    return header;
}

void BlendModesTableViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    BaseTableViewController::didSelectRowAtIndexPath(table, indexPath);
    // Stored before the callback is queued, so that the callback reads the new mode.
    m_blendMode = indexPath.row;
    // Taken and cleared, so that a second pick before the list closes calls nothing.
    BlendModeSelectedBlock block = std::move(m_blendModeSelected);
    // A moved-from std::function has an unspecified state, so it has to be emptied explicitly.
    m_blendModeSelected = nullptr;
    if (block)
        platform::Dispatch::main(std::move(block));
}

} // namespace inkora
