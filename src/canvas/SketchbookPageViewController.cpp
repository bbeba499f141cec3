/*
 * Fills one page of a grid with sketchbook thumbnails and turns touches on them into opening or
 * deleting a drawing. The grid asks for cells by index, m_offset maps each index onto the shared
 * store's list, and the entry found there travels with its cell as user info. A tap or a long
 * press remembers the cell and shows a bubble. The bubble's answer arrives in
 * balloonetDidSelectItem, which hands the entry to m_book or deletes it from the store and has
 * m_book reload.
 */
#include "canvas/SketchbookPageViewController.h"

#ifndef INKORA_EXTENSION

#include "canvas/SketchbookViewController.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/ViewHelpers.h"
#include "base/DeviceHardware.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>

namespace inkora {

SketchbookPageViewController::SketchbookPageViewController() = default;

SketchbookPageViewController::~SketchbookPageViewController()
{
    // The bubbles are shown in the parent's view when there is one, so they can still be open when
    // this page goes. Clearing the delegate keeps them from calling a destroyed page.
    for (Balloonet* b : {m_selectPopover.data(), m_deletePopover.data()})
        if (b)
            b->setDelegate(nullptr);
}

void SketchbookPageViewController::setPageIndex(int index)
{
    m_pageIndex = index;
    view()->setProperty("tag", index);
}

void SketchbookPageViewController::firstWillAppear()
{
    GridViewController::firstWillAppear();
    platform::view::setOpaque(view(), false);
    view()->setAutoFillBackground(false);
    gridView()->setDelegate(this);
    // The grid keeps these blocks, so they hold a guarded pointer and do nothing once the page is
    // gone.
    QPointer<SketchbookPageViewController> self(this);
    gridView()->setSelectedBlock([self](PagingGridViewContentView* v) {
        if (self)
            self->cellTapped(v);
    });
    gridView()->setLongTapBlock([self](PagingGridViewContentView* v) {
        if (self)
            self->cellLongPressed(v);
    });
}

int SketchbookPageViewController::numberOfViewsForPagingGridView(PagingGridView&)
{
    return m_rows * m_columns;
}

PagingGridViewContentView* SketchbookPageViewController::contentViewForPagingGridView(PagingGridView&, int index)
{
    const QList<SketchbookEntryPtr>& entries = SketchbookHelper::sharedInstance().sketches();
    // With an offset of 12, index 3 is entry 15; if only 14 entries exist, that slot becomes an
    // empty cell.
    const int position = m_offset + index;
    if (position >= 0 && position < entries.size()) {
        const SketchbookEntryPtr& entry = entries[position];
        // A missing thumbnail leaves the picture out; the caption still shows.
        const platform::ImagePtr thumb =
            platform::ImageIO::readFile(SketchbookHelper::getThumbnailFileNameForEntry(*entry));
        PagingGridViewContentView* v = contentViewForImage(thumb, entry->title, ViewContentMode::ScaleAspectFit, index);
        // The cell shares ownership of its entry, so a tap still finds the right one after the
        // store's list has been reordered. Empty slots carry none, which is how entryOf tells them
        // apart.
        v->setUserInfo(QVariant::fromValue(entry));
        return v;
    }
    // An empty slot that cannot be touched.
    auto* empty = new PagingGridViewContentView;
    platform::view::setUserInteractionEnabled(empty, false);
    return empty;
}

void SketchbookPageViewController::styleCaption(BaseLabel& label)
{
    label.setTextColor(platform::Color::blackColor());
    label.setOutlineColor(std::nullopt);
    label.setOutlineSize(0);
    label.setShadowColor(platform::Color::whiteColor());
    label.setShadowOffset(QSizeF(0, 1));
}

double SketchbookPageViewController::itemWidth()
{
    if (m_columns <= 0)
        return 0;
    // Padding stands between the columns and at both edges, hence one more gap than columns. A
    // view 768 wide with 3 columns and padding 75 gives (768 - 300) / 3 = 156.
    return (view()->width() - horizontalPadding() * (m_columns + 1)) / m_columns;
}

double SketchbookPageViewController::itemHeight()
{
    if (m_rows <= 0)
        return 0;
    return (view()->height() - verticalPadding() * (m_rows + 1)) / m_rows;
}

double SketchbookPageViewController::horizontalPadding()
{
    // A square view counts as landscape and gets the narrower padding.
    const bool portrait = view()->height() > view()->width();
    if (DeviceHardware::isIPad())
        return portrait ? 75 : 50;
    return portrait ? 35 : 25;
}

double SketchbookPageViewController::verticalPadding()
{
    return DeviceHardware::isIPad() ? 20 : 10;
}

double SketchbookPageViewController::captionHeight()
{
    return DeviceHardware::isIPad() ? 50 : 35;
}

SketchbookEntryPtr SketchbookPageViewController::entryOf(const PagingGridViewContentView* contentView)
{
    if (!contentView)
        return nullptr;
    return contentView->userInfo().value<SketchbookEntryPtr>();
}

QPointF SketchbookPageViewController::popoverPointFor(PagingGridViewContentView* contentView, QWidget** inView) const
{
    // The cell's centre, in the view of the page's parent (the page turner).
    QWidget* target = parentViewController() ? parentViewController()->view() : viewIfLoaded();
    *inView = target;
    QWidget* cell = contentView->parentWidget() ? contentView->parentWidget() : contentView;
    // geometry() is in the parent's coordinates, so the centre is mapped from the parent and not
    // from the cell itself.
    const QPointF centre = QRectF(contentView->geometry()).center();
    return QPointF(cell->mapTo(target, centre.toPoint()));
}

void SketchbookPageViewController::cellTapped(PagingGridViewContentView* contentView)
{
    if (!entryOf(contentView))
        return;
    // The bubble's callback brings only the bubble and the chosen text, so the cell has to be
    // remembered here.
    m_contentViewFromPopover = contentView;
    QWidget* inView = nullptr;
    const QPointF point = popoverPointFor(contentView, &inView);
    m_selectPopover = Balloonet::showPopoverAtPoint(
        point, inView, platform::localized(QStringLiteral("Text_NewDrawingConfirm")),
        QStringList{platform::localized(QStringLiteral("Cancel")), platform::localized(QStringLiteral("OK"))}, QList<int>{},
        this);
}

void SketchbookPageViewController::cellLongPressed(PagingGridViewContentView* contentView)
{
    if (!entryOf(contentView))
        return;
    m_contentViewFromPopover = contentView;
    QWidget* inView = nullptr;
    const QPointF point = popoverPointFor(contentView, &inView);
    m_deletePopover = Balloonet::showPopoverAtPoint(
        point, inView, QStringList{platform::localized(QStringLiteral("Delete"))}, QList<int>{}, this);
}

void SketchbookPageViewController::balloonetDidSelectItem(Balloonet& balloonet, const QString& item)
{
    // Cell and entry are taken out before acting, because a deletion reloads the book and may
    // destroy the cell. The shared entry survives that.
    QPointer<PagingGridViewContentView> contentView = m_contentViewFromPopover;
    const SketchbookEntryPtr entry = entryOf(contentView);
    m_contentViewFromPopover = nullptr;
    // Acting on the choice may also destroy the bubble, so it is checked again before being
    // dismissed.
    QPointer<Balloonet> bubble(&balloonet);
    if (&balloonet == m_selectPopover && item == platform::localized(QStringLiteral("OK"))) {
        if (m_book && entry)
            m_book->dismissWithEntry(entry);
    } else if (&balloonet == m_deletePopover) {
        // This bubble has a single item, so its text needs no check. Cancel in the other bubble
        // matches neither branch and only dismisses.
        if (entry)
            deleteContentView(contentView);
    }
    if (bubble)
        bubble->dismiss(true);
}

void SketchbookPageViewController::balloonetDidDismiss(Balloonet& balloonet)
{
    if (&balloonet == m_selectPopover)
        m_selectPopover = nullptr;
    if (&balloonet == m_deletePopover)
        m_deletePopover = nullptr;
}

void SketchbookPageViewController::deleteContentView(PagingGridViewContentView* contentView)
{
    const SketchbookEntryPtr entry = entryOf(contentView);
    if (!entry)
        return;
    // If the index cannot be written, the store keeps the entry and its files, and the reload
    // shows it again.
    SketchbookHelper::sharedInstance().deleteEntry(entry);
    if (m_book)
        m_book->reloadData();
}

} // namespace inkora

#endif // INKORA_EXTENSION
