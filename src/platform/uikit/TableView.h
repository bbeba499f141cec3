#pragma once
// The table the table screens show: sections of rows (cells are ordinary
// widgets, made once per reload and laid out from top to bottom), section
// header and footer views, selection by tap, a single-line separator and the
// plain and grouped styles. Data and layout come from a data source and a
// delegate, as the table screens expect. In editing mode rows the data source
// allows show a delete control on the left and a reorder handle on the right.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

namespace inkora {

struct IndexPath {
    int section = 0;
    int row = 0;
    friend bool operator==(const IndexPath& a, const IndexPath& b) { return a.section == b.section && a.row == b.row; }
    friend bool operator!=(const IndexPath& a, const IndexPath& b) { return !(a == b); }
    friend bool operator<(const IndexPath& a, const IndexPath& b)
    {
        return a.section != b.section ? a.section < b.section : a.row < b.row;
    }
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1 };

class TableView;

class TableViewCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAccessoryWidth = 33;

    explicit TableViewCell(QWidget* parent = nullptr);

    // Everything a screen puts into a cell goes here.
    QWidget* contentView() const { return m_contentView; }
    TableViewCellAccessoryType accessoryType() const { return m_accessory; }
    void setAccessoryType(TableViewCellAccessoryType type);
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { m_selectionStyle = style; }
    QWidget* backgroundView() const { return m_backgroundView; }
    void setBackgroundView(QWidget* view);
    // The cell's fill (none: clear).
    std::optional<QColor> backgroundColor() const { return m_background; }
    void setBackgroundColor(std::optional<QColor> color);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool animated = false);
    // Drawn by the table: a hairline at the bottom edge.
    void setSeparatorColor(std::optional<QColor> color);
    std::optional<QColor> separatorColor() const { return m_separator; }
    // Whether mouse input reaching the cell selects its row.
    TableView* tableView() const;
    // Sizes the content view to the cell less the accessory (and the editing controls).
    void layoutContent();
    // The editing controls the table gave the cell (in cell coordinates; empty: none).
    QRect deleteControlRect() const;
    QRect reorderControlRect() const;
    bool isBeingDragged() const { return m_dragging; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    friend class TableView;
    QWidget* m_contentView;
    bool m_showsDelete = false;
    bool m_showsReorder = false;
    bool m_dragging = false;
    int m_dragOffset = 0;
    QPointer<QWidget> m_backgroundView;
    TableViewCellAccessoryType m_accessory = TableViewCellAccessoryType::None;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Default;
    std::optional<QColor> m_background;
    std::optional<QColor> m_separator;
    bool m_selected = false;
    bool m_pressed = false;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    virtual TableViewCell* cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) = 0;
    // Editing mode: which rows show the delete control and the reorder handle, and
    // the changes the user makes (the table reloads after each).
    virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    virtual bool canMoveRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    virtual void commitDeleteRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void moveRowAtIndexPath(TableView&, const IndexPath& /*from*/, const IndexPath& /*to*/) {}
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual double heightForRowAtIndexPath(TableView&, const IndexPath&) { return 44; }
    virtual double heightForHeaderInSection(TableView&, int) { return 0; }
    virtual double heightForFooterInSection(TableView&, int) { return 0; }
    virtual QWidget* viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual QWidget* viewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    // Where a dragged row lands when dropped at `proposed`.
    virtual IndexPath targetIndexPathForMove(TableView&, const IndexPath& /*from*/, const IndexPath& proposed)
    {
        return proposed;
    }
};

class TableView : public QScrollArea {
    Q_OBJECT
public:
    explicit TableView(TableViewStyle style, QWidget* parent = nullptr);
    ~TableView() override;

    TableViewStyle style() const { return m_style; }
    TableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(TableViewDataSource* ds) { m_dataSource = ds; }
    TableViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(TableViewDelegate* d) { m_delegate = d; }

    TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    std::optional<QColor> separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(std::optional<QColor> color);
    bool bounces() const { return m_bounces; }
    void setBounces(bool on) { m_bounces = on; }
    bool alwaysBounceHorizontal() const { return m_bouncesHorizontal; }
    void setAlwaysBounceHorizontal(bool on) { m_bouncesHorizontal = on; }

    // Views above the first and below the last section (the table owns them).
    QWidget* tableHeaderView() const { return m_tableHeader; }
    void setTableHeaderView(QWidget* view);
    QWidget* tableFooterView() const { return m_tableFooter; }
    void setTableFooterView(QWidget* view);

    // Asks the data source and delegate for everything again. Cells the data source
    // hands back again are kept; the others are deleted.
    void reloadData();

    // --- editing mode ---
    static constexpr int kEditControlWidth = 38;
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);
    // What the delete control and a drop of the reorder handle do.
    void deleteRowAtIndexPath(const IndexPath& indexPath);
    void moveRowAtIndexPath(const IndexPath& from, const IndexPath& proposed);
    // The row a dragged row dropped at a content y would take (sections may be empty).
    IndexPath proposedIndexPathForContentY(double y, const IndexPath& from) const;
    // Scrolls so the row is at the top of the view (as far as the content allows).
    void scrollToRowAtIndexPathTop(const IndexPath& indexPath);
    // Whether reloadData has run once.
    bool hasLoadedData() const { return m_loaded; }
    int numberOfSections() const { return m_sections.size(); }
    int numberOfRowsInSection(int section) const;
    TableViewCell* cellForRowAtIndexPath(const IndexPath& indexPath) const;
    QWidget* headerViewForSection(int section) const;
    QWidget* footerViewForSection(int section) const;
    // In the table's content coordinates.
    QRectF rectForRowAtIndexPath(const IndexPath& indexPath) const;
    QRectF rectForHeaderInSection(int section) const;
    QRectF rectForFooterInSection(int section) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    // What a tap on a row does: selects it and tells the delegate.
    void tapRowAtIndexPath(const IndexPath& indexPath);

    QWidget* contentWidget() const { return m_content; }
    // Places everything again at the current width.
    void layoutRows();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Section {
        QPointer<QWidget> header;
        QPointer<QWidget> footer;
        double headerHeight = 0;
        double footerHeight = 0;
        QList<TableViewCell*> cells;
        QList<double> heights;
    };
    void clear();
    void applySeparators();

    TableViewStyle m_style;
    TableViewDataSource* m_dataSource = nullptr;
    TableViewDelegate* m_delegate = nullptr;
    TableViewCellSeparatorStyle m_separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    std::optional<QColor> m_separatorColor;
    bool m_bounces = true;
    bool m_bouncesHorizontal = false;
    QWidget* m_content = nullptr;
    QPointer<QWidget> m_tableHeader;
    QPointer<QWidget> m_tableFooter;
    QList<Section> m_sections;
    std::optional<IndexPath> m_selected;
    bool m_loaded = false;
    bool m_editing = false;
    void applyEditingControls();
};

} // namespace inkora
