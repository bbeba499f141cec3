/*
 * Builds a screen view with one table in it, acts as that table's data source and delegate, and
 * supplies cells, section views and labels in the theme's look. loadView creates the table;
 * viewWillAppear then themes it, places it and loads its rows, and each layout pass fits it to the
 * view or around the static header. A subclass takes a cell from cellForRowAtIndexPath and fills
 * it through labelForCell, which measures the cell's content view, so the cell must be sized
 * first. Section labels go through SectionView, which positions them by margins.
 */
#include "ui/BaseTableViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewAutoresizing.h"
#include "platform/uikit/ViewHelpers.h"
#include "settings/Theme.h"
#include "settings/ThemeAppearance.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace inkora {

using platform::Color;
namespace AR = ViewAutoresizing;

namespace {

// The fallback stands in for a colour the theme leaves unset, so callers can pass the result
// straight to a QColor setter.
QColor qcolor(const std::optional<Color>& c, const QColor& fallback)
{
    return c ? c->toQColor() : fallback;
}

// A theme colour as a brush: pattern colours tile their image.
QBrush brushOf(const std::optional<Color>& c, const QColor& fallback)
{
    if (!c)
        return QBrush(fallback);
    if (c->isPattern()) {
        const auto& image = c->patternImage();
        if (image && !image->isNull()) {
            // The pixel ratio makes the tile count in view units rather than pixels: 64 pixels at
            // scale 2 span 32 units. It is set on a copy, which leaves the theme's own image as it
            // was.
            QImage tile = image->uprightQImage().copy();
            tile.setDevicePixelRatio(image->scale());
            return QBrush(tile);
        }
        return QBrush(fallback);
    }
    return QBrush(c->toQColor());
}

// Rounds to whole pixels, halves away from zero, so an x of 10.5 becomes 11. Position and size are
// rounded separately.
void setFrame(QWidget* w, const QRectF& r)
{
    w->setGeometry(QRect(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                         int(std::lround(r.height()))));
}

void paintBackground(QWidget* w, const QBrush& brush)
{
    QPalette p = w->palette();
    p.setBrush(QPalette::Window, brush);
    w->setPalette(p);
    // A child widget does not paint its palette's window brush by itself; without this flag the
    // brush set above would not show.
    w->setAutoFillBackground(true);
}

} // namespace

// --- icons ---

CellImageView::CellImageView(QWidget* parent) : QWidget(parent)
{
    // Taps go through to the widget below, so an icon does not take the touch that selects its
    // row.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void CellImageView::setImage(platform::ImagePtr image)
{
    m_image = std::move(image);
    update();
}

void CellImageView::paintEvent(QPaintEvent*)
{
    if (!m_image || m_image->isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF s = m_image->size();
    // Keeps the divisions below from running with a zero width or height.
    if (s.isEmpty())
        return;
    // The smaller ratio fits the whole image: 40 by 20 in a 24 by 24 box gives min(0.6, 1.2) =
    // 0.6, drawn 24 by 12 and centred. Small images are enlarged too, as the ratio has no upper
    // limit.
    const double k = std::min(width() / s.width(), height() / s.height());
    QRectF r(0, 0, s.width() * k, s.height() * k);
    r.moveCenter(QRectF(rect()).center());
    p.drawImage(r, m_image->uprightQImage());
}

CellIconContainer::CellIconContainer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void CellIconContainer::setBacking(std::optional<QColor> color, double cornerRadius)
{
    m_color = std::move(color);
    m_radius = cornerRadius;
    // The radius goes to the view helper as well as to m_radius, because paintEvent rounds only
    // the fill it draws itself.
    platform::view::setCornerRadius(this, cornerRadius);
    update();
}

void CellIconContainer::paintEvent(QPaintEvent*)
{
    if (!m_color)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(*m_color);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

// --- section views ---

SectionView::SectionView(double height, double width, double topMargin, double bottomMargin, double leftMargin,
                         double rightMargin, QWidget* parent)
    : QWidget(parent), m_top(topMargin), m_bottom(bottomMargin), m_left(leftMargin), m_right(rightMargin)
{
    setFrame(this, QRectF(0, 0, width, height));
    // It has no parent yet; the first setContentFrame call makes it a child of this view.
    m_contentView = new QWidget;
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void SectionView::setContainedView(QWidget* view)
{
    m_contained = view;
    setContentFrame();
}

// Can run repeatedly: it attaches the views only when they are not attached yet, then computes all
// positions afresh from the current size. It resizes only the inner views, never this one, so
// calling it from resizeEvent does not loop.
void SectionView::setContentFrame()
{
    if (!m_contentView->parentWidget())
        m_contentView->setParent(this);
    m_contentView->show();
    if (m_contained && m_contained->parentWidget() != m_contentView) {
        m_contained->setParent(m_contentView);
        m_contained->show();
    }
    QRectF content;
    // setX moves the left edge and keeps the right one, which changes the width, so the width has
    // to be set after it. The same holds for setY and setHeight below.
    content.setX(m_left);
    content.setWidth(width() - m_left - m_right);
    if (m_top != -1) {
        content.setY(m_top);
        content.setHeight(height() - m_top);
    } else {
        content.setY(0);
        content.setHeight(height() - m_bottom);
    }
    setFrame(m_contentView, content);
    if (m_contained) {
        // The contained view first gets the full content size, because sizeToFitWidth wraps within
        // the label's current width. Without this, a label narrowed by an earlier pass could not
        // widen again when the section grows.
        m_contained->setGeometry(QRect(QPoint(0, 0), m_contentView->size()));
        if (auto* label = qobject_cast<BaseLabel*>(m_contained.data()))
            label->sizeToFitWidth();
        else
            m_contained->resize(m_contained->sizeHint().boundedTo(m_contentView->size()));
        const QSize fitted = m_contained->size();
        // A footer's view spans the content width and sits at its top, close to the rows above it.
        // A header's view keeps its fitted width and sits at the bottom: in a content height of
        // 32, a label 18 high starts at y 14.
        if (m_isFooter) {
            m_contained->setGeometry(0, 0, m_contentView->width(), fitted.height());
            if (auto* label = qobject_cast<BaseLabel*>(m_contained.data()))
                label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        } else {
            m_contained->setGeometry(0, m_contentView->height() - fitted.height(), fitted.width(), fitted.height());
        }
    }
    AR::setMask(m_contentView, AR::FlexibleWidth);
    AR::setMask(this, AR::FlexibleWidth);
}

void SectionView::resizeEvent(QResizeEvent*)
{
    setContentFrame();
}

// --- the screen ---

BaseTableViewController::BaseTableViewController() = default;

BaseTableViewController::BaseTableViewController(TableViewStyle style) : m_style(style) {}

BaseTableViewController::~BaseTableViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Runs style() through the virtual call, which works for subclasses because the view is made after
// construction. The container is registered as the screen's view first and owns the table as its
// parent.
void BaseTableViewController::loadView()
{
    // The screen's view holds the table, so that a static header can sit beside it.
    auto* container = new QWidget;
    setView(container);
    auto* table = new TableView(style(), container);
    table->setDataSource(this);
    table->setDelegate(this);
    // Plain tables have no separators. Grouped ones take the theme's colour when the theme number
    // is 0 or more, and otherwise pass no colour.
    if (!isGrouped())
        table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    else
        table->setSeparatorColor(CurrentThemeAppearance().theme >= 0
                                     ? std::optional<QColor>(CurrentThemeAppearance().tableSeparatorColor.toQColor())
                                     : std::nullopt);
    table->setGeometry(container->rect());
    m_table = table;
}

// Loads the view if needed, so calling this early triggers loadView. Code that must not cause
// loading uses savedTableView() instead.
TableView* BaseTableViewController::tableView()
{
    loadViewIfNeeded();
    return m_table;
}

QAbstractScrollArea* BaseTableViewController::themedTableView() const
{
    return m_table;
}

// Does nothing before the table exists. Only the spacer's size matters, as it is an empty widget
// that leaves room below the last row.
void BaseTableViewController::setTableFooterSpacer(const QSize& size)
{
    if (!m_table)
        return;
    auto* spacer = new QWidget;
    spacer->resize(size);
    m_table->setTableFooterView(spacer);
}

void BaseTableViewController::doneTapped()
{
    // The second argument is the cancelled flag: false here, true in cancelTapped.
    m_report.report(*this, false);
}

void BaseTableViewController::cancelTapped()
{
    m_report.report(*this, true);
}

void BaseTableViewController::willRelease()
{
    m_report.release(*this);
}

void BaseTableViewController::firstWillAppear()
{
    if (TableView* t = tableView()) {
        t->setBounces(false);
        t->setAlwaysBounceHorizontal(false);
    }
}

// The order matters: theme and frame come before the rows load, and firstWillAppear comes last.
// Rows are therefore requested before that hook runs, so the data they need must be ready earlier.
void BaseTableViewController::viewWillAppear(bool animated)
{
    platform::ViewController::viewWillAppear(animated);
    ViewControllerExtensions::setupTheme(*this);
    updateTableFrameFromStaticHeader();
    // A table shows its rows from its first appearance on, as the platform's does.
    if (m_table && !m_table->hasLoadedData())
        m_table->reloadData();
    if (!m_appeared)
        firstWillAppear();
}

void BaseTableViewController::viewDidAppear(bool animated)
{
    platform::ViewController::viewDidAppear(animated);
    ViewControllerExtensions::trackPageView(*this);
    if (!m_appeared) {
        // Set before the hook, so firstDidAppear already sees appeared() as true.
        m_appeared = true;
        firstDidAppear();
    }
}

void BaseTableViewController::viewWillDisappear(bool animated)
{
    platform::ViewController::viewWillDisappear(animated);
    ViewControllerExtensions::findFirstResponderAndResign(m_table);
}

void BaseTableViewController::viewDidLayoutSubviews()
{
    QWidget* v = viewIfLoaded();
    if (!v || !m_table)
        return;
    const bool landscape = v->width() > v->height();
    // The first layout only records the orientation, since there is nothing to compare with. Going
    // from 320 by 480 to 480 by 320 counts as a turn; a square view counts as portrait.
    const bool turned = m_landscape && *m_landscape != landscape;
    m_landscape = landscape;
    if (m_staticHeader)
        updateTableFrameFromStaticHeader();
    else
        m_table->setGeometry(v->rect());
    // Called after the table has its new frame, so an override of didRotate can measure it.
    if (turned)
        didRotate();
}

void BaseTableViewController::didRotate()
{
    if (platform::NavigationController* nav = navigationController())
        if (QWidget* nv = nav->viewIfLoaded())
            nv->updateGeometry();
}

// --- labels ---

QRectF BaseTableViewController::getCellItemFrame(TableViewCell* cell) const
{
    const QRectF b(QPointF(0, 0), QSizeF(cell->contentView()->size()));
    return b.adjusted(m_horizontalCellPadding, 0, -m_horizontalCellPadding, 0);
}

BaseLabel* BaseTableViewController::labelForCell(TableViewCell* cell, const QString& text)
{
    return labelForCell(cell, text, TableViewCellAccessoryType::DisclosureIndicator, nullptr, nullptr);
}

BaseLabel* BaseTableViewController::labelForCell(TableViewCell* cell, const QString& text,
                                                 TableViewCellAccessoryType accessory)
{
    return labelForCell(cell, text, accessory, nullptr, nullptr);
}

BaseLabel* BaseTableViewController::labelForCell(TableViewCell* cell, const QString& text,
                                                 const platform::ImagePtr& icon)
{
    return labelForCell(cell, text, TableViewCellAccessoryType::DisclosureIndicator, icon, nullptr);
}

BaseLabel* BaseTableViewController::labelForCell(TableViewCell* cell, const QString& text,
                                                 TableViewCellAccessoryType accessory, const platform::ImagePtr& icon,
                                                 CellImageView** iconView)
{
    // Cleared first, so the caller gets a defined value even when there is no icon.
    if (iconView)
        *iconView = nullptr;
    auto* label = new BaseLabel(cell->contentView());
    const QRectF item = getCellItemFrame(cell);
    setFrame(label, item);
    // The label is made while the content view spans the whole cell; the
    // accessory's room is taken later by the content view, which the label follows.
    cell->setAccessoryType(accessory);
    label->setText(text);
    AR::setMask(label, AR::FlexibleWidth | AR::FlexibleHeight);
    if (isGrouped()) {
        label->setTextColor(qcolor(GetThemeTableCellLabelColor(), Qt::black));
        label->setShadowColor(qcolor(GetThemeTableCellLabelShadowColor(), QColor(0, 0, 0, 0)));
    } else {
        label->setTextColor(qcolor(GetThemePlainTableCellLabelColor(), Qt::black));
        label->setShadowColor(qcolor(GetThemePlainTableCellLabelShadowColor(), QColor(0, 0, 0, 0)));
    }
    label->setShadowOffset(QSizeF(0, 1));
    label->show();

    if (icon) {
        // The icon is a square with 10 free above and below: a row 44 high gives a side of 24 at y
        // 10.
        const double side = item.height() - 20;
        auto* container = new CellIconContainer(cell->contentView());
        setFrame(container, QRectF(item.x(), std::floor((item.height() - side) / 2), side, side));
        auto* image = new CellImageView(container);
        image->setGeometry(container->rect());
        AR::setMask(image, AR::FlexibleWidth | AR::FlexibleHeight);
        image->setImage(icon);
        // The text starts 10 after the icon: with an item x of 10 and a side of 24, that is 10 +
        // 24 + 10 = 44.
        const double x = container->geometry().x() + container->geometry().width() + 10;
        setFrame(label, QRectF(x, item.y(), item.width() - x, item.height()));
        container->show();
        image->show();
        if (iconView)
            *iconView = image;
    }
    return label;
}

BaseLabel* BaseTableViewController::labelForSectionHeader(SectionView* header, const QString& text)
{
    auto* label = new BaseLabel;
    label->setFont(GetThemeFontOfSize(15));
    label->setTextColor(qcolor(GetThemeSectionColor(), Qt::darkGray));
    label->setText(text);
    // Font and text are set before this call, because setContainedView measures and places the
    // label at once.
    header->setContainedView(label);
    return label;
}

// The label is made as for a header; the different placement comes from the view's isFooter flag,
// which viewForFooter has already set.
BaseLabel* BaseTableViewController::labelForSectionFooter(SectionView* footer, const QString& text)
{
    return labelForSectionHeader(footer, text);
}

SectionView* BaseTableViewController::viewForHeader()
{
    const double w = m_table ? m_table->width() : 320;
    // The top margin of -1 selects placement from the bottom margin. The width of 320 is used only
    // while there is no table.
    return new SectionView(m_headerHeight, w, -1, m_headerBottomMargin, m_horizontalSectionPadding,
                           m_horizontalSectionPadding);
}

SectionView* BaseTableViewController::viewForFooter()
{
    const double w = m_table ? m_table->width() : 320;
    auto* v = new SectionView(m_footerHeight, w, m_footerTopMargin, -1, m_horizontalSectionPadding,
                              m_horizontalSectionPadding);
    // Must be set before a label is put in, as setContentFrame reads it when placing the label.
    v->setIsFooter(true);
    return v;
}

void BaseTableViewController::disableClip(QWidget*)
{
    // Qt widgets always clip their children to their bounds; labels and icons of
    // the table screens are placed inside their cells, so nothing depends on it.
}

// Makes a new cell on each call and does not reuse old ones. Subclasses can call this and then add
// their labels.
TableViewCell* BaseTableViewController::cellForRowAtIndexPath(TableView& table, const IndexPath&)
{
    auto* cell = new TableViewCell;
    AR::setMask(cell, AR::FlexibleWidth);
    AR::setMask(cell->contentView(), AR::FlexibleWidth);
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    if (!cell->backgroundView())
        cell->setBackgroundView(new QWidget);
    if (isGrouped()) {
        cell->resize(cell->width(), int(m_rowHeight));
        const auto& look = CurrentThemeAppearance();
        cell->setBackgroundColor(look.theme >= 0 ? look.tableCellBackgroundColor.toQColor() : QColor(Qt::white));
    } else {
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->resize(table.width(), int(m_rowHeight));
        cell->setBackgroundColor(std::nullopt);
    }
    // Runs after the resize so that the content view has its final size when getCellItemFrame
    // reads it for the labels.
    cell->layoutContent();
    disableClip(cell);
    return cell;
}

double BaseTableViewController::heightForHeaderInSection(TableView&, int)
{
    return isGrouped() ? m_headerHeight : 1;
}

double BaseTableViewController::heightForFooterInSection(TableView&, int)
{
    return isGrouped() ? m_footerHeight : 1;
}

QWidget* BaseTableViewController::viewForHeaderInSection(TableView&, int)
{
    if (isGrouped())
        return viewForHeader();
    return new QWidget;
}

QWidget* BaseTableViewController::viewForFooterInSection(TableView&, int)
{
    if (isGrouped())
        return viewForFooter();
    return new QWidget;
}

void BaseTableViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    table.deselectRowAtIndexPath(indexPath, true);
}

// --- static header ---

void BaseTableViewController::createStaticHeaderWithHeight(double height)
{
    createStaticHeaderWithHeight(height, false);
}

void BaseTableViewController::createStaticHeaderWithHeight(double height, bool allowLandscapeSide)
{
    m_staticHeaderHeight = height;
    m_allowLandscapeSide = allowLandscapeSide;
    // The old header is deleted later, from the event loop, so this method can be called from a
    // handler of a control inside that header.
    if (m_staticHeader)
        m_staticHeader->deleteLater();
    containTableView();
    QWidget* v = view();
    auto* header = new QWidget(v);
    paintBackground(header, brushOf(GetThemeBackgroundColor(), Qt::white));
    header->show();
    m_staticHeader = header;
    updateTableFrameFromStaticHeader();
}

void BaseTableViewController::createStaticHeaderWithHeightForcingLandscapeSide(double height,
                                                                               bool forceLandscapeSide)
{
    // Set before the header is made, because creating it computes the frames at once. The other
    // create methods leave this flag alone, so it stays in force for headers made after this one.
    m_forceLandscapeSide = forceLandscapeSide;
    createStaticHeaderWithHeight(height, false);
}

void BaseTableViewController::containTableView()
{
    // The table already lives in the screen's own container view; it only
    // takes the theme's background.
    if (QWidget* v = view())
        paintBackground(v, brushOf(GetThemeBackgroundColor(), Qt::white));
}

// Splits the view between header and table without overlap. A negative height is counted from the
// far edge: -100 in a view 480 high gives a header of 380 and leaves 100 for the table. When the
// header sits beside the table, the same value is used as its width.
void BaseTableViewController::updateTableFrameFromStaticHeader()
{
    QWidget* v = viewIfLoaded();
    if (!m_staticHeader || !v || !m_table)
        return;
    const double vw = v->width(), vh = v->height();
    const bool beside = m_forceLandscapeSide || (vw > vh && m_allowLandscapeSide);
    if (beside) {
        const double w = m_staticHeaderHeight < 0 ? vw + m_staticHeaderHeight : m_staticHeaderHeight;
        setFrame(m_staticHeader, QRectF(0, 0, w, vh));
        setFrame(m_table, QRectF(w, 0, vw - w, vh));
    } else {
        const double h = m_staticHeaderHeight < 0 ? vh + m_staticHeaderHeight : m_staticHeaderHeight;
        setFrame(m_staticHeader, QRectF(0, 0, vw, h));
        setFrame(m_table, QRectF(0, h, vw, vh - h));
    }
    // The header must lie above the table, or the table would cover the shadow that falls on it.
    m_staticHeader->raise();
    setupHeaderShadow();
}

void BaseTableViewController::setupHeaderShadow()
{
    if (!m_staticHeader || !m_table)
        return;
    // Read from the table's position, so the table has to be placed before this runs. The shadow
    // then falls to the right or downwards, towards the table.
    const bool beside = m_table->x() > 0;
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(m_staticHeader->graphicsEffect());
    // Layout passes call this again and again, so an existing effect is reused. The header owns
    // the effect once it is set.
    if (!shadow) {
        shadow = new QGraphicsDropShadowEffect(m_staticHeader);
        m_staticHeader->setGraphicsEffect(shadow);
    }
    QColor grey(Qt::gray);
    grey.setAlphaF(0.8);
    shadow->setColor(grey);
    shadow->setBlurRadius(2);
    shadow->setOffset(beside ? QPointF(1, 0) : QPointF(0, 1));
}

// Without a header the value is dropped, not kept for a later one. The final geometry comes from
// updateTableFrameFromStaticHeader, which may use the value as a width.
void BaseTableViewController::setStaticHeaderHeight(double height)
{
    if (!m_staticHeader)
        return;
    m_staticHeaderHeight = height;
    m_staticHeader->resize(m_staticHeader->width(), int(std::lround(height)));
    updateTableFrameFromStaticHeader();
}

} // namespace inkora
