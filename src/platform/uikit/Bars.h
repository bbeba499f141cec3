#pragma once
#include "platform/uikit/BarButtonItem.h"

#include <QColor>
#include <QImage>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace inkora::platform {

// The look of a bar. Each bar class has one class-wide appearance that new bars
// copy; `updateFromAppearanceProxy` of the bars copies it again onto an
// existing bar (after a theme change).
struct BarAppearance {
    std::optional<QColor> barTintColor;
    std::optional<QColor> backgroundColor;
    QImage backgroundImage;
    std::optional<QColor> tintColor;
    // navigation bars only
    std::optional<QFont> titleFont;
    std::optional<QColor> titleColor;
    QImage shadowImage;
};

// The widget a bar shows for one bar button item.
class BarItemButton : public QToolButton {
    Q_OBJECT
public:
    BarItemButton(BarButtonItem::Ptr item, QWidget* parent);
    ~BarItemButton() override;
    BarButtonItem* item() const { return m_item.get(); }
    void refresh(const std::optional<QColor>& barTint);

private:
    BarButtonItem::Ptr m_item;
    std::optional<QColor> m_barTint;
};

// Shared base of the toolbar and the navigation bar: background, tint and
// the row of item widgets.
class Bar : public QWidget {
    Q_OBJECT
public:
    explicit Bar(QWidget* parent = nullptr);

    BarAppearance barAppearance() const { return m_look; }
    void setBarAppearance(const BarAppearance& look);
    void setTranslucentBackground(bool on);
    bool hasTranslucentBackground() const { return m_translucent; }

protected:
    void paintEvent(QPaintEvent* e) override;
    // Rebuilds the widgets of a row of items into `layout` (spaces included).
    void fillRow(QHBoxLayout* layout, const BarButtonItems& items);
    virtual void appearanceChanged() {}
    virtual bool hairlineAtTop() const = 0;

    BarAppearance m_look;
    bool m_translucent = false;
};

// The bottom bar of a navigation controller (or any screen).
class Toolbar : public Bar {
    Q_OBJECT
public:
    explicit Toolbar(QWidget* parent = nullptr);
    static BarAppearance& appearance();
    void updateFromAppearanceProxy();

    BarButtonItems items() const { return m_items; }
    void setItems(const BarButtonItems& items, bool animated = false);

    QSize sizeHint() const override;

signals:
    void itemsChanged();

protected:
    bool hairlineAtTop() const override { return true; }

private:
    QHBoxLayout* m_row;
    BarButtonItems m_items;
};

// The top bar of a navigation controller: back button, left items, title
// (or title view) and right items of the top screen.
class NavigationBar : public Bar {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget* parent = nullptr);
    static BarAppearance& appearance();
    void updateFromAppearanceProxy();

    // What the bar shows; the navigation controller sets it.
    void setContents(const QString& title, QWidget* titleView, const BarButtonItems& left,
                     const BarButtonItems& right, const BarButtonItem::Ptr& back);
    QString title() const;
    QLabel* titleLabel() const { return m_titleLabel; }
    QWidget* titleView() const { return m_titleView; }
    BarButtonItem::Ptr backItem() const { return m_back; }
    BarButtonItems leftItems() const { return m_left; }
    BarButtonItems rightItems() const { return m_right; }

    QSize sizeHint() const override;

protected:
    bool hairlineAtTop() const override { return false; }
    void resizeEvent(QResizeEvent* e) override;
    void appearanceChanged() override;

private:
    void centreTitle();

    QHBoxLayout* m_leftRow;
    QHBoxLayout* m_rightRow;
    QWidget* m_leftBox;
    QWidget* m_rightBox;
    QLabel* m_titleLabel;
    QPointer<QWidget> m_titleView;
    BarButtonItems m_left;
    BarButtonItems m_right;
    BarButtonItem::Ptr m_back;
};

} // namespace inkora::platform
