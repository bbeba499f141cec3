#pragma once
// The page layout of the picker's swatch grids: as many rows and columns of
// equal swatches as fit the grid's size, pages of the grid's own width side by
// side, items filling a page row by row.
#include <QList>
#include <QRectF>
#include <QSizeF>

namespace inkora {

class VMColorPickerHorizontalCollectionViewLayout {
public:
    // Centre spreads the rows over the height; top packs them at the top.
    enum class ContentMode { Center, Top };

    VMColorPickerHorizontalCollectionViewLayout();

    QSizeF itemSize() const { return m_itemSize; }
    void setItemSize(const QSizeF& size) { m_itemSize = size; invalidateLayout(); }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode) { m_contentMode = mode; invalidateLayout(); }
    double padding() const { return m_padding; }
    double borderPadding() const { return m_borderPadding; }
    double horizontalPadding() const { return m_horizontalPadding; }
    double verticalPadding() const { return m_verticalPadding; }

    // Records the section count, the item count and the grid's bounds.
    void prepareLayout(const QRectF& bounds, int sections, int cellCount);
    // Rows, columns, gaps and pages for the recorded bounds; answers the content size.
    QSizeF calculatePages();
    QSizeF collectionViewContentSize() { return calculatePages(); }
    // The frames of every item, made once until the next invalidation.
    const QList<QRectF>& layoutAttributesForElements();
    QRectF layoutAttributesForItem(int item);
    // Records the new bounds; true (and the cache emptied) only for a new size.
    bool shouldInvalidateLayoutForBoundsChange(const QRectF& bounds);
    void invalidateLayout() { m_allAttributes.clear(); }

    int numberOfPages() const { return m_numberOfPages; }
    int itemsPerPage() const { return m_itemsPerPage; }
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    int cellCount() const { return m_cellCount; }
    QRectF lastRect() const { return m_lastRect; }
    bool hasCachedAttributes() const { return !m_allAttributes.isEmpty(); }

    // How many items of `size` fit into `length` with `gap` between neighbours;
    // the total length they take through `total`.
    static int itemsInSize(double length, double size, double gap, double* total = nullptr);

private:
    QSizeF m_itemSize;
    ContentMode m_contentMode = ContentMode::Center;
    int m_sections = 0;
    int m_cellCount = 0;
    double m_padding = 4;
    double m_borderPadding = 4;
    double m_horizontalPadding = 4;
    double m_verticalPadding = 4;
    QRectF m_lastRect;
    QList<QRectF> m_allAttributes;
    int m_numberOfPages = 0;
    int m_itemsPerPage = 0;
    int m_rows = 0;
    int m_columns = 0;
};

} // namespace inkora
