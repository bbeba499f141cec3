/*
 * Shows equally sized cells in rows inside a scroll area, with a small bar under the chosen one.
 * Views are wrapped in cells as they are added and get their places only when a layout runs, which
 * a change of frame or row count triggers. Mouse input is taken by the strip itself and matched to
 * a cell by position. Choosing a cell, by tap or from code, goes through highlightView, which
 * scrolls the cell into view, slides the bar to it and then calls the change block. The two hidden
 * scroll bars hold the offset that all of this reads and writes.
 */
#include "ui/PickerScrollView.h"

#include "platform/uikit/ViewAutoresizing.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

// One colour shared by all strips, made on first use. A bar reads it in its constructor, so a
// colour set later does not reach existing bars this way.
std::optional<platform::Color>& sharedHighlight()
{
    static std::optional<platform::Color> c;
    return c;
}

const char* kTagProperty = "inkoraPickerTag";

// A cell: a plain view that lets its whole tree's input through to the strip.
QWidget* makeCell(QWidget* parent)
{
    auto* cell = new QWidget(parent);
    // The mouse release therefore lands on the strip, where hitTest finds the cell by its
    // geometry.
    cell->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    return cell;
}

} // namespace

// --- the bar ---

PickerScrollViewBorderView::PickerScrollViewBorderView(QWidget* parent) : QWidget(parent)
{
    m_color = sharedHighlight() ? sharedHighlight()->toQColor() : QColor(Qt::yellow);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Stays without size, and so paints nothing, until applyBorderToView gives it one for the
    // first chosen cell.
    resize(0, 0);
}

void PickerScrollViewBorderView::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A border of 2 drawn inside the bounds, as a layer border is.
    const double inset = kBorderWidth / 2;
    // The pen straddles its path, so the path moves in by half the width. In the bar, 4 high, the
    // upper and lower strokes then cover 0 to 2 and 2 to 4 and meet, which makes it look solid
    // without a brush.
    QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(m_color, kBorderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, kCornerRadius, kCornerRadius);
}

// --- the strip ---

PickerScrollView::PickerScrollView(QWidget* parent) : QScrollArea(parent)
{
    setUp();
}

PickerScrollView::PickerScrollView(const QRectF& frame, double pageWidth, double pageHeight, double horizontalPadding,
                                   double verticalPadding, QWidget* parent)
    : QScrollArea(parent)
{
    // Has to come first, because setFrame works on the content widget made here. The metrics
    // follow before setFrame, since its layout depends on them.
    setUp();
    m_pageWidth = pageWidth;
    m_pageHeight = pageHeight;
    m_horizontalPadding = horizontalPadding;
    m_verticalPadding = verticalPadding;
    setFrame(frame);
}

PickerScrollView::~PickerScrollView()
{
    // Both animations move children of the strip, so they end before those children are destroyed.
    m_barAnimation.stop(false);
    m_scrollAnimation.stop(false);
}

void PickerScrollView::setUp()
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content widget is sized by setContentSize alone; a resizable one would be stretched by
    // the scroll area.
    setWidgetResizable(false);
    ViewAutoresizing::setMask(this, ViewAutoresizing::FlexibleWidth);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_content->setAutoFillBackground(false);
    m_content->resize(0, std::max(0, height()));
    setWidget(m_content);
    // As a child of the content, the bar scrolls along with the cells.
    m_border = new PickerScrollViewBorderView(m_content);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { didScroll(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { didScroll(); });
    // Any input that scrolls the strip (keys, the bars, the wheel) ends its opening offset;
    // offsets set from code do not count.
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_keepOpeningOffset = false; });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_keepOpeningOffset = false; });
}

// Padding counts above and below each row: 2 rows of 40 with padding 5 make 80 + 20 = 100.
double PickerScrollView::heightForRows(int rows, double pageHeight, double padding)
{
    return rows * pageHeight + 2.0 * rows * padding;
}

// A row count of 1 or more decides alone and the width is ignored: 7 cells in 2 rows make 4 per
// row. Otherwise the width decides: cells 50 wide in 320 make 6. The result is at least 1, which
// callers rely on when they divide by it.
int PickerScrollView::itemsPerRowWithWidth(double width) const
{
    int perRow = 0;
    if (m_numberOfRows >= 1) {
        perRow = int(std::ceil(float(m_cells.size()) / float(m_numberOfRows)));
    } else {
        const double cell = m_pageWidth + 2 * m_horizontalPadding;
        const double n = cell > 0 ? width / cell : 0;
        perRow = std::isfinite(n) && n < 2147483646.0 ? int(n) : 0;
    }
    // A width narrower than one cell (or an empty strip) still makes one per row.
    return std::max(1, perRow);
}

double PickerScrollView::heightForWidth(double width) const
{
    const int perRow = itemsPerRowWithWidth(width);
    const int rows = int(std::ceil(float(m_cells.size()) / float(perRow)));
    // No cells give no rows and a height of 0. The extra space that doLayout adds to overflowing
    // content is not included.
    return heightForRows(rows, m_pageHeight, m_verticalPadding);
}

void PickerScrollView::setHighlightColor(std::optional<platform::Color> color)
{
    sharedHighlight() = std::move(color);
}

std::optional<platform::Color> PickerScrollView::highlightColor()
{
    return sharedHighlight();
}

void PickerScrollView::setNumberOfRows(int rows)
{
    m_numberOfRows = rows;
    // Before the strip has a width there is nothing to lay out against; the first real frame does
    // it then.
    if (viewport()->width() != 0)
        doLayout();
}

void PickerScrollView::setHideHighlight(bool hide)
{
    m_border->setVisible(!hide);
}

void PickerScrollView::setFrame(const QRectF& frame)
{
    setGeometry(frame.toRect());
    // Called even if setGeometry has already caused a resize event, because a hidden widget gets
    // that event only when shown. resizeEvent skips a size that was laid out here.
    frameChanged();
}

void PickerScrollView::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    if (size() != m_laidOutSize)
        frameChanged();
}

void PickerScrollView::frameChanged()
{
    if (width() == 0 || height() == 0)
        return;
    m_laidOutSize = size();
    // The viewport follows the frame at once (no scroll bars, no border).
    viewport()->resize(size());
    // The order matters: the layout reads the viewport's size, and both the bar and the scrolling
    // below read the cell geometry that the layout sets.
    doLayout();
    applyBorderToView(m_highlighted);
    // Until the row is scrolled or tapped, its offset is the least one that
    // shows the chosen cell at the current size, so a first frame narrower
    // than the final one leaves no offset behind.
    if (!m_hadFrame || m_keepOpeningOffset) {
        m_hadFrame = true;
        m_keepOpeningOffset = true;
        // A scroll still running would overwrite the offset set next. Starting again from 0 is
        // what makes the offset the least one that shows the cell.
        m_scrollAnimation.stop(false);
        setContentOffset(QPointF(0, 0));
        ensureHighlightedViewVisible();
    }
    didScroll();
}

void PickerScrollView::setAlpha(double alpha)
{
    if (m_alpha != 1 && alpha == 1)
        didScroll();
    m_alpha = alpha;
    if (alpha >= 1) {
        // Qt deletes the installed effect here, so the pointer to it has to be cleared as well.
        setGraphicsEffect(nullptr);
        m_opacity = nullptr;
        return;
    }
    if (!m_opacity) {
        m_opacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_opacity);
    }
    m_opacity->setOpacity(std::clamp(alpha, 0.0, 1.0));
}

QSizeF PickerScrollView::contentSize() const
{
    return QSizeF(m_content->size());
}

void PickerScrollView::setContentSize(const QSizeF& size)
{
    m_content->resize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    // The scroll range follows at once, also while the strip is not shown.
    const QSize v = viewport()->size();
    // Content 500 wide in a viewport of 320 gives a range of 0 to 180. The bars clamp to this
    // range, so an offset set before the content has its size would be cut short.
    horizontalScrollBar()->setRange(0, std::max(0, m_content->width() - v.width()));
    horizontalScrollBar()->setPageStep(v.width());
    verticalScrollBar()->setRange(0, std::max(0, m_content->height() - v.height()));
    verticalScrollBar()->setPageStep(v.height());
}

QPointF PickerScrollView::contentOffset() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void PickerScrollView::setContentOffset(const QPointF& offset)
{
    horizontalScrollBar()->setValue(int(std::lround(offset.x())));
    verticalScrollBar()->setValue(int(std::lround(offset.y())));
}

QRectF PickerScrollView::visibleContentRect() const
{
    return QRectF(contentOffset(), QSizeF(viewport()->size()));
}

// Takes the view over by putting it into a new cell. The cell waits at the content's origin, so a
// layout has to follow once the views are added.
void PickerScrollView::addPickableView(QWidget* view)
{
    const double cw = m_pageWidth + 2 * m_horizontalPadding;
    const double ch = m_pageHeight + 2 * m_verticalPadding;
    QWidget* cell = makeCell(m_content);
    cell->resize(int(std::lround(cw)), int(std::lround(ch)));
    m_cells.append(cell);
    view->setParent(cell);
    // Works out to the padding: a page of 40 with padding 5 makes a cell of 50 and places the view
    // at 25 - 20 = 5.
    const double x = cw / 2 - m_pageWidth / 2;
    const double y = ch / 2 - m_pageHeight / 2;
    view->setGeometry(QRectF(x, y, m_pageWidth, m_pageHeight).toRect());
    // Changing the parent hides a widget in Qt, so it must be shown again.
    view->show();
    cell->show();
    // A new child is stacked on top of its siblings and would otherwise cover the bar.
    m_border->raise();
}

void PickerScrollView::removeAllPickableViews()
{
    for (QWidget* cell : m_cells) {
        cell->hide();
        // The picked views are children of the cells and go with them. Deletion waits for the
        // event loop, so a change block may empty the strip while the call that ran it is still on
        // the stack.
        cell->deleteLater();
    }
    m_cells.clear();
    m_highlighted = nullptr;
    m_highlightedIndex = -1;
}

void PickerScrollView::doLayout()
{
    if (m_cells.isEmpty())
        return;
    const double boundsWidth = viewport()->width();
    const double boundsHeight = viewport()->height();
    const int perRow = itemsPerRowWithWidth(boundsWidth);
    const double cw = m_pageWidth + 2 * m_horizontalPadding;
    const double ch = m_pageHeight + 2 * m_verticalPadding;
    double maxX = 0, maxY = 0;
    QList<QRectF> frames;
    frames.reserve(m_cells.size());
    for (int i = 0; i < m_cells.size(); ++i) {
        // Cells fill row by row: with 6 per row, cell 6 is the first of row 1.
        const int row = i / perRow;
        const int column = i - row * perRow;
        QRectF f(column * cw, row * ch, cw, ch);
        maxX = std::max(maxX, f.right());
        maxY = std::max(maxY, f.bottom());
        frames.append(f);
    }
    double contentHeight = maxY;
    // Content that overflows gets 15 more at the bottom, the same 15 that
    // ensureHighlightedViewVisible asks for under a cell.
    if (maxY > boundsHeight)
        contentHeight += 15;
    double contentWidth = maxX;
    if (maxX < boundsWidth) {
        // The block is centred as a whole, so a short last row stays aligned with the left edge of
        // the others. Six cells of 50 in 320 shift by 10.
        const double shift = (boundsWidth - maxX) / 2;
        for (QRectF& f : frames)
            f.translate(shift, 0);
        contentWidth = boundsWidth;
    }
    for (int i = 0; i < m_cells.size(); ++i)
        m_cells[i]->setGeometry(frames[i].toRect());
    setContentSize(QSizeF(contentWidth, contentHeight));
}

QWidget* PickerScrollView::viewAtIndex(int index) const
{
    if (m_cells.isEmpty())
        return nullptr;
    const unsigned last = unsigned(m_cells.size() - 1);
    const unsigned i = std::min(unsigned(index), last);
    const QList<QWidget*> kids = m_cells[int(i)]->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return kids.isEmpty() ? nullptr : kids.first();
}

// Accepts either a cell or the view inside it; null and strangers give kNotFound.
int PickerScrollView::indexOfView(const QWidget* view) const
{
    if (!view)
        return kNotFound;
    int i = m_cells.indexOf(const_cast<QWidget*>(view));
    if (i >= 0)
        return i;
    i = m_cells.indexOf(view->parentWidget());
    return i >= 0 ? i : kNotFound;
}

bool PickerScrollView::canSelectViewAtIndex(int) const
{
    return true;
}

bool PickerScrollView::canCallbackViewAtIndex(int) const
{
    return true;
}

// Expects the cell, not the view inside it, since the bar and the scrolling use its geometry; the
// block receives the cell's first child. Without force, the cell already chosen is left alone and
// not reported. A null view clears the choice, leaves the bar where it is and reports a null view.
bool PickerScrollView::highlightView(QWidget* view, bool force)
{
    const int index = indexOfView(view);
    if (!canSelectViewAtIndex(index))
        return false;
    if (force || view != m_highlighted) {
        m_highlighted = view;
        m_highlightedIndex = index;
        ensureHighlightedViewVisible();
        applyBorderToView(view);
        if (force || canCallbackViewAtIndex(index)) {
            if (m_viewChanged) {
                QWidget* content = nullptr;
                if (view) {
                    const QList<QWidget*> kids = view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
                    content = kids.isEmpty() ? nullptr : kids.first();
                }
                // A copy is called, so the block may replace m_viewChanged while it runs. Choice,
                // scroll and bar are already set by then.
                ViewChangedBlock block = m_viewChanged;
                block(*this, content, m_doubleTapped);
            }
        }
    }
    m_doubleTapped = false;
    return true;
}

bool PickerScrollView::highlightView(QWidget* view)
{
    // A double tap forces the report, because the first tap of the pair has usually chosen the
    // same cell already.
    return highlightView(view, m_doubleTapped);
}

void PickerScrollView::highlightViewAtIndex(int index)
{
    highlightViewAtIndex(index, false);
}

void PickerScrollView::highlightViewAtIndex(int index, bool force)
{
    if (m_cells.isEmpty())
        return;
    // Read as unsigned: a negative index, like one past the end, picks the last cell.
    const unsigned last = unsigned(m_cells.size() - 1);
    const unsigned i = std::min(unsigned(index), last);
    highlightView(m_cells[int(i)], force);
}

void PickerScrollView::setTag(QWidget* view, int tag)
{
    if (view)
        view->setProperty(kTagProperty, tag);
}

int PickerScrollView::tag(const QWidget* view)
{
    return view ? view->property(kTagProperty).toInt() : 0;
}

void PickerScrollView::highlightViewWithTag(int t)
{
    for (QWidget* cell : m_cells) {
        // A widget without a tag reads as 0, so looking for 0 picks the first cell that has no tag
        // of its own, whatever its view carries.
        if (tag(cell) == t) {
            highlightView(cell);
            return;
        }
        const QList<QWidget*> kids = cell->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        if (!kids.isEmpty() && tag(kids.first()) == t) {
            highlightView(cell);
            return;
        }
    }
}

void PickerScrollView::ensureHighlightedViewVisible()
{
    if (!m_highlighted)
        return;
    QRectF r = QRectF(m_highlighted->geometry());
    // Asks for 5 around the cell and 15 below it, which leaves room for the bar on its lower edge;
    // the next line cuts off what lies outside the content.
    r = QRectF(r.x() - 5, r.y() - 5, r.width() + 10, r.height() + 20);
    r = r.intersected(QRectF(QPointF(0, 0), contentSize()));
    scrollRectToVisible(r, true);
}

void PickerScrollView::scrollRectToVisible(const QRectF& rect, bool animated)
{
    if (rect.isEmpty())
        return;
    const QRectF visible = visibleContentRect();
    QPointF target = visible.topLeft();
    // Moves one axis as little as possible. With offset 0 and extent 320, a span of 345 to 405
    // gives 405 - 320 = 85, and a span already in view keeps the offset. A span larger than the
    // window shows its start.
    auto axis = [](double lo, double hi, double offset, double extent) {
        if (lo < offset || hi - lo > extent)
            return lo;
        if (hi > offset + extent)
            return hi - extent;
        return offset;
    };
    target.setX(axis(rect.left(), rect.right(), visible.x(), visible.width()));
    target.setY(axis(rect.top(), rect.bottom(), visible.y(), visible.height()));
    const QSizeF content = contentSize();
    target.setX(std::clamp(target.x(), 0.0, std::max(0.0, content.width() - visible.width())));
    target.setY(std::clamp(target.y(), 0.0, std::max(0.0, content.height() - visible.height())));
    if (target == visible.topLeft())
        return;
    // Two running animations would pull the offset in different directions, so the older one ends
    // first.
    m_scrollAnimation.stop(false);
    if (!animated) {
        setContentOffset(target);
        return;
    }
    const QPointF from = visible.topLeft();
    QPointer<PickerScrollView> self(this);
    m_scrollAnimation = platform::Animation::animateValue(
        0.3, 0, 1,
        [self, from, target](double t) {
            if (self)
                self->setContentOffset(from + (target - from) * t);
        },
        {}, platform::Animation::Curve::EaseInOut);
}

void PickerScrollView::applyBorderToView(QWidget* cell)
{
    if (!cell)
        return;
    m_border->resize(int(std::lround(m_pageWidth / 2)), 4);
    m_border->raise();
    // Taken from where the bar is now, even halfway through a slide, so a new choice carries on
    // from there without a jump.
    const QPointF from = QRectF(m_border->geometry()).center();
    const QRectF f(cell->geometry());
    // The bar is centred on the middle of the cell's lower edge. For a cell at 10, 0 of 50 by 50
    // and a page width of 40, the bar is 20 by 4, its centre goes to 35, 50 and its corner to 25,
    // 48.
    const QPointF to(f.center().x(), f.center().y() + f.height() / 2);
    m_barAnimation.stop(false);
    QPointer<PickerScrollView> self(this);
    auto place = [self](const QPointF& c) {
        if (!self)
            return;
        QRectF g(QPointF(0, 0), QSizeF(self->m_border->size()));
        g.moveCenter(c);
        self->m_border->move(int(std::lround(g.x())), int(std::lround(g.y())));
    };
    m_barAnimation = platform::Animation::animateValue(
        0.33, 0, 1, [place, from, to](double t) { place(from + (to - from) * t); }, {},
        platform::Animation::Curve::EaseOut);
}

QWidget* PickerScrollView::hitTest(const QPointF& contentPoint) const
{
    for (QWidget* cell : m_cells)
        if (QRectF(cell->geometry()).contains(contentPoint))
            return cell;
    return nullptr;
}

void PickerScrollView::tapped(const QPointF& contentPoint)
{
    m_keepOpeningOffset = false;
    m_doubleTapped = false;
    // A tap is forced, so tapping the chosen cell reports it again; a tap between cells changes
    // nothing.
    if (QWidget* cell = hitTest(contentPoint))
        highlightView(cell, true);
}

void PickerScrollView::doubleTappedAt(const QPointF& contentPoint)
{
    m_keepOpeningOffset = false;
    m_doubleTapped = true;
    if (QWidget* cell = hitTest(contentPoint))
        highlightView(cell);
}

QPointF PickerScrollView::toContent(const QPoint& viewportPoint) const
{
    return QPointF(viewportPoint) + contentOffset();
}

void PickerScrollView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QScrollArea::mousePressEvent(e);
        return;
    }
    // Only noted here: the tap happens on release, and the point of release picks the cell.
    m_pressed = true;
    m_pressIsDouble = false;
    e->accept();
}

void PickerScrollView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    // The second press of a double click: its release is the double tap.
    m_pressed = true;
    // A double click thus reports twice: its first release as a tap, its second as a double tap.
    m_pressIsDouble = true;
    e->accept();
}

void PickerScrollView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_pressed) {
        QScrollArea::mouseReleaseEvent(e);
        return;
    }
    m_pressed = false;
    // Viewport input reaches the scroll area in viewport coordinates.
    const QPointF at = toContent(e->position().toPoint());
    if (m_pressIsDouble)
        doubleTappedAt(at);
    else
        tapped(at);
    e->accept();
}

void PickerScrollView::wheelEvent(QWheelEvent* e)
{
    // Cleared by hand because setValue below does not emit actionTriggered, the signal that ends
    // the opening offset for other input.
    m_keepOpeningOffset = false;
    // A strip that only scrolls sideways takes the ordinary wheel sideways too.
    if (verticalScrollBar()->maximum() == 0 && horizontalScrollBar()->maximum() > 0) {
        const QPoint d = e->angleDelta();
        const int delta = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
        // The axis with the larger movement counts. A usual wheel step of 120 moves the strip by
        // 60, and a positive one towards the start.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta / 2);
        e->accept();
        return;
    }
    QScrollArea::wheelEvent(e);
}

} // namespace inkora
