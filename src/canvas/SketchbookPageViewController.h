#pragma once
// One page of the sketchbook: a grid of the store's thumbnails from `offset` on,
// every slot of the page a cell (empty slots cannot be touched). A tap asks whether
// to open the drawing, a long press offers to delete it.
#include "canvas/SketchbookHelper.h"
#include "ui/Balloonet.h"
#include "ui/GridViewController.h"

#include <QPointer>

// The application only: the photo-editing program has no sketchbook.
#ifndef INKORA_EXTENSION

namespace inkora {

class SketchbookViewController;

class SketchbookPageViewController : public GridViewController,
                                     public PagingGridViewDelegate,
                                     public BalloonetDelegate {
    Q_OBJECT
public:
    SketchbookPageViewController();
    ~SketchbookPageViewController() override;

    SketchbookViewController* sketchbookViewController() const { return m_book; }
    void setSketchbookViewController(SketchbookViewController* book) { m_book = book; }
    int offset() const { return m_offset; }
    void setOffset(int offset) { m_offset = offset; }
    int rows() const { return m_rows; }
    void setRows(int rows) { m_rows = rows; }
    int columns() const { return m_columns; }
    void setColumns(int columns) { m_columns = columns; }
    // The page's index in the book (its view's tag).
    int pageIndex() const { return m_pageIndex; }
    void setPageIndex(int index);

    Balloonet* selectPopover() const { return m_selectPopover; }
    Balloonet* deletePopover() const { return m_deletePopover; }
    PagingGridViewContentView* contentViewFromPopover() const { return m_contentViewFromPopover; }

    void firstWillAppear() override;

    // --- the grid ---
    int numberOfViewsForPagingGridView(PagingGridView& grid) override;
    PagingGridViewContentView* contentViewForPagingGridView(PagingGridView& grid, int index) override;
    void styleCaption(BaseLabel& label) override;
    double itemWidth() override;
    double itemHeight() override;
    double horizontalPadding() override;
    double verticalPadding() override;
    double captionHeight() override;
    double pagerHeight() override { return 0; }
    bool forceReloadDataOnSizeChange() override { return true; }

    // --- opening and deleting ---
    void cellTapped(PagingGridViewContentView* contentView);
    void cellLongPressed(PagingGridViewContentView* contentView);
    void balloonetDidSelectItem(Balloonet& balloonet, const QString& item) override;
    void balloonetDidDismiss(Balloonet& balloonet) override;
    void deleteContentView(PagingGridViewContentView* contentView);

    // The entry a cell stands for (nullptr for an empty slot).
    static SketchbookEntryPtr entryOf(const PagingGridViewContentView* contentView);

private:
    QPointF popoverPointFor(PagingGridViewContentView* contentView, QWidget** inView) const;

    QPointer<SketchbookViewController> m_book;
    int m_offset = 0;
    int m_rows = 2;
    int m_columns = 1;
    int m_pageIndex = 0;
    QPointer<Balloonet> m_selectPopover;
    QPointer<Balloonet> m_deletePopover;
    QPointer<PagingGridViewContentView> m_contentViewFromPopover;
};

} // namespace inkora

#endif // INKORA_EXTENSION
