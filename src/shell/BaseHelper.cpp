#include "shell/BaseHelper.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "shell/MainViewController.h"
#include "sources/ImageScrollView.h"
#include "settings/UserSettings.h"
#include "ui/PopupManager.h"

#include <QPointer>

namespace inkora {

BaseHelper::BaseHelper(MainViewController* vc) : m_vc(vc) {}

BaseHelper::~BaseHelper()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

UserSettings& BaseHelper::settings() const
{
    return UserSettings::sharedInstance();
}

ImageScrollView* BaseHelper::imageScrollView() const
{
    ZoomingScrollView* scroll = m_vc ? m_vc->scrollView() : nullptr;
    return scroll ? dynamic_cast<ImageScrollView*>(scroll->widget()) : nullptr;
}

QWidget* BaseHelper::navigationView() const
{
    if (!m_vc)
        return nullptr;
    if (platform::NavigationController* nav = m_vc->navigationController())
        return nav->view();
    return m_vc->view();
}

void BaseHelper::askBeforeDiscarding(std::function<void()> discard)
{
    if (!settings().showConfirmationDialogs()) {
        discard();
        return;
    }
    QPointer<BaseHelper> self(this);
    PopupManager::sharedInstance().showAlertWithConfirm(platform::localized(QStringLiteral("Text_CancelLoseChanges")),
                                                        [self, discard] {
                                                            if (self)
                                                                discard();
                                                        });
}

} // namespace inkora
