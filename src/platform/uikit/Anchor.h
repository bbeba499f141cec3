#pragma once
#include "platform/uikit/BarButtonItem.h"

#include <QPointer>
#include <QRectF>
#include <QVariantMap>
#include <QWidget>

#include <optional>

namespace inkora::platform {

class Toolbar;

// Where a popup points: a bar button item, a view (its frame in its parent),
// a dictionary {"Rect": rectangle, "View": the view the rectangle lies in}, or
// (for action sheets) a toolbar. Features pass the anchor of the tapped
// control on unchanged.
class Anchor {
public:
    enum class Kind { None, BarButtonItem, View, Dictionary, Toolbar };

    Anchor() = default;
    Anchor(const BarButtonItem::Ptr& item);
    Anchor(QWidget* view);
    Anchor(const QVariantMap& dictionary);
    static Anchor fromRect(const QRectF& rect, QWidget* view);
    static Anchor fromToolbar(Toolbar* toolbar);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::None; }
    BarButtonItem::Ptr barButtonItem() const { return m_item; }
    QWidget* view() const { return m_view; }
    QVariantMap dictionary() const { return m_dict; }
    Toolbar* toolbar() const;

    // The dictionary's entries, each only when present with the right type.
    std::optional<QRectF> dictionaryRect() const;
    QWidget* dictionaryView() const;

private:
    Kind m_kind = Kind::None;
    BarButtonItem::Ptr m_item;
    QPointer<QWidget> m_view;
    QVariantMap m_dict;
};

} // namespace inkora::platform
