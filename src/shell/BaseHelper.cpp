#include "shell/BaseHelper.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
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

void BaseHelper::showNotAvailableYet(const char* captionKey)
{
    const QString caption = platform::localized(QString::fromLatin1(captionKey));
    PopupManager::sharedInstance().showMessage(
        platform::localized(QStringLiteral("Text_FeatureNotAvailableYet")).replace(QStringLiteral("%@"), caption));
}

} // namespace inkora
