/*
 * Answers the table's questions from maps of blocks keyed by index path or section. reloadData
 * empties the block maps, lets createBlocks fill them again and then makes the table ask anew;
 * this happens on the first appearance and on rotation. Counts come from the registered cells
 * alone, so a section with just a header or footer does not exist for the table. Taps take a
 * detour over the main queue, with m_selectingCell as the gate.
 */
#include "ui/BlocksTableViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/ViewAutoresizing.h"

#include <set>

namespace inkora {

void BlocksTableViewController::addCell(CellBlock cell, int section, int row)
{
    addCellWithSelection(std::move(cell), {}, section, row, 0);
}

void BlocksTableViewController::addCell(CellBlock cell, int section, int row, double height)
{
    addCellWithSelection(std::move(cell), {}, section, row, height);
}

void BlocksTableViewController::addCellWithSelection(CellBlock cell, SelectBlock onSelect, int section, int row,
                                                     double height)
{
    if (!cell)
        return;
    const IndexPath ip{section, row};
    // Registering the same index path again replaces the cell block, but an earlier height or
    // selection block stays when the new call brings none.
    m_cellCreateBlocks[ip] = std::move(cell);
    if (height > 0)
        m_cellHeights[ip] = height;
    if (onSelect)
        m_rowSelectBlocks[ip] = std::move(onSelect);
}

void BlocksTableViewController::addHeader(SectionBlock header, int section)
{
    if (header)
        m_sectionHeaderCreateBlocks[section] = std::move(header);
}

void BlocksTableViewController::addFooter(SectionBlock footer, int section)
{
    if (footer)
        m_sectionFooterCreateBlocks[section] = std::move(footer);
}

void BlocksTableViewController::reloadData()
{
    m_cellCreateBlocks.clear();
    m_sectionHeaderCreateBlocks.clear();
    m_sectionFooterCreateBlocks.clear();
    m_rowSelectBlocks.clear();
    // The maps are emptied first, so a row that createBlocks no longer registers disappears.
    createBlocks();
    if (TableView* t = tableView())
        t->reloadData();
}

int BlocksTableViewController::lastSection() const
{
    // Starting at -1 makes lastSection() + 1 the next free section even for an empty table, where
    // it gives 0.
    int last = -1;
    for (const auto& [ip, block] : m_cellCreateBlocks)
        last = std::max(last, ip.section);
    return last;
}

int BlocksTableViewController::numberOfSectionsInTableView(TableView&)
{
    // Counts distinct sections: cells in 0, 0 and 1 give 2. Cells in 0 and 2 would give 2 as well,
    // and the table would ask for 0 and 1, hence the numbering without gaps.
    std::set<int> sections;
    for (const auto& [ip, block] : m_cellCreateBlocks)
        sections.insert(ip.section);
    return int(sections.size());
}

int BlocksTableViewController::numberOfRowsInSection(TableView&, int section)
{
    int rows = 0;
    for (const auto& [ip, block] : m_cellCreateBlocks)
        if (ip.section == section)
            ++rows;
    return rows;
}

TableViewCell* BlocksTableViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    auto it = m_cellCreateBlocks.find(indexPath);
    if (it == m_cellCreateBlocks.end())
        return new TableViewCell;
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    // The block is copied because it may call reloadData, which clears the map that holds it.
    CellBlock block = it->second;
    block(cell, indexPath);
    return cell;
}

double BlocksTableViewController::heightForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    auto it = m_cellHeights.find(indexPath);
    if (it != m_cellHeights.end() && it->second != 0)
        return it->second;
    return BaseTableViewController::heightForRowAtIndexPath(table, indexPath);
}

double BlocksTableViewController::heightForHeaderInSection(TableView& table, int section)
{
    // The header is built just to be measured and is then deleted. A header block therefore runs
    // for the height as well as for display, must return a new view on every call, and must have
    // given it its height by then.
    QWidget* v = viewForHeaderInSection(table, section);
    if (!v)
        return 0;
    const double h = v->height();
    delete v;
    return h;
}

double BlocksTableViewController::heightForFooterInSection(TableView& table, int section)
{
    QWidget* v = viewForFooterInSection(table, section);
    if (!v)
        return 0;
    const double h = v->height();
    delete v;
    return h;
}

QWidget* BlocksTableViewController::viewForHeaderInSection(TableView&, int section)
{
    auto it = m_sectionHeaderCreateBlocks.find(section);
    if (it == m_sectionHeaderCreateBlocks.end())
        return nullptr;
    // Copied for the same reason as a cell block; the caller owns the returned view.
    SectionBlock block = it->second;
    QWidget* v = block(section);
    ViewAutoresizing::setMask(v, ViewAutoresizing::FlexibleWidth | ViewAutoresizing::FlexibleHeight);
    return v;
}

QWidget* BlocksTableViewController::viewForFooterInSection(TableView&, int section)
{
    auto it = m_sectionFooterCreateBlocks.find(section);
    if (it == m_sectionFooterCreateBlocks.end())
        return nullptr;
    SectionBlock block = it->second;
    QWidget* v = block(section);
    ViewAutoresizing::setMask(v, ViewAutoresizing::FlexibleWidth | ViewAutoresizing::FlexibleHeight);
    return v;
}

void BlocksTableViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    BaseTableViewController::didSelectRowAtIndexPath(table, indexPath);
    if (m_selectingCell)
        return;
    m_selectingCell = true;
    // Handed on from the main queue, so that the row's own tap finishes first;
    // a second tap before then is ignored.
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    platform::Dispatch::main([weak, this, indexPath] {
        auto self = weak.lock();
        if (!self)
            return;
        // Looked up when the queued call runs, so after a reload in between the new block is used,
        // or none if the row is gone. The locked pointer keeps the screen alive while the block
        // runs.
        auto it = m_rowSelectBlocks.find(indexPath);
        if (it != m_rowSelectBlocks.end()) {
            SelectBlock block = it->second;
            block(indexPath);
        }
        // Cleared after the block, so a selection triggered from inside it is ignored too.
        m_selectingCell = false;
    });
}

void BlocksTableViewController::firstWillAppear()
{
    BaseTableViewController::firstWillAppear();
    reloadData();
}

void BlocksTableViewController::didRotate()
{
    BaseTableViewController::didRotate();
    // Runs createBlocks again, so whatever it works out from the view's size is worked out afresh.
    reloadData();
}

} // namespace inkora
