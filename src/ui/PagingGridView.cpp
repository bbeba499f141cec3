/*
 * Builds captioned cells from a delegate's answers and spreads them over sideways pages. A reload
 * throws the old cells away, wraps each content view the delegate returns in a cell with a caption
 * and a button, and then lays the whole list out, which also sets the page count. The scroll view
 * and the page indicator are made on first need and kept in step with each other through two
 * handlers. Touches arrive by two routes: the button's click reports a tap, while an event filter
 * on the cells times long presses.
 */
#include "ui/PagingGridView.h"

#ifndef INKORA_EXTENSION

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/ViewHelpers.h"
#include "settings/Theme.h"
#include "ui/Helpers.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

int truncated(double v)
{
    // Casting a NaN, an infinity or a value outside the int range is undefined, so the first two
    // become 0 and the rest is clamped before the cast.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(v, -2147483646.0, 2147483646.0));
}

// The largest n with n·item + (n + 1)·padding <= length (at least 1 when one fits).
int countFitting(double length, double item, double padding)
{
    const double step = item + padding;
    if (step <= 0)
        return 1;
    // Solving the inequality for n gives (length - padding) / step. With length 320, item 100 and
    // padding 2 that is 318 / 102 = 3.1, so 3 fit and take 308. The small addend keeps an exact
    // fit, such as length 308, from dropping to 2 through rounding error.
    const double n = std::floor((length - padding) / step + 1e-9);
    return static_cast<int>(std::clamp(n, 1.0, 1.0e6));
}

} // namespace

QFont PagingGridView::captionFont(const QString& caption, const QSizeF& size)
{
    // The theme font of 14 points made one point smaller at a time until the
    // caption, wrapped at the width, is lower than the strip and no word of it is
    // wider than the strip (a word is never broken); never below 8.
    // (Theme fonts are sized in pixels, one point being one pixel here, so the
    // measuring stays in pixels too.)
    double points = 14;
    const auto height = [&](double pts) {
        return StringHelpers::sizeWithFont(caption, GetThemeFontOfSize(pts), QSizeF(size.width(), 1e7),
                                           LineBreakMode::WordWrap)
            .height();
    };
    // Sizes 14 down to 9 are measured; 8 is returned without a test, so a caption that is still
    // too long at that size gets it anyway. A measured height of 0 counts as fitting, even in a
    // strip of no height.
    while (points - 1 >= kMinimumCaptionFontSize) {
        const double h = height(points);
        if ((h < size.height() || h == 0) &&
            StringHelpers::wordsFitWidth(caption, GetThemeFontOfSize(points), size.width()))
            break;
        points -= 1;
    }
    return GetThemeFontOfSize(points);
}

// --- content view, button, cell ---

PagingGridViewContentView::PagingGridViewContentView(QWidget* parent) : QWidget(parent) {}

GridCellButton::GridCellButton(QWidget* parent) : QAbstractButton(parent)
{
    // A click on a picture must not take the keyboard focus from whatever holds it.
    setFocusPolicy(Qt::NoFocus);
}

void GridCellButton::paintEvent(QPaintEvent*)
{
    if (!isDown())
        return;
    // The touch glow: a soft white light in the middle of the picture.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const double r = std::min(width(), height()) * 0.5;
    QRadialGradient g(c, r);
    g.setColorAt(0, QColor(255, 255, 255, 200));
    g.setColorAt(0.5, QColor(255, 255, 255, 90));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
}

PagingGridViewView::PagingGridViewView(QWidget* parent) : QWidget(parent) {}

// --- the grid ---

PagingGridView::PagingGridView(QWidget* parent) : QWidget(parent) {}

PagingGridView::~PagingGridView() = default;

double PagingGridView::itemWidth() const
{
    // The fallbacks here and in the next five methods equal the defaults of the delegate
    // interface, so a grid without a delegate measures like one whose delegate overrides nothing.
    return m_delegate ? m_delegate->itemWidth() : 100;
}

double PagingGridView::itemHeight() const
{
    return m_delegate ? m_delegate->itemHeight() : 108;
}

double PagingGridView::horizontalPadding() const
{
    return m_delegate ? m_delegate->horizontalPadding() : 2;
}

double PagingGridView::verticalPadding() const
{
    return m_delegate ? m_delegate->verticalPadding() : 3;
}

double PagingGridView::captionHeight() const
{
    return m_delegate ? m_delegate->captionHeight() : 36;
}

double PagingGridView::pagerHeight() const
{
    return m_delegate ? m_delegate->pagerHeight() : 22;
}

void PagingGridView::setDelegate(PagingGridViewDelegate* delegate)
{
    if (delegate == m_delegate)
        return;
    m_delegate = delegate;
    // The delegate is questioned at once, so it must be ready to answer before it is set. A null
    // delegate just empties the grid.
    reloadData();
}

void PagingGridView::createComponents()
{
    if (m_scroll)
        return;
    const int ph = truncated(pagerHeight());
    m_scroll = new ButtonDelayingUIScrollView(this);
    m_scroll->setGeometry(0, 0, width(), std::max(0, height() - ph));
    m_scroll->setPagingEnabled(true);
    m_scroll->didEndDecelerating = [this] { scrollViewDidEndDecelerating(); };
    m_scroll->installEventFilter(this);
    m_scroll->show();

    m_pager = new PageControl(this);
    m_pager->setGeometry(0, height() - ph, width(), ph);
    // Keeps the strip height of this moment with the pager; sizeChanged reads it back instead of
    // asking the delegate again.
    m_pager->setProperty("inkoraStripHeight", ph);
    connect(m_pager, &PageControl::valueChanged, this, &PagingGridView::pagerPageChanged);
    m_pager->show();
}

void PagingGridView::reloadData()
{
    createComponents();
    for (PagingGridViewView* v : m_views) {
        // The cell may be the sender of the tap that led here: let it go later.
        v->hide();
        v->setParent(nullptr);
        v->deleteLater();
    }
    m_views.clear();
    // A long press still being timed belongs to a cell that is going away; with this cleared its
    // timer does nothing when it fires.
    m_pressCell = nullptr;
    if (m_delegate) {
        const int n = m_delegate->numberOfViewsForPagingGridView(*this);
        for (int i = 0; i < n; ++i) {
            PagingGridViewContentView* c = m_delegate->contentViewForPagingGridView(*this, i);
            // A null content view makes no cell and leaves no gap, so a position in m_views can be
            // lower than the delegate's index. The tag is what ties a cell to its item.
            if (c)
                newViewWithContentView(c);
        }
    }
    doLayout();
}

// Makes a cell and appends it, but leaves it at the origin until doLayout runs. With the default
// metrics of 100 by 108 and a caption of 36, the picture gets 100 by 72 and the label starts at y
// 72.
PagingGridViewView* PagingGridView::newViewWithContentView(PagingGridViewContentView* c)
{
    createComponents();
    const double iw = itemWidth(), ih = itemHeight(), ch = captionHeight();
    auto* cell = new PagingGridViewView(m_scroll->contentWidget());
    cell->setGeometry(0, 0, truncated(iw), truncated(ih));
    platform::view::setUserInteractionEnabled(cell, platform::view::isUserInteractionEnabled(c));
    cell->m_tag = c->tag();
    cell->m_contentView = c;
    // The cell now owns the content view and deletes it with itself on the next reload, so the
    // delegate has to supply a living view each time it is asked.
    c->setParent(cell);
    c->setGeometry(0, 0, truncated(iw), truncated(ih - ch));

    auto* label = new BaseLabel(cell);
    label->setFrame(QRectF(0, truncated(ih - ch), truncated(iw), truncated(ch)));
    label->setText(c->caption());
    label->setFont(captionFont(c->caption(), QSizeF(label->width(), label->height())));
    label->setTextAlignment(int(TextAlignment::Center));
    label->setNumberOfLines(0);
    label->setLineBreakMode(int(LineBreakMode::WordWrap));
    label->resize(truncated(iw), label->height());
    cell->m_label = label;

    m_views.append(cell);
    // Runs after the font, alignment and wrapping are set, so the delegate's styling has the last
    // word over them.
    if (m_delegate)
        m_delegate->styleCaption(*label);

    auto* button = new GridCellButton(cell);
    button->setGeometry(c->geometry());
    connect(button, &QAbstractButton::clicked, this, [this, button] { viewTapped(button); });
    button->raise();
    cell->m_clicker = button;

    cell->installEventFilter(this);
    button->installEventFilter(this);
    m_scroll->watch(cell);
    cell->show();
    return cell;
}

// Lays out twice when needed. The first pass gives the cells the full height; if they fit one page
// the indicator is hidden and that result stands. Otherwise the scroll view gives up the strip at
// the bottom and the cells are placed again in the lower area.
void PagingGridView::doLayout()
{
    if (!m_scroll)
        return;
    m_scroll->setGeometry(rect());
    if (!m_delegate || m_views.isEmpty())
        return;
    layoutPage(0, 0);
    if (m_pager->numberOfPages() < 2) {
        m_pager->hide();
        return;
    }
    m_scroll->setGeometry(0, 0, width(), std::max(0, height() - truncated(pagerHeight())));
    m_pager->show();
    m_pager->raise();
    layoutPage(0, 0);
}

// Places the cells from itemIndex on, starting at the given page, and adds pages until none are
// left. Page count and content width grow with each round, so they are right whenever the loop
// ends.
void PagingGridView::layoutPage(int page, int itemIndex)
{
    if (!m_scroll || !m_pager)
        return;
    const int n = static_cast<int>(m_views.size());
    const double W = m_scroll->width(), H = m_scroll->height();
    const double iw = itemWidth(), ih = itemHeight(), hp = horizontalPadding(), vp = verticalPadding();
    int p = page, i = itemIndex;
    while (true) {
        m_pager->setNumberOfPages(p + 1);
        m_scroll->setContentSize(QSizeF((p + 1) * W, H));
        if (iw < 0 || ih < 0 || hp < 0 || vp < 0)
            return;
        // An area too small for one cell with its padding leaves the remaining cells where they
        // were.
        if (W < iw + 2 * hp || H < ih + 2 * vp)
            return;
        // Cells of no size with no padding would fill a page without end.
        if (iw + hp <= 0 || ih + vp <= 0)
            return;
        const int columns = countFitting(W, iw, hp);
        const int rows = countFitting(H, ih, vp);
        // Counts rows from all the items, not from those left, so a short last page starts at the
        // same height as a full one. Ten items in 3 columns and 3 fitting rows use 3 rows: nine
        // cells on the first page, one at the top left of the second.
        const int used = std::min(rows, (n + columns - 1) / columns);
        const int perPage = columns * used;
        // Half of the spare width goes to each side. With W 320, three columns of 100 and padding
        // 2, 12 are spare, so the cells start at 8, 110 and 212, and those of the next page at
        // 328.
        const double x0 = p * W + hp + (W - ((columns + 1) * hp + columns * iw)) / 2;
        double y = vp + (H - ((used + 1) * vp + used * ih)) / 2;
        int placed = 0;
        for (int row = 0; row < used; ++row) {
            const int inRow = std::min({columns, perPage - placed, n - i});
            if (inRow <= 0)
                break;
            double x = x0;
            for (int k = 0; k < inRow; ++k) {
                m_views[i + k]->setGeometry(truncated(x), truncated(y), truncated(iw), truncated(ih));
                x += iw + hp;
            }
            i += inRow;
            placed += inRow;
            y += ih + vp;
        }
        if (i >= n)
            return;
        ++p;
    }
}

void PagingGridView::setFrame(const QRect& frame)
{
    if (frame == geometry())
        return;
    setGeometry(frame);
    // A hidden widget gets its resize event only when it is shown, so the layout is asked for here
    // as well. If the event did come at once, m_laidOutSize turns this second call into nothing.
    sizeChanged();
}

void PagingGridView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    sizeChanged();
}

void PagingGridView::sizeChanged()
{
    if (size() == m_laidOutSize)
        return;
    // Recorded before the test for an empty size, so that a grid shrunk to nothing and then
    // restored to its old size is laid out again.
    m_laidOutSize = size();
    if (width() <= 0 || height() <= 0)
        return;
    if (m_pager) {
        // The indicator keeps to the bottom strip, across the whole width.
        const int ph = m_pager->property("inkoraStripHeight").toInt();
        m_pager->setGeometry(0, height() - ph, width(), ph);
    }
    if (m_delegate && m_delegate->forceReloadDataOnSizeChange())
        reloadData();
    else
        doLayout();
}

// Climbs from a button or other child to its cell. A cell that a reload has already dropped is no
// longer in m_views and gives null, so late events from it are ignored.
PagingGridViewView* PagingGridView::cellOf(QObject* object) const
{
    for (QObject* o = object; o; o = o->parent()) {
        if (auto* cell = qobject_cast<PagingGridViewView*>(o))
            return m_views.contains(cell) ? cell : nullptr;
        if (o == this)
            break;
    }
    return nullptr;
}

void PagingGridView::viewTapped(GridCellButton* button)
{
    PagingGridViewView* cell = cellOf(button);
    if (!cell || !m_selectedBlock)
        return;
    ContentBlock block = m_selectedBlock; // the block may replace itself or reload the grid
    block(cell->contentView());
}

void PagingGridView::longTapped(PagingGridViewView* cell)
{
    if (!cell || !m_views.contains(cell) || !m_longTapBlock)
        return;
    ContentBlock block = m_longTapBlock;
    block(cell->contentView());
}

void PagingGridView::pagerPageChanged()
{
    if (!m_scroll || !m_pager)
        return;
    m_scroll->setContentOffset(QPointF(m_pager->currentPage() * m_scroll->width(), 0), true);
}

void PagingGridView::scrollViewDidEndDecelerating()
{
    if (!m_scroll || !m_pager || m_scroll->width() <= 0)
        return;
    // The division drops the fraction: in a grid 320 wide, offset 640 is page 2 and 639 still page
    // 1. The width test above keeps it from dividing by zero.
    m_pager->setCurrentPage(static_cast<int>(m_scroll->contentOffset().x() / m_scroll->width()));
}

bool PagingGridView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        PagingGridViewView* cell = cellOf(watched);
        if (me->button() != Qt::LeftButton || !cell)
            break;
        m_pressCell = cell;
        m_pressGlobal = me->globalPosition();
        // A pending timer is not cancelled but outdated: a release, a long move or a new press
        // raises the number. Press, release and press again within half a second give 1, 2 and 3,
        // so the first timer finds 3 instead of its own 1 and does nothing.
        const int generation = ++m_pressGeneration;
        QPointer<PagingGridView> self(this);
        platform::Dispatch::mainAfter(kLongPressDuration, [self, generation] {
            if (!self || self->m_pressGeneration != generation || !self->m_pressCell)
                return;
            QPointer<PagingGridViewView> cell = self->m_pressCell;
            self->m_pressCell = nullptr;
            // A recognised long press takes the touch: the cell's button gets no tap.
            if (self->m_scroll)
                self->m_scroll->cancelPress();
            self->longTapped(cell);
        });
        break;
    }
    case QEvent::MouseMove: {
        if (!m_pressCell)
            break;
        const QPointF d = static_cast<QMouseEvent*>(event)->globalPosition() - m_pressGlobal;
        // The distance is measured from the press in a straight line: 6 across and 8 down make
        // exactly 10 and still count as holding.
        if (std::hypot(d.x(), d.y()) > kLongPressAllowableMovement) {
            m_pressCell = nullptr;
            ++m_pressGeneration;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressCell = nullptr;
        ++m_pressGeneration;
        break;
    default:
        break;
    }
    // The filter only watches; the events go on to the button and the scroll view, which need them
    // for taps and paging.
    return QWidget::eventFilter(watched, event);
}

} // namespace inkora

#endif
