/*
 * Stores what a popup points at as one kind plus the matching value. A null item, view or toolbar
 * gives an anchor of kind None, while a dictionary is accepted as it is and its entries are
 * checked when read.
 */
#include "platform/uikit/Anchor.h"

#include "platform/uikit/Bars.h"

namespace inkora::platform {

Anchor::Anchor(const BarButtonItem::Ptr& item) : m_kind(item ? Kind::BarButtonItem : Kind::None), m_item(item) {}

Anchor::Anchor(QWidget* view) : m_kind(view ? Kind::View : Kind::None), m_view(view) {}

Anchor::Anchor(const QVariantMap& dictionary) : m_kind(Kind::Dictionary), m_dict(dictionary) {}

Anchor Anchor::fromRect(const QRectF& rect, QWidget* view)
{
    QVariantMap d;
    d.insert(QStringLiteral("Rect"), rect);
    // Stored as a QObject pointer, which is the form dictionaryView() checks for. Without a view
    // the entry is left out.
    if (view)
        d.insert(QStringLiteral("View"), QVariant::fromValue<QObject*>(view));
    return Anchor(d);
}

Anchor Anchor::fromToolbar(Toolbar* toolbar)
{
    Anchor a;
    if (toolbar) {
        a.m_kind = Kind::Toolbar;
        a.m_view = toolbar;
    }
    return a;
}

Toolbar* Anchor::toolbar() const
{
    return m_kind == Kind::Toolbar ? qobject_cast<Toolbar*>(m_view.data()) : nullptr;
}

std::optional<QRectF> Anchor::dictionaryRect() const
{
    const QVariant v = m_dict.value(QStringLiteral("Rect"));
    if (v.typeId() == QMetaType::QRectF)
        return v.toRectF();
    // Integer rectangles are accepted too and widened.
    if (v.typeId() == QMetaType::QRect)
        return QRectF(v.toRect());
    return std::nullopt;
}

QWidget* Anchor::dictionaryView() const
{
    const QVariant v = m_dict.value(QStringLiteral("View"));
    // An entry of another type, such as a string, gives null.
    if (!v.isValid() || !(v.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return qobject_cast<QWidget*>(v.value<QObject*>());
}

} // namespace inkora::platform
