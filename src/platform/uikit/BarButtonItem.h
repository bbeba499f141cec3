#pragma once
#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace inkora::platform {

// One button (or space) of a navigation bar or toolbar. The bar that shows the
// item renders it and keeps it up to date; `view()` is the widget it made.
class BarButtonItem : public QObject {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<BarButtonItem>;
    using Action = std::function<void(BarButtonItem& sender)>;

    // The system kinds, numbered as the platform numbers them.
    enum class SystemItem {
        None = -1,
        Done = 0,
        Cancel = 1,
        Edit = 2,
        Save = 3,
        Add = 4,
        FlexibleSpace = 5,
        FixedSpace = 6,
        Compose = 7,
        Reply = 8,
        Action = 9,
        Organize = 10,
        Bookmarks = 11,
        Search = 12,
        Refresh = 13,
        Stop = 14,
        Camera = 15,
        Trash = 16,
        Play = 17,
        Pause = 18,
        Rewind = 19,
        FastForward = 20,
        Undo = 21,
        Redo = 22,
    };
    enum class Style { Plain = 0, Bordered = 1, Done = 2 };

    static Ptr withTitle(const QString& title, Style style = Style::Plain, Action action = {});
    static Ptr withImage(const QIcon& image, Style style = Style::Plain, Action action = {});
    static Ptr withSystemItem(SystemItem item, Action action = {});
    static Ptr withCustomView(QWidget* view);
    static Ptr flexibleSpace();
    static Ptr fixedSpace(double width);

    BarButtonItem();
    ~BarButtonItem() override;

    QString title() const { return m_title; }
    void setTitle(const QString& t);
    QIcon image() const { return m_image; }
    void setImage(const QIcon& icon);
    SystemItem systemItem() const { return m_system; }
    Style style() const { return m_style; }
    void setStyle(Style s);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on);
    std::optional<QColor> tintColor() const { return m_tint; }
    void setTintColor(std::optional<QColor> c);
    double width() const { return m_width; }
    void setWidth(double w);
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }
    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString& t);

    // A view shown instead of a button; the item keeps it while it is not in a bar.
    QWidget* customView() const { return m_customView; }
    void setCustomView(QWidget* v);

    Action action() const { return m_action; }
    void setAction(Action a) { m_action = std::move(a); }
    // What a press does: runs the action when the item is enabled.
    void trigger();

    bool isSpace() const { return m_system == SystemItem::FlexibleSpace || m_system == SystemItem::FixedSpace; }
    // The text and icon a bar shows for the item (system items included).
    QString displayTitle() const;
    QIcon displayIcon() const;

    // The widget a bar made for the item (or the custom view), while shown.
    QWidget* view() const;
    void setRenderedView(QWidget* w) { m_rendered = w; }

signals:
    void changed();

private:
    QString m_title;
    QIcon m_image;
    SystemItem m_system = SystemItem::None;
    Style m_style = Style::Plain;
    bool m_enabled = true;
    std::optional<QColor> m_tint;
    double m_width = 0;
    int m_tag = 0;
    QString m_toolTip;
    QPointer<QWidget> m_customView;
    QPointer<QWidget> m_rendered;
    Action m_action;
};

using BarButtonItems = QList<BarButtonItem::Ptr>;

// What a screen shows in the navigation bar while it is on top.
class NavigationItem : public QObject {
    Q_OBJECT
public:
    QString title() const { return m_title; }
    void setTitle(const QString& t);
    QWidget* titleView() const { return m_titleView; }
    void setTitleView(QWidget* v);
    BarButtonItems leftBarButtonItems() const { return m_left; }
    BarButtonItems rightBarButtonItems() const { return m_right; }
    BarButtonItem::Ptr leftBarButtonItem() const { return m_left.isEmpty() ? nullptr : m_left.first(); }
    BarButtonItem::Ptr rightBarButtonItem() const { return m_right.isEmpty() ? nullptr : m_right.first(); }
    void setLeftBarButtonItem(BarButtonItem::Ptr item, bool animated = false);
    void setRightBarButtonItem(BarButtonItem::Ptr item, bool animated = false);
    void setLeftBarButtonItems(const BarButtonItems& items, bool animated = false);
    void setRightBarButtonItems(const BarButtonItems& items, bool animated = false);
    bool hidesBackButton() const { return m_hidesBack; }
    void setHidesBackButton(bool on);
    // The title of the back button that leads back to this screen (empty: its title).
    QString backButtonTitle() const { return m_backTitle; }
    void setBackButtonTitle(const QString& t);

signals:
    void changed();

private:
    QString m_title;
    QPointer<QWidget> m_titleView;
    BarButtonItems m_left;
    BarButtonItems m_right;
    bool m_hidesBack = false;
    QString m_backTitle;
};

} // namespace inkora::platform
