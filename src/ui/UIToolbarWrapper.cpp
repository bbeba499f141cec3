/*
 * Keeps a history of toolbar item sets and shows the newest one on the navigation controller's
 * toolbar. Pushing, popping and replacing change the history first and then hand its last set to
 * the toolbar. Push and pop finish by enabling the top screen's navigation items only while fewer
 * than two sets remain.
 */
#include "ui/UIToolbarWrapper.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewHelpers.h"

namespace inkora {

UIToolbarWrapper::UIToolbarWrapper(platform::NavigationController* nav)
    : m_nav(nav), m_toolbar(nav ? nav->toolbar() : nullptr)
{
}

void UIToolbarWrapper::show(const platform::BarButtonItems& items, bool animated)
{
    if (m_toolbar)
        m_toolbar->setItems(items, animated);
}

void UIToolbarWrapper::pushItems(const platform::BarButtonItems& items, bool animated)
{
    m_history.append(items);
    show(items, animated);
    enableItems(m_history.size() < 2);
}

void UIToolbarWrapper::popItemsAnimated(bool animated)
{
    // With one set left and m_allowEmpty off, a pop leaves that set in place. With it on, the
    // history may reach zero and the toolbar gets an empty set.
    if (m_allowEmpty || m_history.size() > 1) {
        if (!m_history.isEmpty())
            m_history.removeLast();
        show(m_history.isEmpty() ? platform::BarButtonItems{} : m_history.last(), animated);
    }
    enableItems(m_history.size() < 2);
}

void UIToolbarWrapper::replaceWithItems(const platform::BarButtonItems& items, bool animated)
{
    if (m_history.isEmpty()) {
        pushItems(items, animated);
        return;
    }
    m_history.last() = items;
    show(items, animated);
}

void UIToolbarWrapper::enableItems(bool enable)
{
    // The closure holds a guarded pointer instead of this, so it does not depend on the wrapper or
    // the controller outliving the animation.
    QPointer<platform::NavigationController> nav = m_nav;
    platform::Animation::animate(0.25, [nav, enable] {
        if (!nav)
            return;
        platform::ViewController* top = nav->topViewController();
        if (!top)
            return;
        for (const auto& item : top->navigationItem().leftBarButtonItems())
            item->setEnabled(enable);
        for (const auto& item : top->navigationItem().rightBarButtonItems())
            item->setEnabled(enable);
        platform::view::setUserInteractionEnabled(top->navigationItem().titleView(), enable);
    });
}

} // namespace inkora
