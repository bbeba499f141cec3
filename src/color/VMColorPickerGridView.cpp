/*
 * Shows a shared list of colours as swatches on sideways pages. A reload has the layout compute
 * item frames for the grid's size and then assigns the kept cells to them by index, so cell i
 * stands for entry i. Taps arrive through each cell's clicked signal, while long presses are
 * hit-tested against the cell frames. Offset changes and moves of the content widget both end in
 * scrolled(), which updates the page number and tells the owner. Whoever changes the list from
 * outside must ask for a reload, since cells keep their old colour until then.
 */
#include "color/VMColorPickerGridView.h"

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/GestureRecognizer.h"

#include <QEvent>
#include <QResizeEvent>

#include <cmath>

namespace inkora {

VMColorPickerGridViewCell::VMColorPickerGridViewCell(QWidget* parent)
    : QAbstractButton(parent)
    , m_colorView(new VMColorPickerColorView(this))
{
    setObjectName(QLatin1String(kReuseIdentifier));
    m_colorView->setGeometry(rect());
}

void VMColorPickerGridViewCell::resizeEvent(QResizeEvent*)
{
    m_colorView->setGeometry(rect());
}

VMColorPickerGridView::VMColorPickerGridView(QWidget* parent)
    : QWidget(parent)
    , m_scroll(new ButtonDelayingUIScrollView(this))
    , m_colors(std::make_shared<ColorList>())
{
    setObjectName(QStringLiteral("VMColorPickerGridView"));
    m_scroll->setPagingEnabled(true);
    m_scroll->setGeometry(rect());
    m_scroll->contentWidget()->installEventFilter(this);
    m_scroll->didEndDecelerating = [this] { scrolled(); };
    m_longPress = new platform::LongPressGestureRecognizer([this](platform::GestureRecognizer& g) {
        if (g.state() != platform::GestureRecognizer::State::Began || !colorLongPressBlock)
            return;
        m_scroll->cancelPress();
        longPressedAt(g.locationInView(this));
    });
    platform::addGestureRecognizer(this, m_longPress);
}

VMColorPickerGridView::~VMColorPickerGridView() = default;

const VMColorPickerGridView::ColorList& VMColorPickerGridView::colors() const
{
    return *m_colors;
}

void VMColorPickerGridView::setContentMode(ContentMode mode)
{
    m_layout.setContentMode(mode);
    reloadData();
}

// Places no cells, so it can be called alone: the home view does this to read itemsPerPage() for
// the present size before it builds a list of that length.
void VMColorPickerGridView::prepareLayout()
{
    m_layout.prepareLayout(QRectF(QPointF(m_scroll->contentOffset()), QSizeF(size())), 1, int(m_colors->size()));
    m_layout.calculatePages();
}

void VMColorPickerGridView::setColors(std::shared_ptr<ColorList> colors)
{
    // A null list becomes an empty one, so m_colors can be dereferenced without a test in the
    // other methods.
    m_colors = colors ? std::move(colors) : std::make_shared<ColorList>();
    if (m_highlightColor && m_highlightColor->rgbColor()) {
        const platform::Color wanted = *m_highlightColor->rgbColor();
        for (size_t i = 0; i < m_colors->size(); ++i) {
            const auto& entry = (*m_colors)[i];
            if (entry && entry->rgbColor() && *entry->rgbColor() == wanted) {
                // placeCells() marks the highlight by comparing pointers, not colour values, so
                // the equal entry of this list has to replace the caller's object.
                m_highlightColor = entry;
                QPointer<VMColorPickerGridView> self(this);
                const int index = int(i);
                // By the next turn the reload below has run and the content has its new size. The
                // integer division picks the page: item 17 with 8 per page is on page 2, which at
                // width 320 means offset 640.
                platform::Dispatch::main([self, index] {
                    if (!self)
                        return;
                    const int perPage = self->m_layout.itemsPerPage();
                    if (perPage > 0)
                        self->setContentOffset(QPointF(double(index / perPage) * self->width(), 0), false);
                });
                break;
            }
        }
    }
    reloadData();
}

void VMColorPickerGridView::reloadData()
{
    // The layout is made anew for every reload.
    m_layout.invalidateLayout();
    prepareLayout();
    placeCells();
}

void VMColorPickerGridView::placeCells()
{
    const auto& frames = m_layout.layoutAttributesForElements();
    const int count = int(m_colors->size());
    m_scroll->setContentSize(m_layout.collectionViewContentSize());
    QWidget* content = m_scroll->contentWidget();
    for (int i = 0; i < count; ++i) {
        VMColorPickerGridViewCell* cell = i < m_cells.size() ? m_cells[i] : nullptr;
        if (!cell) {
            cell = new VMColorPickerGridViewCell(content);
            // Connected once per cell; m_item is read at click time, so a reused cell reports its
            // present item.
            connect(cell, &QAbstractButton::clicked, this, [this, cell] { didSelectItem(cell->m_item); });
            m_scroll->watch(cell);
            m_cells.append(cell);
        }
        cell->prepareForReuse();
        cell->m_item = i;
        const QRectF f = i < frames.size() ? frames[i] : QRectF();
        // A null entry or one without a frame hides its cell but still uses up its index, so later
        // items keep their places.
        if (f.isEmpty() || !(*m_colors)[i]) {
            cell->hide();
            continue;
        }
        cell->setGeometry(f.toAlignedRect());
        cell->setColor((*m_colors)[i]);
        cell->colorView()->setHighlighted((*m_colors)[i] == m_highlightColor);
        cell->show();
    }
    // Cells are kept for later reloads. Going from 20 colours to 12 hides cells 12 to 19 and gives
    // them item -1, which the lookups skip.
    for (int i = count; i < m_cells.size(); ++i) {
        m_cells[i]->prepareForReuse();
        m_cells[i]->m_item = -1;
        m_cells[i]->hide();
    }
}

void VMColorPickerGridView::setContentOffset(const QPointF& offset, bool animated)
{
    m_scroll->setContentOffset(offset, animated);
    scrolled();
}

// Moves no further than needed and stays within the content. At width 320 and offset 0, a rect
// from 300 to 400 scrolls to 80.
void VMColorPickerGridView::scrollRectToVisible(const QRectF& rect, bool animated)
{
    const double maxX = std::max(0.0, contentSize().width() - width());
    double x = contentOffset().x();
    if (rect.left() < x)
        x = rect.left();
    else if (rect.right() > x + width())
        x = rect.right() - width();
    setContentOffset(QPointF(std::clamp(x, 0.0, maxX), 0), animated);
}

VMColorPickerGridViewCell* VMColorPickerGridView::cellForItem(int item) const
{
    for (auto* cell : m_cells)
        if (cell->m_item == item && cell->isVisibleTo(m_scroll->contentWidget()))
            return cell;
    return nullptr;
}

int VMColorPickerGridView::itemAtPoint(const QPointF& pointInGrid) const
{
    // Cell geometry is in content coordinates, so a touch at x 10 with offset 320 is looked up at
    // 330.
    const QPointF p = pointInGrid + m_scroll->contentOffset();
    for (auto* cell : m_cells)
        if (cell->m_item >= 0 && !cell->isHidden() && QRectF(cell->geometry()).contains(p))
            return cell->m_item;
    return -1;
}

void VMColorPickerGridView::didSelectItem(int item)
{
    if (colorSelectedBlock && item >= 0 && item < int(m_colors->size()) && (*m_colors)[item])
        colorSelectedBlock((*m_colors)[item]);
}

void VMColorPickerGridView::longPressedAt(const QPointF& pointInGrid)
{
    if (!colorLongPressBlock)
        return;
    const int item = itemAtPoint(pointInGrid);
    if (item < 0)
        return;
    if (auto* cell = cellForItem(item))
        colorLongPressBlock(cell->colorView(), item);
}

void VMColorPickerGridView::scrolled()
{
    const double w = width();
    // Truncation counts a page once its start is reached: at width 320, offset 319 is page 0 and
    // 320 is page 1. A small negative offset also gives 0.
    m_page = w > 0 ? int(std::trunc(m_scroll->contentOffset().x() / w)) : 0;
    if (scrolledBlock)
        scrolledBlock();
}

void VMColorPickerGridView::resizeEvent(QResizeEvent* e)
{
    m_scroll->setGeometry(rect());
    if (m_layout.shouldInvalidateLayoutForBoundsChange(QRectF(m_scroll->contentOffset(), QSizeF(e->size())))) {
        prepareLayout();
        placeCells();
    }
}

bool VMColorPickerGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->contentWidget() && event->type() == QEvent::Move)
        scrolled();
    return QWidget::eventFilter(watched, event);
}

} // namespace inkora
