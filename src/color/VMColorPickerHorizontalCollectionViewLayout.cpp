/*
 * Works out the frames of equal swatches on pages that lie side by side. The recorded bounds and
 * item count go through calculatePages, which sets the rows, columns, gaps and page count, and
 * layoutAttributesForItem places an index from those numbers. The frames are kept in a list that a
 * new item size, content mode or grid size empties, and the next request for all frames rebuilds
 * it.
 */
#include "color/VMColorPickerHorizontalCollectionViewLayout.h"

#include "color/VMColorPickerStore.h"
#include "platform/device/DeviceProfile.h"

#include <algorithm>
#include <cmath>

namespace inkora {

VMColorPickerHorizontalCollectionViewLayout::VMColorPickerHorizontalCollectionViewLayout()
{
    // The thumbnail size is in pixels and frames are in points, hence the division. The lower
    // limit of 1 keeps a smaller scale from enlarging the swatch.
    const double scale = std::max(1.0, platform::DeviceProfile::current().screenScale);
    const double side = VMColorPickerStore::thumbnailSizePixels() / scale;
    m_itemSize = QSizeF(side, side);
}

void VMColorPickerHorizontalCollectionViewLayout::prepareLayout(const QRectF& bounds, int sections, int cellCount)
{
    m_sections = sections;
    m_cellCount = std::max(0, cellCount);
    // No frame depends on the grid's origin, so a grid that only moved keeps its cached frames.
    if (bounds.size() != m_lastRect.size())
        invalidateLayout();
    m_lastRect = bounds;
}

QSizeF VMColorPickerHorizontalCollectionViewLayout::calculatePages()
{
    const double W = m_lastRect.width(), H = m_lastRect.height();
    const double b = m_borderPadding, p = m_padding;
    const double w = m_itemSize.width(), h = m_itemSize.height();

    // Rows: r rows with r gaps less one point must fit the available height.
    const double A = H - 2 * b;
    // With height 200, border 4, swatch 44 and padding 4, A is 192 and the first guess is 4. 4 *
    // 44 + 4 * 4 - 1 = 191 fits, and centred gaps grow to (192 - 176) / 3 = 5.33.
    int r = h > 0 ? int(std::floor(float(A) / float(h))) : 0;
    for (; r >= 1; --r)
        if (r * h + r * p - 1 < A)
            break;
    m_rows = std::max(0, r);
    if (m_rows >= 1) {
        // One row has no gap to spread: it keeps the padding.
        if (m_contentMode == ContentMode::Center && m_rows > 1)
            m_verticalPadding = std::max((A - m_rows * h) / (m_rows - 1), p);
        else
            m_verticalPadding = p;
    }

    // Columns always spread over the width.
    const double B = W - 2 * b;
    // The guess ignores the borders and the loop corrects it: width 320 gives 7, but 335 is not
    // below 312; 287 is, so 6 columns with gaps of 48 / 5 = 9.6.
    int c = w > 0 ? int(std::floor(float(W) / float(w))) : 0;
    for (; c >= 1; --c)
        if (c * w + c * p - 1 < B)
            break;
    m_columns = std::max(0, c);
    if (m_columns >= 1)
        m_horizontalPadding = m_columns > 1 ? std::max((B - m_columns * w) / (m_columns - 1), p) : p;

    m_itemsPerPage = m_rows * m_columns;
    // No room for one swatch: no pages, nothing placed.
    m_numberOfPages = m_itemsPerPage > 0 ? int(std::ceil(float(m_cellCount) / float(m_itemsPerPage))) : 0;
    return QSizeF(W * m_numberOfPages, H);
}

QRectF VMColorPickerHorizontalCollectionViewLayout::layoutAttributesForItem(int i)
{
    // Needs the results of calculatePages; before that, or with no room for a swatch, the frame is
    // empty.
    if (m_rows < 1 || m_columns < 1 || i < 0)
        return QRectF();
    const double W = m_lastRect.width();
    const double w = m_itemSize.width(), h = m_itemSize.height();
    // With 6 columns and 4 rows, item 31 lands in column 1, row 5 % 4 = 1, page 31 / 24 = 1.
    const int column = i % m_columns;
    const int row = (i / m_columns) % m_rows;
    const int page = i / m_itemsPerPage;
    const double x = W * page + column * w + m_borderPadding + column * m_horizontalPadding;
    const double y = row * h + m_borderPadding + row * m_verticalPadding;
    // Rounded outward to whole points.
    const double left = std::floor(x), top = std::floor(y);
    const double right = std::ceil(x + w), bottom = std::ceil(y + h);
    return QRectF(left, top, right - left, bottom - top);
}

const QList<QRectF>& VMColorPickerHorizontalCollectionViewLayout::layoutAttributesForElements()
{
    if (m_allAttributes.isEmpty() && m_cellCount > 0) {
        calculatePages();
        m_allAttributes.reserve(m_cellCount);
        for (int i = 0; i < m_cellCount; ++i)
            m_allAttributes.append(layoutAttributesForItem(i));
    }
    return m_allAttributes;
}

bool VMColorPickerHorizontalCollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const QRectF& bounds)
{
    const bool changed = bounds.size() != m_lastRect.size();
    m_lastRect = bounds;
    if (changed)
        invalidateLayout();
    return changed;
}

int VMColorPickerHorizontalCollectionViewLayout::itemsInSize(double length, double size, double gap, double* total)
{
    int n = 0;
    // One more item brings one more gap: length 100, size 30 and gap 5 take 30, 65, then 100, so 3
    // fit. A size and gap of zero would never end the loop, hence the check above.
    if (size > 0)
        while ((n + 1) * size + n * gap <= length)
            ++n;
    if (total)
        *total = n > 0 ? n * size + (n - 1) * gap : 0;
    return n;
}

} // namespace inkora
