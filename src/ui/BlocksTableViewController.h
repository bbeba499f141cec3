#pragma once
// A table screen that describes its rows declaratively: in createBlocks it
// registers, per section and row, a block that fills a cell, an optional
// selection block and an optional height, plus per-section header and footer
// blocks. Sections and rows are numbered from 0 without gaps.
#include "ui/BaseTableViewController.h"

#include <functional>
#include <map>
#include <type_traits>

namespace inkora {

class BlocksTableViewController : public BaseTableViewController {
    Q_OBJECT
public:
    using CellBlock = std::function<void(TableViewCell* cell, const IndexPath& indexPath)>;
    using SelectBlock = std::function<void(const IndexPath& indexPath)>;
    using SectionBlock = std::function<QWidget*(int section)>;

    BlocksTableViewController() = default;
    explicit BlocksTableViewController(TableViewStyle style) : BaseTableViewController(style) {}

    // Subclasses register their blocks here; empty in the base.
    virtual void createBlocks() {}

    void addCell(CellBlock cell, int section, int row);
    void addCell(CellBlock cell, int section, int row, double height);
    // With a selection block (anything callable with an index path; so that a
    // section number 0 never reads as an empty block).
    template <class F, std::enable_if_t<std::is_invocable_v<F&, const IndexPath&>, int> = 0>
    void addCell(CellBlock cell, F&& onSelect, int section, int row, double height = 0)
    {
        addCellWithSelection(std::move(cell), SelectBlock(std::forward<F>(onSelect)), section, row, height);
    }
    // The core: nothing without a cell block; the height only when above 0.
    void addCellWithSelection(CellBlock cell, SelectBlock onSelect, int section, int row, double height);
    void addHeader(SectionBlock header, int section);
    void addFooter(SectionBlock footer, int section);

    // Registers everything again and reloads the table. Heights registered
    // earlier stay in force for their index paths.
    void reloadData();

    // The highest registered section (-1 without cells).
    int lastSection() const;
    // True while a tap waits to be handed to its block.
    bool selectingCell() const { return m_selectingCell; }

    int numberOfSectionsInTableView(TableView&) override;
    int numberOfRowsInSection(TableView&, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int section) override;
    double heightForFooterInSection(TableView&, int section) override;
    QWidget* viewForHeaderInSection(TableView&, int section) override;
    QWidget* viewForFooterInSection(TableView&, int section) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

    void firstWillAppear() override;

protected:
    void didRotate() override;

private:
    std::map<IndexPath, CellBlock> m_cellCreateBlocks;
    std::map<IndexPath, SelectBlock> m_rowSelectBlocks;
    std::map<IndexPath, double> m_cellHeights;
    std::map<int, SectionBlock> m_sectionHeaderCreateBlocks;
    std::map<int, SectionBlock> m_sectionFooterCreateBlocks;
    bool m_selectingCell = false;
};

} // namespace inkora
