/*
 * Shows a scrolling table whose sections, rows, headers and footers are widgets supplied by a data
 * source and a delegate. A reload asks for every row's cell at once, then sets separators and
 * editing controls, and last stacks the widgets from top to bottom. Cells do not know their own
 * place: on a press or release they find the table through their parents, have it look up their
 * index path, and call its delete, move or tap method. Deleting and moving change the data source
 * first and then reload, so the rows on screen follow the data.
 */
#include "platform/uikit/TableView.h"

#include "platform/uikit/ViewAutoresizing.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace inkora {

// --- cells ---

TableViewCell::TableViewCell(QWidget* parent) : QWidget(parent)
{
    m_contentView = new QWidget(this);
    // Left unfilled so that the background and selection painted by the cell itself show through.
    m_contentView->setAutoFillBackground(false);
    resize(320, 44);
    m_contentView->setGeometry(rect());
    ViewAutoresizing::follow(m_contentView);
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type)
{
    m_accessory = type;
    // An accessory takes its width from the content view, so the content is laid out again as well
    // as repainted.
    layoutContent();
    update();
}

void TableViewCell::setBackgroundView(QWidget* view)
{
    // Setting the same view again must stop here, or the code below would schedule the view still
    // in use for deletion.
    if (m_backgroundView == view)
        return;
    if (m_backgroundView)
        m_backgroundView->deleteLater();
    m_backgroundView = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        // Goes below its siblings, so the content view stays on top of it.
        view->lower();
        view->show();
    }
}

void TableViewCell::setBackgroundColor(std::optional<QColor> color)
{
    m_background = std::move(color);
    update();
}

// The animation flag is ignored; the new state shows at the next repaint.
void TableViewCell::setSelected(bool selected, bool)
{
    m_selected = selected;
    update();
}

void TableViewCell::setSeparatorColor(std::optional<QColor> color)
{
    m_separator = std::move(color);
    update();
}

TableView* TableViewCell::tableView() const
{
    // A cell's parent is the table's content widget, not the table, so the search climbs until it
    // meets a table. A cell outside one gets null, and its presses then have no effect on rows.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (auto* t = qobject_cast<TableView*>(p))
            return t;
    return nullptr;
}

void TableViewCell::resizeEvent(QResizeEvent*)
{
    layoutContent();
}

void TableViewCell::layoutContent()
{
    // The reorder control takes the place of the accessory on the right, so only one of the two
    // widths is taken off. The content width stops at zero when the cell is narrower than its
    // controls.
    const int right = m_showsReorder ? TableView::kEditControlWidth
                                     : (m_accessory == TableViewCellAccessoryType::None ? 0 : kAccessoryWidth);
    const int left = m_showsDelete ? TableView::kEditControlWidth : 0;
    m_contentView->setGeometry(left, 0, std::max(0, width() - left - right), height());
    if (m_backgroundView)
        m_backgroundView->setGeometry(rect());
}

QRect TableViewCell::deleteControlRect() const
{
    // The empty rectangle of a hidden control contains no point, so the mouse handlers can test it
    // without asking whether the control is shown.
    return m_showsDelete ? QRect(0, 0, TableView::kEditControlWidth, height()) : QRect();
}

QRect TableViewCell::reorderControlRect() const
{
    return m_showsReorder ? QRect(width() - TableView::kEditControlWidth, 0, TableView::kEditControlWidth, height())
                          : QRect();
}

void TableViewCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_background && m_background->alpha() > 0)
        p.fillRect(rect(), *m_background);
    // Both selection colours are translucent, so the background painted just before still shows
    // through.
    if (m_selected && m_selectionStyle != TableViewCellSelectionStyle::None) {
        const QColor c = m_selectionStyle == TableViewCellSelectionStyle::Blue ? QColor(0, 122, 255, 90)
                                                                               : QColor(128, 128, 128, 80);
        p.fillRect(rect(), c);
    }
    const QColor ink(150, 150, 150);
    const double cx = width() - kAccessoryWidth / 2.0;
    const double cy = height() / 2.0;
    if (m_showsDelete) {
        const QPointF c(TableView::kEditControlWidth / 2.0, cy);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 59, 48));
        p.drawEllipse(c, 10, 10);
        p.fillRect(QRectF(c.x() - 6, c.y() - 1.5, 12, 3), Qt::white);
    }
    if (m_showsReorder) {
        const double x = width() - TableView::kEditControlWidth / 2.0;
        for (int i = -1; i <= 1; ++i)
            p.fillRect(QRectF(x - 9, cy + i * 5 - 1, 18, 2), ink);
    }
    // Three bars already stand on the right while reordering, so the accessory is left out,
    // matching the width reserved in layoutContent.
    switch (m_showsReorder ? TableViewCellAccessoryType::None : m_accessory) {
    case TableViewCellAccessoryType::DisclosureIndicator:
    case TableViewCellAccessoryType::DetailDisclosureButton: {
        QPainterPath chevron;
        chevron.moveTo(cx - 2, cy - 6);
        chevron.lineTo(cx + 4, cy);
        chevron.lineTo(cx - 2, cy + 6);
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(chevron);
        break;
    }
    case TableViewCellAccessoryType::Checkmark: {
        QPainterPath tick;
        tick.moveTo(cx - 6, cy);
        tick.lineTo(cx - 1, cy + 5);
        tick.lineTo(cx + 7, cy - 6);
        p.setPen(QPen(QColor(0, 122, 255), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
        break;
    }
    default:
        break;
    }
    // Painted last, so the line stays visible over the background and the selection fill.
    if (m_separator && m_separator->alpha() > 0)
        p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), *m_separator);
}

void TableViewCell::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    if (TableView* table = tableView(); table && deleteControlRect().contains(pos)) {
        e->accept();
        // Deletion happens on the press itself, not on release. The table reloads inside this call
        // and may schedule this cell for deletion, so nothing more is done with the cell
        // afterwards.
        if (auto ip = table->indexPathForCell(this))
            table->deleteRowAtIndexPath(*ip);
        return;
    }
    if (reorderControlRect().contains(pos)) {
        m_dragging = true;
        // Remembers where in the cell it was grabbed, so the row keeps that point under the
        // pointer instead of jumping. Raising it draws it over the rows it passes.
        m_dragOffset = pos.y();
        raise();
        e->accept();
        return;
    }
    // An ordinary press only arms the cell; the row is tapped when the button is released inside
    // it.
    m_pressed = true;
    e->accept();
}

void TableViewCell::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    e->accept();
    if (QWidget* p = parentWidget()) {
        const int y = mapToParent(e->position().toPoint()).y() - m_dragOffset;
        // Lets the row hang over either end by half its height, so its middle can reach both ends
        // of the content: a 44 high cell in 440 of content moves between -22 and 418. The inner
        // maximum keeps the upper bound from falling below the lower one, which clamp requires.
        move(x(), std::clamp(y, -height() / 2, std::max(0, p->height() - height() / 2)));
    }
}

void TableViewCell::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        e->accept();
        TableView* table = tableView();
        // Dragging moves only the widget, so the table still finds the cell under its old index
        // path, which is where the move starts from.
        auto ip = table ? table->indexPathForCell(this) : std::nullopt;
        if (!ip)
            return;
        const double centre = geometry().center().y();
        // The middle of the dropped row decides its new place, not the pointer.
        table->moveRowAtIndexPath(*ip, table->proposedIndexPathForContentY(centre, *ip));
        return;
    }
    if (e->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    m_pressed = false;
    e->accept();
    // Sliding off the cell before letting go cancels the tap.
    if (!rect().contains(e->position().toPoint()))
        return;
    if (TableView* table = tableView())
        if (auto ip = table->indexPathForCell(this))
            table->tapRowAtIndexPath(*ip);
}

// --- the table ---

TableView::TableView(TableViewStyle style, QWidget* parent) : QScrollArea(parent), m_style(style)
{
    setFrameShape(QFrame::NoFrame);
    // The content widget is sized by layoutRows from the row heights, so the scroll area must not
    // stretch it to the viewport.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is hidden but still in use: layoutRows sets its range and scrollToRowAtIndexPathTop
    // its value.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
}

TableView::~TableView() = default;

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style)
{
    m_separatorStyle = style;
    applySeparators();
}

void TableView::setSeparatorColor(std::optional<QColor> color)
{
    m_separatorColor = std::move(color);
    applySeparators();
}

void TableView::applySeparators()
{
    const bool on = m_separatorStyle == TableViewCellSeparatorStyle::SingleLine;
    // Without a separator style the cells get no colour at all, which their painting takes as no
    // line. With one, an unset colour falls back to light grey.
    for (const Section& s : m_sections)
        for (int i = 0; i < s.cells.size(); ++i)
            s.cells[i]->setSeparatorColor(on ? std::optional<QColor>(m_separatorColor.value_or(QColor(200, 199, 204)))
                                             : std::nullopt);
}

void TableView::setTableHeaderView(QWidget* view)
{
    // Passing the current view again keeps it and just repeats the layout, which is how a changed
    // height of that view is taken up. A different view replaces it, and the old one is scheduled
    // for deletion.
    if (m_tableHeader && m_tableHeader != view)
        m_tableHeader->deleteLater();
    m_tableHeader = view;
    if (view) {
        view->setParent(m_content);
        view->show();
    }
    layoutRows();
}

void TableView::setTableFooterView(QWidget* view)
{
    if (m_tableFooter && m_tableFooter != view)
        m_tableFooter->deleteLater();
    m_tableFooter = view;
    if (view) {
        view->setParent(m_content);
        view->show();
    }
    layoutRows();
}

void TableView::clear()
{
    // Only section headers and footers are removed here. Cells are left alone because the data
    // source may hand the same ones back; reloadData sorts that out.
    for (Section& s : m_sections) {
        for (QWidget* w : {s.header.data(), s.footer.data()})
            if (w) {
                // deleteLater waits for the event loop, so the view is hidden to vanish at once.
                w->hide();
                w->deleteLater();
            }
    }
    m_sections.clear();
}

void TableView::reloadData()
{
    // The old cells are noted before the sections are emptied, as this list is then the only way
    // to tell which were not reused.
    QList<TableViewCell*> previous;
    for (const Section& s : m_sections)
        previous += s.cells;
    clear();
    // An index path from before the reload may now mean another row, so the selection is
    // forgotten.
    m_selected.reset();
    m_loaded = true;
    if (!m_dataSource)
        return;
    const int sections = std::max(0, m_dataSource->numberOfSectionsInTableView(*this));
    for (int s = 0; s < sections; ++s) {
        Section sec;
        if (m_delegate) {
            sec.headerHeight = std::max(0.0, m_delegate->heightForHeaderInSection(*this, s));
            sec.footerHeight = std::max(0.0, m_delegate->heightForFooterInSection(*this, s));
            sec.header = m_delegate->viewForHeaderInSection(*this, s);
            sec.footer = m_delegate->viewForFooterInSection(*this, s);
        }
        for (QWidget* w : {sec.header.data(), sec.footer.data()})
            if (w) {
                w->setParent(m_content);
                w->show();
            }
        const int rows = std::max(0, m_dataSource->numberOfRowsInSection(*this, s));
        for (int r = 0; r < rows; ++r) {
            const IndexPath ip{s, r};
            TableViewCell* cell = m_dataSource->cellForRowAtIndexPath(*this, ip);
            // A row without a cell gets a blank one, so that list positions keep matching the data
            // source's row numbers.
            if (!cell)
                cell = new TableViewCell;
            // Changing the parent hides a widget, hence the show() below. Reused cells are already
            // children of the content and skip this.
            if (cell->parentWidget() != m_content)
                cell->setParent(m_content);
            // A reload in the middle of a drag ends it, since the layout puts the cell in its
            // row's place.
            cell->m_dragging = false;
            cell->show();
            sec.cells.append(cell);
            // Cells and heights are appended in pairs; layout and drop code read both lists with
            // one index. Negative heights count as zero, and without a delegate a row is 44 high.
            sec.heights.append(m_delegate ? std::max(0.0, m_delegate->heightForRowAtIndexPath(*this, ip)) : 44.0);
        }
        m_sections.append(sec);
    }
    // Cells not handed back this time go; those handed back again stay.
    for (TableViewCell* c : previous)
        if (!indexPathForCell(c)) {
            c->hide();
            c->deleteLater();
        }
    applySeparators();
    // Must come before the layout, because the controls shown decide how wide each cell's content
    // may be.
    applyEditingControls();
    layoutRows();
}

void TableView::setEditing(bool editing, bool)
{
    if (m_editing == editing)
        return;
    m_editing = editing;
    applyEditingControls();
    layoutRows();
}

void TableView::applyEditingControls()
{
    for (int s = 0; s < m_sections.size(); ++s)
        for (int r = 0; r < m_sections[s].cells.size(); ++r) {
            TableViewCell* c = m_sections[s].cells[r];
            const IndexPath ip{s, r};
            // Each control needs editing mode and the data source's consent for that row, so rows
            // in one table can differ.
            c->m_showsDelete = m_editing && m_dataSource && m_dataSource->canEditRowAtIndexPath(*this, ip);
            c->m_showsReorder = m_editing && m_dataSource && m_dataSource->canMoveRowAtIndexPath(*this, ip);
            c->update();
        }
}

void TableView::deleteRowAtIndexPath(const IndexPath& ip)
{
    // The row is checked again here because the method can be called without a press on the delete
    // control, for instance with an index path that no longer exists.
    if (!m_editing || !m_dataSource || !cellForRowAtIndexPath(ip) || !m_dataSource->canEditRowAtIndexPath(*this, ip))
        return;
    m_dataSource->commitDeleteRowAtIndexPath(*this, ip);
    reloadData();
}

void TableView::moveRowAtIndexPath(const IndexPath& from, const IndexPath& proposed)
{
    if (!m_dataSource || !cellForRowAtIndexPath(from) || !m_dataSource->canMoveRowAtIndexPath(*this, from)) {
        // A refused move leaves the data as it was; laying out again returns the dragged cell to
        // its old place.
        layoutRows();
        return;
    }
    IndexPath to = m_delegate ? m_delegate->targetIndexPathForMove(*this, from, proposed) : proposed;
    // The delegate may redirect the move to any index path. A section that does not exist cancels
    // it, while a row out of range is only pulled to the nearest valid one.
    if (to.section < 0 || to.section >= m_sections.size()) {
        layoutRows();
        return;
    }
    // Within the row's own section the last place is the last row; elsewhere one past it.
    const int rows = m_sections[to.section].cells.size() - (to.section == from.section ? 1 : 0);
    // With five rows in the target section, the row may be 0 to 4 for a move inside it, but 0 to 5
    // when it comes from another section.
    to.row = std::clamp(to.row, 0, std::max(0, rows));
    if (to != from)
        m_dataSource->moveRowAtIndexPath(*this, from, to);
    // Also runs when the row was dropped where it began, which puts the dragged cell back in line.
    reloadData();
}

IndexPath TableView::proposedIndexPathForContentY(double y, const IndexPath& from) const
{
    // Walks the rows in layout order and returns the place the moved row would have once taken
    // out. Example with three rows of 44 and no headers, dragging row 0 to a middle of 70: row 0
    // is skipped, row 1 has its middle at 66 and is passed, row 2 has its middle at 110, so the
    // answer is row 1.
    IndexPath best = from;
    double yy = m_tableHeader ? m_tableHeader->height() : 0;
    for (int s = 0; s < m_sections.size(); ++s) {
        const Section& sec = m_sections[s];
        yy += sec.headerHeight;
        int row = 0;
        for (int r = 0; r < sec.cells.size(); ++r) {
            if (s == from.section && r == from.row) {
                // The other rows do not close the gap during a drag, so the moved row's height
                // still counts here, but its number does not.
                yy += sec.heights[r];
                continue;
            }
            if (y < yy + sec.heights[r] / 2)
                return IndexPath{s, row};
            yy += sec.heights[r];
            ++row;
        }
        // Below the middle of the last row, or in an empty section, the drop goes to the section's
        // end. A point below all sections ends up at the end of the last one.
        best = IndexPath{s, row};
        yy += sec.footerHeight;
        if (y < yy)
            return best;
    }
    return best;
}

void TableView::scrollToRowAtIndexPathTop(const IndexPath& ip)
{
    // Rows near the end cannot reach the top, so the value stops at the bar's maximum.
    if (TableViewCell* c = cellForRowAtIndexPath(ip))
        verticalScrollBar()->setValue(std::min(c->y(), verticalScrollBar()->maximum()));
}

int TableView::numberOfRowsInSection(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections[section].cells.size() : 0;
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& ip) const
{
    // Any index path may be passed; null is the answer for one that names no row, and other
    // methods use this as their validity check.
    if (ip.section < 0 || ip.section >= m_sections.size())
        return nullptr;
    const Section& s = m_sections[ip.section];
    return ip.row >= 0 && ip.row < s.cells.size() ? s.cells[ip.row] : nullptr;
}

QWidget* TableView::headerViewForSection(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections[section].header.data() : nullptr;
}

QWidget* TableView::footerViewForSection(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections[section].footer.data() : nullptr;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const
{
    for (int s = 0; s < m_sections.size(); ++s) {
        // Compares addresses only, so the cell is never read; the cast just matches the list's
        // element type.
        const int r = m_sections[s].cells.indexOf(const_cast<TableViewCell*>(cell));
        if (r >= 0)
            return IndexPath{s, r};
    }
    return std::nullopt;
}

void TableView::layoutRows()
{
    // No border and no scroll bars: the viewport is the table's own size.
    const double w = width();
    double y = 0;
    if (m_tableHeader) {
        m_tableHeader->setGeometry(0, 0, int(w), m_tableHeader->height());
        y += m_tableHeader->height();
    }
    auto place = [&](QWidget* v, double h) {
        // Positions are rounded from the exact running sum, so fractions do not pile up: three
        // rows of 44.5 start at 0, 45 and 89, where adding rounded heights would put the third at
        // 90.
        if (v)
            v->setGeometry(0, int(std::lround(y)), int(w), int(std::lround(h)));
        // A cell whose size stays the same gets no resize event, so a change of its editing
        // controls reaches its content only through this call.
        if (auto* cell = qobject_cast<TableViewCell*>(v))
            cell->layoutContent();
        // Advances even without a view, so a header or footer height given alone still leaves a
        // gap.
        y += h;
    };
    for (Section& s : m_sections) {
        place(s.header, s.headerHeight);
        for (int r = 0; r < s.cells.size(); ++r)
            place(s.cells[r], s.heights[r]);
        place(s.footer, s.footerHeight);
    }
    if (m_tableFooter) {
        m_tableFooter->setGeometry(0, int(std::lround(y)), int(w), m_tableFooter->height());
        y += m_tableFooter->height();
    }
    // Rounded up so that a fraction at the bottom is not cut off.
    m_content->resize(int(w), int(std::ceil(y)));
    // Content of 900 in a table 480 high scrolls from 0 to 420; content that fits gets a range of
    // zero.
    verticalScrollBar()->setRange(0, std::max(0, m_content->height() - height()));
    verticalScrollBar()->setPageStep(height());
}

QRectF TableView::rectForRowAtIndexPath(const IndexPath& ip) const
{
    TableViewCell* c = cellForRowAtIndexPath(ip);
    // Read from the widget, so it is in whole pixels and follows a row being dragged, unlike the
    // header and footer rectangles, which are summed from the stored heights.
    return c ? QRectF(c->geometry()) : QRectF();
}

QRectF TableView::rectForHeaderInSection(int section) const
{
    if (section < 0 || section >= m_sections.size())
        return {};
    double y = m_tableHeader ? m_tableHeader->height() : 0;
    for (int s = 0; s < section; ++s) {
        // Adds up whole sections above the wanted one. With a table header of 50 and a first
        // section of header 20, two rows of 44 and footer 10, the second section's header starts
        // at 168.
        y += m_sections[s].headerHeight + m_sections[s].footerHeight;
        for (double h : m_sections[s].heights)
            y += h;
    }
    return QRectF(0, y, width(), m_sections[section].headerHeight);
}

QRectF TableView::rectForFooterInSection(int section) const
{
    QRectF r = rectForHeaderInSection(section);
    // A null rectangle alone does not prove a bad section, since a real one can have no width and
    // no header height, so the index is checked too.
    if (r.isNull() && (section < 0 || section >= m_sections.size()))
        return {};
    double y = r.bottom();
    for (double h : m_sections[section].heights)
        y += h;
    return QRectF(0, y, width(), m_sections[section].footerHeight);
}

void TableView::selectRowAtIndexPath(const IndexPath& ip, bool animated)
{
    if (m_selected)
        if (TableViewCell* old = cellForRowAtIndexPath(*m_selected))
            old->setSelected(false, animated);
    if (TableViewCell* c = cellForRowAtIndexPath(ip)) {
        c->setSelected(true, animated);
        m_selected = ip;
    }
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated)
{
    if (TableViewCell* c = cellForRowAtIndexPath(ip))
        c->setSelected(false, animated);
    // Deselecting some other row leaves the record of the selected one in place.
    if (m_selected && *m_selected == ip)
        m_selected.reset();
}

void TableView::tapRowAtIndexPath(const IndexPath& ip)
{
    if (!cellForRowAtIndexPath(ip))
        return;
    // The row is selected before the delegate hears of it, so the delegate can deselect it or
    // reload the table from its callback.
    selectRowAtIndexPath(ip, false);
    if (m_delegate)
        m_delegate->didSelectRowAtIndexPath(*this, ip);
}

void TableView::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    // Layout uses the table's own size as the visible area, so the viewport is brought to that
    // size first.
    viewport()->resize(size());
    layoutRows();
}

} // namespace inkora
