#include "shell/BaseHelper.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "shell/MainViewController.h"
#include "sources/ImageScrollView.h"
#include "settings/UserSettings.h"
#include "ui/PopupManager.h"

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

void BaseHelper::showNotAvailableYet(const char* captionKey)
{
    const QString caption = platform::localized(QString::fromLatin1(captionKey));
    PopupManager::sharedInstance().showMessage(
        platform::localized(QStringLiteral("Text_FeatureNotAvailableYet")).replace(QStringLiteral("%@"), caption));
}

} // namespace inkora
