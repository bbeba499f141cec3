#pragma once
#include "platform/uikit/BarButtonItem.h"

#include <QList>
#include <QPointer>

namespace inkora {

namespace platform {
class NavigationController;
class Toolbar;
} // namespace platform

// A stack of toolbar item sets over a navigation controller's toolbar: an
// editing mode pushes its tools and pops them to give the previous ones back.
// While more than one set is stacked, the top screen's navigation items and
// title are disabled.
class UIToolbarWrapper {
public:
    explicit UIToolbarWrapper(platform::NavigationController* navigationController);

    platform::NavigationController* navigationController() const { return m_nav; }
    platform::Toolbar* toolbar() const { return m_toolbar; }
    const QList<platform::BarButtonItems>& itemHistory() const { return m_history; }
    bool allowEmpty() const { return m_allowEmpty; }
    void setAllowEmpty(bool on) { m_allowEmpty = on; }

    void pushItems(const platform::BarButtonItems& items, bool animated);
    void popItemsAnimated(bool animated);
    void replaceWithItems(const platform::BarButtonItems& items, bool animated);
    bool stacked() const { return m_history.size() > 1; }
    void enableItems(bool enable);

private:
    void show(const platform::BarButtonItems& items, bool animated);

    QPointer<platform::NavigationController> m_nav;
    QPointer<platform::Toolbar> m_toolbar;
    QList<platform::BarButtonItems> m_history;
    bool m_allowEmpty = false;
};

} // namespace inkora
