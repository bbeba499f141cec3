/*
 * Declares a table controller that serves as its own data source and delegate, with the small
 * widgets its cells and section titles are built from. The virtual table methods read the metric
 * members on each call, and the cell and section factories use the same members, so the heights
 * the table asks for match the views it gets. The table and the static header are children of the
 * screen's view, and the controller only watches them through QPointers. Whether the table is
 * grouped decides most of the look: colours, separators, section heights and section views.
 */
#pragma once
// The base of every table screen: fixed metrics, themed cell labels and
// section titles, a result reported once through `dismissed`, one-time set-up
// hooks, page-view reports and an optional fixed header area above the table
// (or beside it in landscape).
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"
#include "ui/BaseLabel.h"
#include "ui/DismissReport.h"
#include "ui/ViewControllerExtensions.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace inkora {

// An image shown aspect-fit in its bounds.
class CellImageView : public QWidget {
    Q_OBJECT
public:
    explicit CellImageView(QWidget* parent = nullptr);
    void setImage(platform::ImagePtr image);
    platform::ImagePtr image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // A null pointer or a null image is allowed and paints nothing.
    platform::ImagePtr m_image;
};

// The clipping box around a cell icon; it can fill itself with a rounded backing.
class CellIconContainer : public QWidget {
    Q_OBJECT
public:
    explicit CellIconContainer(QWidget* parent = nullptr);
    // An empty colour removes the fill, while the radius still applies to the view.
    void setBacking(std::optional<QColor> color, double cornerRadius);
    std::optional<QColor> backingColor() const { return m_color; }
    double cornerRadius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::optional<QColor> m_color;
    double m_radius = 0;
};

// The view of grouped section headers and footers: a title placed by margins.
class SectionView : public QWidget {
    Q_OBJECT
public:
    // A top margin of -1 makes the content start at 0 and end above the bottom margin; with
    // another top value the bottom margin is not read. Height 40 with margins -1 and 8 gives a
    // content area from 0 to 32; height 30 with margins 8 and -1 gives one from 8 to 30.
    SectionView(double height, double width, double topMargin, double bottomMargin, double leftMargin,
                double rightMargin, QWidget* parent = nullptr);
    bool isFooter() const { return m_isFooter; }
    void setIsFooter(bool on) { m_isFooter = on; }
    double topMargin() const { return m_top; }
    double bottomMargin() const { return m_bottom; }
    double leftMargin() const { return m_left; }
    double rightMargin() const { return m_right; }
    QWidget* contentView() const { return m_contentView; }
    QWidget* containedView() const { return m_contained; }
    void setContainedView(QWidget* view);
    void setContentFrame();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    bool m_isFooter = false;
    double m_top, m_bottom, m_left, m_right;
    QWidget* m_contentView;
    // Becomes null if the view is deleted elsewhere, so a later resize skips it instead of using a
    // dangling pointer.
    QPointer<QWidget> m_contained;
};

// The defaults make a working table of one section with one empty themed row; subclasses override
// the counts and the cell method to show their own data.
class BaseTableViewController : public platform::ViewController,
                                public ScreenHooks,
                                public TableViewDataSource,
                                public TableViewDelegate {
    Q_OBJECT
public:
    using DismissedBlock = DismissReport<BaseTableViewController>::Block;

    // The table style comes from style(), which subclasses override.
    BaseTableViewController();
    // For screens that need no override of style(): the value given here is what the base version
    // returns.
    explicit BaseTableViewController(TableViewStyle style);
    ~BaseTableViewController() override;

    // loadView reads this once for the table, while isGrouped() asks again for each colour and
    // height. An override must therefore keep returning the same value, or cells would no longer
    // match their table.
    virtual TableViewStyle style() const { return m_style.value_or(TableViewStyle::Plain); }
    bool isGrouped() const { return style() == TableViewStyle::Grouped; }

    // --- metrics ---
    double horizontalCellPadding() const { return m_horizontalCellPadding; }
    double horizontalSectionPadding() const { return m_horizontalSectionPadding; }
    double headerHeight() const { return m_headerHeight; }
    double headerBottomMargin() const { return m_headerBottomMargin; }
    double footerHeight() const { return m_footerHeight; }
    double footerTopMargin() const { return m_footerTopMargin; }
    double rowHeight() const { return m_rowHeight; }
    // Rows made from now on, and the height every row gets.
    void setRowHeight(double height) { m_rowHeight = height; }

    DismissedBlock dismissed() const { return m_report.block(); }
    void setDismissed(DismissedBlock block) { m_report.setBlock(std::move(block)); }
    bool dismissBlockExecuted() const { return m_report.executed(); }
    bool appeared() const { return m_appeared; }

    // The table (made with the view).
    TableView* tableView();
    // Null until the view is loaded, and again once the table has been deleted with its view.
    TableView* savedTableView() const { return m_table; }

    // --- results ---
    void doneTapped() override;
    void cancelTapped() override;
    virtual void didDismiss() {}
    bool cancelByDefault() const override { return false; }
    void firstWillAppear() override;
    void firstDidAppear() override {}

    // --- labels ---
    BaseLabel* labelForCell(TableViewCell* cell, const QString& text);
    BaseLabel* labelForCell(TableViewCell* cell, const QString& text, TableViewCellAccessoryType accessory);
    BaseLabel* labelForCell(TableViewCell* cell, const QString& text, const platform::ImagePtr& icon);
    // The label and the icon's box become children of the cell's content view, which owns them.
    // The returned pointers are for adjusting them afterwards.
    BaseLabel* labelForCell(TableViewCell* cell, const QString& text, TableViewCellAccessoryType accessory,
                            const platform::ImagePtr& icon, CellImageView** iconView = nullptr);
    BaseLabel* labelForSectionHeader(SectionView* header, const QString& text);
    BaseLabel* labelForSectionFooter(SectionView* footer, const QString& text);
    // The content view's bounds inset at both sides by the cell padding: a content view 320 by 44
    // gives x 10, width 300 and the full height.
    QRectF getCellItemFrame(TableViewCell* cell) const;

    SectionView* viewForHeader();
    SectionView* viewForFooter();
    static void disableClip(QWidget* view);

    // --- static header ---
    QWidget* staticHeader() const { return m_staticHeader; }
    double staticHeaderHeight() const { return m_staticHeaderHeight; }
    bool allowStaticHeaderLandscapeSide() const { return m_allowLandscapeSide; }
    bool forceStaticHeaderLandscapeSide() const { return m_forceLandscapeSide; }
    void createStaticHeaderWithHeight(double height);
    // With allowLandscapeSide the header moves beside the table while the view is wider than high,
    // and back above it otherwise.
    void createStaticHeaderWithHeight(double height, bool allowLandscapeSide);
    // When true, the header sits beside the table in portrait as well, since the flag is tested
    // without regard to the view's shape.
    void createStaticHeaderWithHeightForcingLandscapeSide(double height, bool forceLandscapeSide);
    void updateTableFrameFromStaticHeader();
    void setupHeaderShadow();
    void setStaticHeaderHeight(double height);

    // --- table data source and delegate defaults ---
    int numberOfSectionsInTableView(TableView&) override { return 1; }
    int numberOfRowsInSection(TableView&, int) override { return 1; }
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return m_rowHeight; }
    // Plain tables get a height of 1 and an empty widget here and for footers; the header and
    // footer metrics apply only to grouped ones.
    double heightForHeaderInSection(TableView&, int) override;
    double heightForFooterInSection(TableView&, int) override;
    QWidget* viewForHeaderInSection(TableView&, int) override;
    QWidget* viewForFooterInSection(TableView&, int) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

    bool shouldAutorotate() const { return true; }
    bool disablesAutomaticKeyboardDismissal() const override { return false; }

    // Screen hooks for the theme set-up.
    QAbstractScrollArea* themedTableView() const override;
    bool isPlainTableStyle() const override { return !isGrouped(); }
    void setTableFooterSpacer(const QSize& size) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void willRelease() override;
    // The view turned between portrait and landscape.
    virtual void didRotate();

private:
    void containTableView();

    // Empty after the default constructor, in which case style() falls back to Plain.
    std::optional<TableViewStyle> m_style;
    double m_horizontalCellPadding = 10;
    double m_horizontalSectionPadding = 10;
    double m_headerHeight = 40;
    double m_headerBottomMargin = 8;
    double m_footerHeight = 30;
    double m_footerTopMargin = 8;
    double m_rowHeight = 44;
    DismissReport<BaseTableViewController> m_report;
    // Set in the first viewDidAppear and never reset, so the first-appearance hooks do not run
    // again when the screen returns.
    bool m_appeared = false;
    QPointer<TableView> m_table;
    QPointer<QWidget> m_staticHeader;
    // The header's height, or its width when it sits beside the table. A negative value is instead
    // the room left for the table.
    double m_staticHeaderHeight = 0;
    bool m_allowLandscapeSide = false;
    bool m_forceLandscapeSide = false;
    // Empty until the first layout, so that layout is not taken for a rotation.
    std::optional<bool> m_landscape;
};

} // namespace inkora
