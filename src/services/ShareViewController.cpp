/*
 * Builds the list of share targets and feeds it to the grid. firstWillAppear fills the lists
 * through setupItems, then becomes the grid's delegate, which asks for the item count and for each
 * item's view. A tap stores the target number and ends with Done. The return text and picture must
 * be set before the first appearance, because setupItems reads them then.
 */
#include "services/ShareViewController.h"

#ifndef INKORA_EXTENSION

#include "platform/foundation/Strings.h"
#include "settings/Theme.h"
#include "ui/ViewControllerExtensions.h"

#include <QPointer>

namespace inkora {

void ShareViewController::add(const QString& caption, const QVariant& image, int service)
{
    // The three lists are parallel: one index addresses the caption, icon and target of an item,
    // so they must grow together.
    m_captions.append(caption);
    m_images.append(image);
    m_services.append(service);
}

void ShareViewController::setupItems()
{
    // Starting from empty lists lets setupItems run again without doubling the items.
    m_captions.clear();
    m_images.clear();
    m_services.clear();
    m_pictures.clear();

    // The way back to the program that handed the picture over.
    if (!m_returnUrlText.isEmpty() && m_returnUrlImage) {
        // The picture goes in before its number is taken, so the first one is stored as -1, never
        // 0, which would read as a theme number.
        m_pictures.append(m_returnUrlImage);
        add(m_returnUrlText, QVariant::fromValue(-qint64(m_pictures.size())), ReturnUrl);
    }
    if (hasDocumentMenu())
        add(QStringLiteral("OtherApps"), qint64(112), OtherApps);
    // The T-shirt item needs its service's own caption and icon, which this
    // program does not carry: it is left out, as in the sibling product.

    const bool airDrop = canAirDrop();
    add(QStringLiteral("CameraRoll"), qint64(88), CameraRoll);
    // The target number stays AirDrop in both cases; only caption and icon change. With
    // canAirDrop() false the item shows "TextMessage" and icon 99.
    add(airDrop ? QStringLiteral("Title_MessageOrAirDrop") : QStringLiteral("TextMessage"),
        qint64(airDrop ? 87 : 99), AirDrop);
    add(QStringLiteral("Tweet"), qint64(101), Twitter);
    add(QStringLiteral("Facebook"), qint64(92), Facebook);
    add(QStringLiteral("Dropbox"), qint64(90), Dropbox);
    add(QStringLiteral("Instagram"), qint64(94), Instagram);
    add(QStringLiteral("Title_SketchBook"), qint64(97), Sketchbook);
    add(QStringLiteral("Copy"), qint64(89), Copy);
    add(QStringLiteral("Email"), qint64(91), Email);
    add(QStringLiteral("Flickr"), qint64(93), Flickr);
    add(QStringLiteral("Print"), qint64(95), Print);
    add(QStringLiteral("Tumblr"), qint64(100), Tumblr);

    // False here, so the grid ends with Tumblr: 13 items, or 14 with the return item.
    if (hasComposeSheets()) {
        add(QStringLiteral("SinaWeibo"), qint64(96), SinaWeibo);
        add(QStringLiteral("TencentWeibo"), qint64(98), TencentWeibo);
    }
}

platform::ConstImagePtr ShareViewController::imageAt(int index) const
{
    if (index < 0 || index >= m_images.size())
        return nullptr;
    const qint64 n = m_images[index].toLongLong();
    if (n < 0) {
        // Reverses the numbering of setupItems: -1 gives index 0, -2 gives index 1.
        const int picture = int(-n - 1);
        return picture < m_pictures.size() ? m_pictures[picture] : nullptr;
    }
    return GetThemeImage(n);
}

void ShareViewController::firstWillAppear()
{
    GridViewController::firstWillAppear();
    setupItems();
    gridView()->setDelegate(this);
    // The grid keeps this block, so the guarded pointer turns a tap after the controller's
    // destruction into a no-op.
    QPointer<ShareViewController> self(this);
    gridView()->setSelectedBlock([self](PagingGridViewContentView* contentView) {
        if (!self || !contentView)
            return;
        // The tag is the target number, not the position: without a return item, the second cell
        // is CameraRoll and gives 5. It is stored before doneTapped so that whoever handles Done
        // can read it.
        self->m_pickedService = contentView->tag();
        self->doneTapped();
    });
    ViewControllerExtensions::addCancelButton(*this);
}

int ShareViewController::numberOfViewsForPagingGridView(PagingGridView&)
{
    return int(m_captions.size());
}

PagingGridViewContentView* ShareViewController::contentViewForPagingGridView(PagingGridView&, int index)
{
    if (index < 0 || index >= m_captions.size())
        return nullptr;
    // The return caption is the calling program's own text, shown as it is.
    const QString caption = m_services[index] == ReturnUrl ? m_captions[index] : platform::localized(m_captions[index]);
    return contentViewForImage(imageAt(index), caption, ViewContentMode::ScaleAspectFit, m_services[index]);
}

} // namespace inkora

#endif
