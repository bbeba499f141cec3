/*
 * Holds what a bar shows for its buttons and what a screen puts in its navigation bar, without
 * drawing anything. Factories fill a new item directly; the setters here store a value and emit
 * changed(), to which the rendering button listens. displayTitle() and displayIcon() merge an
 * item's own content with defaults for its system kind, and a press comes back through trigger().
 * The views are held by QPointer, so a widget deleted elsewhere reads as null.
 */
#include "platform/uikit/BarButtonItem.h"

#include "platform/foundation/Strings.h"
#include "platform/uikit/ViewHelpers.h"

namespace inkora::platform {

BarButtonItem::BarButtonItem() = default;

BarButtonItem::~BarButtonItem()
{
    // A custom view that no bar holds any more belongs to the item.
    if (m_customView && !m_customView->parent())
        delete m_customView.data();
}

BarButtonItem::Ptr BarButtonItem::withTitle(const QString& title, Style style, Action action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_title = title;
    item->m_style = style;
    item->m_action = std::move(action);
    return item;
}

BarButtonItem::Ptr BarButtonItem::withImage(const QIcon& image, Style style, Action action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_image = image;
    item->m_style = style;
    item->m_action = std::move(action);
    return item;
}

BarButtonItem::Ptr BarButtonItem::withSystemItem(SystemItem system, Action action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_system = system;
    // Done gets the style that BarItemButton draws in bold; the other kinds, spaces included, get
    // Bordered.
    item->m_style = system == SystemItem::Done ? Style::Done : Style::Bordered;
    item->m_action = std::move(action);
    return item;
}

BarButtonItem::Ptr BarButtonItem::withCustomView(QWidget* view)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_customView = view;
    return item;
}

BarButtonItem::Ptr BarButtonItem::flexibleSpace()
{
    return withSystemItem(SystemItem::FlexibleSpace);
}

BarButtonItem::Ptr BarButtonItem::fixedSpace(double width)
{
    auto item = withSystemItem(SystemItem::FixedSpace);
    item->m_width = width;
    return item;
}

void BarButtonItem::setTitle(const QString& t)
{
    if (t == m_title)
        return;
    m_title = t;
    emit changed();
}

void BarButtonItem::setImage(const QIcon& icon)
{
    // QIcon has no equality operator, so unlike setTitle() this emits even for the same icon.
    m_image = icon;
    emit changed();
}

void BarButtonItem::setStyle(Style s)
{
    if (s == m_style)
        return;
    m_style = s;
    emit changed();
}

void BarButtonItem::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    emit changed();
}

void BarButtonItem::setTintColor(std::optional<QColor> c)
{
    // An empty value hands the colour back to the bar: BarItemButton::refresh() then uses the
    // bar's tint.
    m_tint = c;
    emit changed();
}

void BarButtonItem::setWidth(double w)
{
    // For a button, zero or less means natural width with a minimum of 32. For a fixed space,
    // Bar::fillRow() reads the width when it builds the row.
    m_width = w;
    emit changed();
}

void BarButtonItem::setToolTip(const QString& t)
{
    m_toolTip = t;
    emit changed();
}

void BarButtonItem::setCustomView(QWidget* v)
{
    m_customView = v;
    emit changed();
}

void BarButtonItem::trigger()
{
    if (!m_enabled || !m_action)
        return;
    // Keep the item alive while its action runs (the action may replace the bar's items).
    auto keep = m_action;
    // The copy also lets the action call setAction() on its own item without destroying the
    // function that is running.
    keep(*this);
}

QString BarButtonItem::displayTitle() const
{
    // A title set on the item wins over the system one. Kinds outside the switch give an empty
    // text, so a plain Add item shows as an icon alone.
    if (!m_title.isEmpty())
        return m_title;
    switch (m_system) {
    case SystemItem::Done:
        return localized(QStringLiteral("Done"));
    case SystemItem::Cancel:
        return localized(QStringLiteral("Cancel"));
    case SystemItem::Edit:
        return localized(QStringLiteral("Edit"));
    case SystemItem::Save:
        return localized(QStringLiteral("Save"));
    default:
        return {};
    }
}

QIcon BarButtonItem::displayIcon() const
{
    if (!m_image.isNull())
        return m_image;
    // Kinds shown as a word, such as Done and Save, reach the default and leave name null, which
    // gives an empty icon.
    const char* name = nullptr;
    switch (m_system) {
    case SystemItem::Add: name = "list-add"; break;
    case SystemItem::Compose: name = "document-edit"; break;
    case SystemItem::Reply: name = "mail-reply-sender"; break;
    case SystemItem::Action: name = "document-send"; break;
    case SystemItem::Organize: name = "folder"; break;
    case SystemItem::Bookmarks: name = "bookmark-new"; break;
    case SystemItem::Search: name = "edit-find"; break;
    case SystemItem::Refresh: name = "view-refresh"; break;
    case SystemItem::Stop: name = "process-stop"; break;
    case SystemItem::Camera: name = "camera-photo"; break;
    case SystemItem::Trash: name = "user-trash"; break;
    case SystemItem::Play: name = "media-playback-start"; break;
    case SystemItem::Pause: name = "media-playback-pause"; break;
    case SystemItem::Rewind: name = "media-seek-backward"; break;
    case SystemItem::FastForward: name = "media-seek-forward"; break;
    case SystemItem::Undo: name = "edit-undo"; break;
    case SystemItem::Redo: name = "edit-redo"; break;
    default: break;
    }
    return name ? themeIcon(QString::fromLatin1(name)) : QIcon();
}

QWidget* BarButtonItem::view() const
{
    // A custom view counts as shown once it has a parent widget; Bar::fillRow() takes the parent
    // away when it clears the row.
    if (m_customView && m_customView->parentWidget())
        return m_customView;
    return m_rendered;
}

void NavigationItem::setTitle(const QString& t)
{
    if (t == m_title)
        return;
    m_title = t;
    emit changed();
}

void NavigationItem::setTitleView(QWidget* v)
{
    m_titleView = v;
    emit changed();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem::Ptr item, bool animated)
{
    // A null item becomes an empty list, not a list holding null, so leftBarButtonItems() is empty
    // after clearing.
    setLeftBarButtonItems(item ? BarButtonItems{item} : BarButtonItems{}, animated);
}

void NavigationItem::setRightBarButtonItem(BarButtonItem::Ptr item, bool animated)
{
    setRightBarButtonItems(item ? BarButtonItems{item} : BarButtonItems{}, animated);
}

void NavigationItem::setLeftBarButtonItems(const BarButtonItems& items, bool)
{
    // The animated flag is ignored; the new list is stored at once.
    m_left = items;
    emit changed();
}

void NavigationItem::setRightBarButtonItems(const BarButtonItems& items, bool)
{
    m_right = items;
    emit changed();
}

void NavigationItem::setHidesBackButton(bool on)
{
    m_hidesBack = on;
    emit changed();
}

void NavigationItem::setBackButtonTitle(const QString& t)
{
    m_backTitle = t;
    emit changed();
}

} // namespace inkora::platform
