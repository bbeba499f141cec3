#include "shell/BaseHelper.h"

#include "platform/foundation/NotificationCenter.h"
#include "settings/UserSettings.h"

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

} // namespace inkora
